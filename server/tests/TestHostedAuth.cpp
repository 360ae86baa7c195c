// Install registration and the guard in front of every route: credentials, the ingest token,
// declared lengths and rate limits, all judged before a body is read.

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QtTest>
#include <nlohmann/json.hpp>
#include <string>

#include "FakeUpstream.h"
#include "RawConnection.h"
#include "ServerProcess.h"
#include "TestRequests.h"
#include "Tokens.h"
#include "UpstreamRig.h"

using namespace orvel::server;
using namespace orvel::server::test;

namespace {

// Passing false for exceptions makes malformed text come back as a discarded value instead of
// throwing, so a body that is not JSON can be told apart by the checks that follow.
nlohmann::json jsonOf(const std::string& body) {
    return nlohmann::json::parse(body, nullptr, false);
}

// The upstream key is the same for all tests, and the URL is the caller's choice. Tests that count
// forwarded calls pass the URL of a FakeUpstream, the others a fixed loopback address.
ServerConfig testConfig(const std::string& upstreamUrl) {
    return upstreamConfig("test-upstream-key", upstreamUrl);
}

}  // namespace

// Qt Test runs the private slots in declaration order and calls a slot once per row when a twin
// ending in _data exists. Apart from routesRefuseBadCredentials, the tests build a server of their
// own, so limits and stored rows do not leak from one to the next.
class TestHostedAuth : public QObject {
    Q_OBJECT

  private slots:
    // Registers one install id twice, proves over HTTP that both credentials work, then reads the
    // server's database file directly to see what was kept of them.
    void registrationHandsOutDistinctCredentialsStoredOnlyAsHashes() {
        InProcessServer server(testConfig("http://127.0.0.1:9"));
        auto client = server.client();
        const std::string installId = randomInstallId();
        std::vector<std::string> credentials;
        for (int i = 0; i < 2; ++i) {
            const auto res =
                client.Post("/api/install/register",
                            nlohmann::json{{"install_id", installId}}.dump(), "application/json");
            QVERIFY(res);
            QCOMPARE(res->status, 200);
            const auto body = jsonOf(res->body);
            QVERIFY(body["credential"].is_string());
            credentials.push_back(body["credential"].get<std::string>());
            // 32 random bytes are 256 bits; at 6 bits a character that is 42.67, so 43 characters
            // without padding.
            QCOMPARE(credentials.back().size(), size_t(43));  // 256 bits, base64url
        }
        QVERIFY(credentials[0] != credentials[1]);

        // Both stay valid: registering again must not lock out the earlier holder.
        for (const auto& credential : credentials) {
            // This route answers 200 without an upstream, which makes it a plain probe for whether
            // a credential is accepted.
            const auto res = client.Post("/api/result", {{"Authorization", "Bearer " + credential}},
                                         R"({"result":"verified_success"})", "application/json");
            QVERIFY(res);
            QCOMPARE(res->status, 200);
        }

        sqlite3* db = nullptr;
        QCOMPARE(sqlite3_open((server.dataDir() / "orvel.db").c_str(), &db), SQLITE_OK);
        sqlite3_stmt* rows = nullptr;
        sqlite3_prepare_v2(db, "SELECT credential_sha256, install_id FROM install_credentials", -1,
                           &rows, nullptr);
        std::vector<std::string> stored;
        while (sqlite3_step(rows) == SQLITE_ROW) {
            // SQLite owns the returned text and may free it at the next step, hence the copy into
            // a std::string.
            stored.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(rows, 0)));
            QCOMPARE(std::string(reinterpret_cast<const char*>(sqlite3_column_text(rows, 1))),
                     installId);
        }
        // The statement has to go first: sqlite3_close refuses with SQLITE_BUSY while one is still
        // open.
        sqlite3_finalize(rows);
        sqlite3_close(db);
        // Two rows under the same install id: the second registration added a row and did not
        // replace the first.
        QCOMPARE(stored.size(), size_t(2));
        // The query has no ORDER BY, so the rows may come in either order and are searched, not
        // compared by index. The hash is taken over the credential text as it was handed out, and
        // that text itself must not appear in the column.
        for (const auto& credential : credentials) {
            QVERIFY(std::find(stored.begin(), stored.end(), Tokens::sha256Hex(credential)) !=
                    stored.end());
            QVERIFY(std::find(stored.begin(), stored.end(), credential) == stored.end());
        }
    }

    // The rows vary one thing at a time around the same id, so a failing row names the check that
    // broke. The last one, for example, is a good id with a single extra digit, 37 characters
    // instead of 36.
    void registrationRefusesBadBodies_data() {
        QTest::addColumn<QString>("body");
        QTest::newRow("not JSON") << "install_id=1";
        QTest::newRow("array") << R"(["0b3e6c9a-2f41-4d7e-9a10-3c8d5e7f9b21"])";
        QTest::newRow("missing id") << R"({"id":"0b3e6c9a-2f41-4d7e-9a10-3c8d5e7f9b21"})";
        QTest::newRow("upper case") << R"({"install_id":"0B3E6C9A-2F41-4D7E-9A10-3C8D5E7F9B21"})";
        QTest::newRow("no dashes") << R"({"install_id":"0b3e6c9a2f414d7e9a103c8d5e7f9b21"})";
        QTest::newRow("number") << R"({"install_id":42})";
        QTest::newRow("too long") << R"({"install_id":"0b3e6c9a-2f41-4d7e-9a10-3c8d5e7f9b210"})";
    }

    void registrationRefusesBadBodies() {
        QFETCH(QString, body);
        // A fresh server for each row keeps the count below meaningful: any install found there
        // came from this row's body.
        InProcessServer server(testConfig("http://127.0.0.1:9"));
        auto client = server.client();
        const auto res =
            client.Post("/api/install/register", body.toStdString(), "application/json");
        QVERIFY(res);
        QCOMPARE(res->status, 400);
        QVERIFY(jsonOf(res->body)["error"].is_string());

        sqlite3* db = nullptr;
        QCOMPARE(sqlite3_open((server.dataDir() / "orvel.db").c_str(), &db), SQLITE_OK);
        sqlite3_stmt* count = nullptr;
        sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM installs", -1, &count, nullptr);
        // COUNT(*) yields one row even for an empty table. If the table did not exist, the prepare
        // would fail and this step would not return SQLITE_ROW, so a renamed table cannot pass as
        // zero installs.
        QCOMPARE(sqlite3_step(count), SQLITE_ROW);
        QCOMPARE(sqlite3_column_int(count, 0), 0);
        sqlite3_finalize(count);
        sqlite3_close(db);
    }

    void registrationIsRateLimitedPerAddress() {
        auto config = testConfig("http://127.0.0.1:9");
        // The limit must be set before the server is built from the config.
        config.registrationsPerHour = 3;
        InProcessServer server(config);
        auto client = server.client();
        for (int i = 0; i < 3; ++i) QVERIFY(!registerInstall(client).empty());
        // A new random id makes sure the refusal is due to the address, which all four requests
        // share, and not to a repeated install.
        const auto res = client.Post("/api/install/register",
                                     nlohmann::json{{"install_id", randomInstallId()}}.dump(),
                                     "application/json");
        QVERIFY(res);
        QCOMPARE(res->status, 429);
        // A third of an hour per registration, and up to a quarter more at random.
        const int wait = std::atoi(res->get_header_value("Retry-After").c_str());
        // 3600 / 3 = 1200 seconds, plus at most 300. A missing header becomes 0 through atoi and
        // fails the lower bound.
        QVERIFY2(wait >= 1200 && wait <= 1500, qPrintable(QString::number(wait)));
        QVERIFY(jsonOf(res->body)["error"].get<std::string>().find("3 per hour") !=
                std::string::npos);
    }

    // Every guarded route refuses a missing, malformed or unknown credential with 401 in its
    // own error shape, and never reaches upstream.
    void routesRefuseBadCredentials_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("authorization");  // "" = no header
        // True for /api/reports, whose refusals carry "ok": false beside the error; the hosted
        // routes must not have that key at all.
        QTest::addColumn<bool>("reportShape");

        const QString hosted[] = {"/api/stt", "/api/polish", "/api/verify-correction",
                                  "/api/result"};
        for (const auto& path : hosted) {
            const auto name = path.toUtf8();
            QTest::newRow(name + " without credential") << path << "" << false;
            QTest::newRow(name + " unknown credential")
                << path << "Bearer AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA" << false;
            // The placeholder is replaced in the test itself, because no credential exists yet
            // when the rows are built.
            QTest::newRow(name + " no Bearer") << path << "{credential}" << false;
            // The token macros must expand to string literals, as they are joined to "Bearer " at
            // compile time. The rows show that tokens meant for other uses do not open the hosted
            // routes.
            QTest::newRow(name + " client token")
                << path << "Bearer " ORVEL_DEFAULT_CLIENT_TOKEN << false;
            QTest::newRow(name + " ingest token")
                << path << "Bearer " ORVEL_DEFAULT_REPORT_INGEST_TOKEN << false;
        }
        QTest::newRow("reports without token") << "/api/reports"
                                               << "" << true;
        QTest::newRow("reports wrong token") << "/api/reports"
                                             << "Bearer orvelreports-v1-00000000" << true;
        QTest::newRow("reports install credential") << "/api/reports"
                                                    << "{credential}" << true;
    }

    void routesRefuseBadCredentials() {
        QFETCH(QString, path);
        QFETCH(QString, authorization);
        QFETCH(bool, reportShape);

        // One server for all rows: every refusal must leave it unchanged anyway.
        if (!shared_) {
            // The upstream comes first since its URL goes into the server's config. Qt Test uses
            // the same object for all rows, so later rows find both members set.
            upstream_ = std::make_unique<FakeUpstream>();
            shared_ = std::make_unique<InProcessServer>(testConfig(upstream_->url()));
            auto client = shared_->client();
            sharedCredential_ = registerInstall(client);
        }
        // Checked outside the block so that a failed registration fails the later rows too;
        // otherwise they would send an empty value and pass as if no header had been meant.
        QVERIFY(!sharedCredential_.empty());
        auto client = shared_->client();

        httplib::Headers headers;
        std::string value = authorization.toStdString();
        if (value == "{credential}") value = sharedCredential_;  // real, but without "Bearer"
        // An empty value sends no header at all, which is a different case from a header without
        // content.
        if (!value.empty()) headers.emplace("Authorization", value);
        const auto res = client.Post(path.toStdString(), headers, R"({"x":1})", "application/json");
        QVERIFY(res);
        QCOMPARE(res->status, 401);
        const auto body = jsonOf(res->body);
        QVERIFY(body["error"].is_string());
        QCOMPARE(body.contains("ok"), reportShape);
        if (reportShape) QCOMPARE(body["ok"], nlohmann::json(false));
        // The count runs on across rows, so zero here covers the earlier rows as well as this one.
        QCOMPARE(upstream_->callCount(), size_t(0));
    }

    // A credential the store cannot look up is not a refused one: a client told 401 would take
    // its credential as void. Both a registered and an unknown credential are answered 503 with
    // a time to come back, and are told apart again once the store answers.
    void aLookupTheStoreCannotAnswerIsNoRefusal_data() {
        // The store kind travels as an int and is cast back in the test. Two stores by three
        // routes give six rows.
        QTest::addColumn<int>("store");
        QTest::addColumn<QString>("path");
        for (const auto kind : {StoreKind::Sqlite, StoreKind::Postgres}) {
            for (const char* path : {"/api/stt", "/api/polish", "/api/result"}) {
                QTest::addRow("%s %s", nameOf(kind), path) << int(kind) << QString(path);
            }
        }
    }

    // Makes the lookup fail by renaming the credentials table under a running server, then renames
    // it back and expects the usual answers without a restart.
    void aLookupTheStoreCannotAnswerIsNoRefusal() {
        QFETCH(int, store);
        QFETCH(QString, path);
        const auto kind = StoreKind(store);
        ORVEL_REQUIRE_STORE(kind);
        TestStore db(kind);
        FakeUpstream upstream;
        // The store and the upstream are declared before the server, so they are destroyed after
        // it and outlive its use of them.
        InProcessServer server(db.configure(testConfig(upstream.url())));
        auto client = server.client();
        // Registered, but never used, so the guard has not cached it.
        const std::string credential = registerInstall(client);
        QVERIFY(!credential.empty());
        // It must look acceptable enough to reach the store: a token turned down earlier would get
        // 401 here instead of 503.
        const std::string unknown = "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA";
        const auto post = [&](const std::string& token) {
            return client.Post(path.toStdString(), {{"Authorization", "Bearer " + token}}, "{}",
                               "application/json");
        };

        // Renaming keeps the rows, so the registration is still there once the name is restored.
        // Dropping the table would make the credential truly unknown.
        QVERIFY(db.exec("ALTER TABLE install_credentials RENAME TO install_credentials_away",
                        server.dataDir()));
        for (const auto& token : {credential, unknown}) {
            const auto res = post(token);
            QVERIFY(res);
            QCOMPARE(res->status, 503);
            QVERIFY(jsonOf(res->body)["error"].is_string());
            const int wait = std::atoi(res->get_header_value("Retry-After").c_str());
            // The bounds fit a base of 5 seconds plus up to a quarter, 6.25, rounded up to 7.
            QVERIFY2(wait >= 5 && wait <= 7, qPrintable(QString::number(wait)));
        }
        QCOMPARE(upstream.callCount(), size_t(0));

        QVERIFY(db.exec("ALTER TABLE install_credentials_away RENAME TO install_credentials",
                        server.dataDir()));
        // Neither token may have been remembered as good or bad during the outage: the same two
        // now get different answers.
        const auto admitted = post(credential);
        QVERIFY(admitted);
        QCOMPARE(admitted->status, 400);  // admitted, then refused for its empty body
        const auto refused = post(unknown);
        QVERIFY(refused);
        QCOMPARE(refused->status, 401);
    }

    // An empty configured token closes the route; it neither admits everyone nor falls back to the
    // built-in default, which is the token sent here.
    void reportsAreRefusedWithoutAConfiguredIngestToken() {
        auto config = testConfig("http://127.0.0.1:9");
        config.reportIngestToken.clear();
        InProcessServer server(config);
        auto client = server.client();
        const auto res = client.Post(
            "/api/reports", {{"Authorization", "Bearer " ORVEL_DEFAULT_REPORT_INGEST_TOKEN}},
            R"({})", "application/json");
        QVERIFY(res);
        QCOMPARE(res->status, 401);
        QCOMPARE(jsonOf(res->body)["ok"], nlohmann::json(false));
    }

    // The refusal is sent while the body is still held back by the client: the server judged
    // the headers alone. A large body is never read: the connection is closed.
    void refusalComesBeforeTheBody_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("authorization");
        QTest::addColumn<int>("status");
        QTest::newRow("speech, bad credential") << "/api/stt"
                                                << "Bearer nope" << 401;
        QTest::newRow("reports, bad token") << "/api/reports"
                                            << "Bearer nope" << 401;
        // This row needs a valid credential, or the answer would be 401 and the length would never
        // be judged.
        QTest::newRow("result, over its bound") << "/api/result"
                                                << "{credential}" << 413;
    }

    void refusalComesBeforeTheBody() {
        QFETCH(QString, path);
        QFETCH(QString, authorization);
        QFETCH(int, status);

        InProcessServer server(testConfig("http://127.0.0.1:9"));
        auto client = server.client();
        std::string value = authorization.toStdString();
        // Unlike in routesRefuseBadCredentials, the placeholder here becomes a complete, valid
        // header value.
        if (value == "{credential}") value = "Bearer " + registerInstall(client);

        RawConnection socket(server.port(), 5);
        // Announces 20,000,000 bytes but sends 11. A server that waited for the body would not
        // answer, so getting a response at all proves the order. The request is written by hand
        // because an ordinary client would send the whole body.
        QVERIFY(socket.send("POST " + path.toStdString() +
                            " HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: " + value +
                            "\r\nContent-Type: application/json\r\nContent-Length: 20000000\r\n\r\n"
                            "{\"partial\":"));
        const std::string answer = socket.readResponse();
        QVERIFY2(answer.starts_with("HTTP/1.1 " + std::to_string(status) + " "), answer.c_str());
        QVERIFY(answer.find("Connection: close") != std::string::npos);
        QCOMPARE(socket.readResponse(), std::string());  // closed, the rest never read
    }

    // A small refused body is read and dropped, so that the connection stays usable.
    void smallRefusedBodyKeepsTheConnectionUsable() {
        InProcessServer server(testConfig("http://127.0.0.1:9"));
        auto client = server.client();
        const std::string credential = registerInstall(client);

        RawConnection socket(server.port(), 5);
        const std::string body = R"({"result":"verified_success"})";
        const auto request = [&](const std::string& bearer) {
            return "POST /api/result HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " +
                   bearer + "\r\nContent-Type: application/json\r\nContent-Length: " +
                   std::to_string(body.size()) + "\r\n\r\n" + body;
        };
        // Both requests use one connection and the same 29-byte body. Were the refused body left
        // unread, the server would take its first bytes for the start of the next request, and the
        // second answer could not be 200.
        QVERIFY(socket.send(request("wrong")));
        QVERIFY(socket.readResponse().starts_with("HTTP/1.1 401 "));
        QVERIFY(socket.send(request(credential)));
        const std::string second = socket.readResponse();
        QVERIFY2(second.starts_with("HTTP/1.1 200 "), second.c_str());
    }

    // Qt Test calls this slot by its name once after the last test, wherever it is declared. The
    // server goes before the upstream its config points to; resetting is harmless if neither was
    // created.
    void cleanupTestCase() {
        shared_.reset();
        upstream_.reset();
    }

    void speechAndPolishAreRateLimitedPerInstall_data() {
        QTest::addColumn<QString>("path");
        QTest::newRow("speech") << "/api/stt";
        QTest::newRow("polish") << "/api/polish";
    }

    void speechAndPolishAreRateLimitedPerInstall() {
        QFETCH(QString, path);
        auto config = testConfig("http://127.0.0.1:9");
        config.hostedRequestsPerMinute = 2;
        InProcessServer server(config);
        auto client = server.client();
        const std::string first = registerInstall(client);
        const std::string second = registerInstall(client);

        const auto post = [&](const std::string& credential) {
            return client.Post(path.toStdString(), {{"Authorization", "Bearer " + credential}},
                               "{}", "application/json");
        };
        // Requests count against the allowance once admitted, even though the route then answers
        // 400. That lets the test spend it without a working upstream.
        for (int i = 0; i < 2; ++i) {
            const auto res = post(first);
            QVERIFY(res);
            QCOMPARE(res->status, 400);  // admitted, then refused for its empty body
        }
        const auto limited = post(first);
        QVERIFY(limited);
        QCOMPARE(limited->status, 429);
        QVERIFY(jsonOf(limited->body)["error"].get<std::string>().find("2 per minute") !=
                std::string::npos);
        const int wait = std::atoi(limited->get_header_value("Retry-After").c_str());
        // 60 / 2 = 30 seconds, and a quarter more is 37.5, rounded up to 38.
        QVERIFY2(wait >= 30 && wait <= 38, qPrintable(QString::number(wait)));

        const auto other = post(second);  // another install has its own allowance
        QVERIFY(other);
        QCOMPARE(other->status, 400);

        // So has the other route: a spent speech allowance leaves polish free, and back.
        const char* otherPath = path == "/api/stt" ? "/api/polish" : "/api/stt";
        const auto otherRoute = client.Post(otherPath, {{"Authorization", "Bearer " + first}}, "{}",
                                            "application/json");
        QVERIFY(otherRoute);
        QCOMPARE(otherRoute->status, 400);
    }

  private:
    // Both pointers stay null until the first row of routesRefuseBadCredentials fills them. The
    // server is declared after the upstream, so it is also destroyed first if cleanupTestCase
    // never ran.
    std::unique_ptr<FakeUpstream> upstream_;
    std::unique_ptr<InProcessServer> shared_;
    std::string sharedCredential_;
};

// Runs the tests with a QCoreApplication, so no display is needed. The moc include that follows is
// required because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestHostedAuth)
#include "TestHostedAuth.moc"
