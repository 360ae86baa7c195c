// The real binary on PostgreSQL while the database cannot be reached: requests that need it
// answer 503 (telemetry as the account routes), the log says once that the database is gone and
// once that it is back instead of a paragraph per request, and service resumes by itself.

#include <httplib.h>
#include <QRegularExpression>
#include <QtTest>
#include <nlohmann/json.hpp>

#include "AccountRig.h"
#include "PostgresRelay.h"
#include "RawConnection.h"
#include "ServerProcess.h"
#include "TestRequests.h"

using namespace orvel::server;
using namespace orvel::server::test;

// The server on a throw-away database reached through a relay the test can cut.
struct Relayed {
    TestStore store{StoreKind::Postgres};
    PostgresRelay relay{postgresTestHost()};
    QTemporaryDir data;
    ServerProcess server;

    bool start() {
        if (relay.folder().empty()) return false;
        auto env = cleanEnvironment();
        env.insert("ORVEL_DATABASE_URL",
                   QString::fromStdString(relay.relayed(store.databaseUrl())));
        return server.start({"--listen", "127.0.0.1:0", "--data", data.filePath("d")}, env);
    }
};

class TestDatabaseOutage : public QObject {
    Q_OBJECT

  private slots:
    void init() { ORVEL_REQUIRE_STORE(StoreKind::Postgres); }

    void outageAnswers503AndIsLoggedOnce() {
        Relayed relayed;
        QVERIFY(relayed.start());
        PostgresRelay& relay = relayed.relay;
        ServerProcess& server = relayed.server;
        httplib::Client client("127.0.0.1", server.port());
        const std::string credential = registerInstall(client);
        QVERIFY(!credential.empty());
        const auto result = [&] {
            const auto res = client.Post("/api/result", {{"Authorization", "Bearer " + credential}},
                                         R"({"result":"verified_success"})", "application/json");
            return res ? res->status : -1;
        };
        const auto account = [&] {
            const auto res = client.Get("/api/account", {{"Authorization", "Bearer nobody"}});
            return res ? res->status : -1;
        };
        QCOMPARE(result(), 200);

        const auto before = server.stderrText().size();
        relay.cut();
        for (int i = 0; i < 10; ++i) {
            QCOMPARE(result(), 503);
            QCOMPARE(account(), 503);
            const auto health = client.Get("/healthz");
            QVERIFY(health);
            QCOMPARE(health->status, 503);
        }
        const auto unchecked = client.Get("/api/account", {{"Authorization", "Bearer nobody"}});
        QVERIFY(unchecked);
        QVERIFY(!unchecked->get_header_value("Retry-After").empty());
        QVERIFY(relay.restore());
        QTRY_COMPARE_WITH_TIMEOUT(result(), 200, 20000);
        QCOMPARE(account(), 401);
        QVERIFY(
            server
                .waitForStderr(QRegularExpression("database can be reached again[^\\n]*\\n"), 10000)
                .hasMatch());

        // Each request writes its access line; besides those, the outage is two lines, each of
        // them one line however libpq words its reason.
        const QStringList lines = server.stderrText().mid(before).split('\n', Qt::SkipEmptyParts);
        const QRegularExpression access("^(GET|POST) /\\S* \\d{3} [0-9.]+ms$");
        QStringList others;
        for (const QString& line : lines) {
            if (!access.match(line).hasMatch()) others << line;
        }
        QCOMPARE(others.size(), 2);
        QVERIFY2(others[0].startsWith("postgresql: the database cannot be reached"),
                 qPrintable(others[0]));
        QVERIFY2(others[1].startsWith("postgresql: the database can be reached again"),
                 qPrintable(others[1]));
        QVERIFY(lines.size() >= 31);
    }

    // A write whose session was checked before the database went away is answered as the
    // session check would be then: 503 with Retry-After.
    void writeDuringOutageAsksToComeBack() {
        Relayed relayed;
        QVERIFY(relayed.start());
        httplib::Client client("127.0.0.1", relayed.server.port());
        const std::string session =
            signIn(client, relayed.data.filePath("d/outbox").toStdString(), "out@example.com");
        QVERIFY(!session.empty());
        const std::string body = R"({"terms":[],"aliases":[]})";
        RawConnection raw(relayed.server.port(), 30);
        QVERIFY(
            raw.send("POST /api/account/lexicon HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                     "Authorization: " +
                     session +
                     "\r\nContent-Type: application/json\r\nExpect: 100-continue\r\n"
                     "Content-Length: " +
                     std::to_string(body.size()) + "\r\n\r\n"));
        // Answered once the session is checked.
        QVERIFY(raw.readHead().starts_with("HTTP/1.1 100"));
        relayed.relay.cut();
        QVERIFY(raw.send(body));
        const QString answer = QString::fromStdString(raw.readResponse());
        QVERIFY2(answer.startsWith("HTTP/1.1 503"), qPrintable(answer));
        QVERIFY2(answer.contains(QRegularExpression("\r\nRetry-After: *[1-9]",
                                                    QRegularExpression::CaseInsensitiveOption)),
                 qPrintable(answer));
        QVERIFY(relayed.relay.restore());
    }

    // A credential not yet known to the server's cache cannot be checked during the outage;
    // it is answered 503, never the 401 that would tell the client its credential is void.
    void uncheckableCredentialIsNotRefused() {
        Relayed relayed;
        QVERIFY(relayed.start());
        PostgresRelay& relay = relayed.relay;
        ServerProcess& server = relayed.server;
        httplib::Client client("127.0.0.1", server.port());
        const std::string credential = registerInstall(client);
        QVERIFY(!credential.empty());
        const auto result = [&](const std::string& token) {
            return client.Post("/api/result", {{"Authorization", "Bearer " + token}},
                               R"({"result":"verified_success"})", "application/json");
        };
        const std::string unknown = "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA";

        relay.cut();
        for (const auto& token : {credential, unknown}) {
            const auto res = result(token);
            QVERIFY(res);
            QCOMPARE(res->status, 503);
            QVERIFY(!res->get_header_value("Retry-After").empty());
        }
        QVERIFY(relay.restore());
        const auto status = [&](const std::string& token) {
            const auto res = result(token);
            return res ? res->status : -1;
        };
        QTRY_COMPARE_WITH_TIMEOUT(status(credential), 200, 20000);
        QCOMPARE(status(unknown), 401);
        // Not even the lookups' failures are logged one by one.
        QVERIFY(!server.stderrText().contains("credential lookup"));
    }
};

QTEST_GUILESS_MAIN(TestDatabaseOutage)
#include "TestDatabaseOutage.moc"
