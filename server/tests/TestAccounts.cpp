// Sign-in by e-mail code and the account routes over loopback, on SQLite and on PostgreSQL:
// the whole sign-in with the real binary, each redeem error word, the mail throttle, the
// wrong-code lockout, the code's lifetime, the session scheme checked before any body is read,
// and account deletion.

#include <sys/stat.h>

#include <QtTest>
#include <nlohmann/json.hpp>

#include "AccountRig.h"
#include "FakeSmtp.h"
#include "RawConnection.h"
#include "ServerProcess.h"

using namespace orvel::server;
using namespace orvel::server::test;
using nlohmann::json;

// QTest::addColumn and QFETCH carry std::string only as a type known to Qt's meta-type system, so
// this stands at file scope, ahead of the data tables that use it.
Q_DECLARE_METATYPE(std::string)

namespace {

// A request that got no answer gives null, and a body that is not JSON gives a discarded value
// instead of an exception from the parser. On null, looking up a key yields null again, so a
// comparison with an expected word fails as a normal test failure.
json bodyJson(const httplib::Result& res) {
    return res ? json::parse(res->body, nullptr, false) : json();
}

// Only the id, the update time and the text vary between records; createdAt stays at 1.0 in each.
json record(const std::string& cloudId, double updatedAt, const std::string& text) {
    return {{"cloudId", cloudId}, {"createdAt", 1.0}, {"updatedAt", updatedAt},
            {"deleted", false},   {"status", "ok"},   {"engine", "grok"},
            {"text", text}};
}

}  // namespace

// The tests share no state: each one starts its own store and server, through AccountRig or as a
// real process. None waits for time to pass; they move the times saved in the store through exec()
// and then send the next request.
class TestAccounts : public QObject {
    Q_OBJECT

    StoreKind kind() const { return currentStore(); }

    // Hands back the whole result, because callers look at the status, the error word and the
    // Retry-After header.
    httplib::Result redeem(httplib::Client& client, const std::string& code,
                           const std::string& installId) {
        return client.Post("/api/login/redeem",
                           json{{"code", code}, {"install_id", installId}}.dump(),
                           "application/json");
    }

    httplib::Result requestCode(httplib::Client& client, const std::string& email) {
        return client.Post("/api/login/request", json{{"email", email}}.dump(), "application/json");
    }

  private slots:
    // QtTest treats the data of initTestCase as global: each test function runs once per store
    // row, and one with rows of its own runs them all for each store. The five rows of
    // redeemErrors therefore run five times per store.
    void initTestCase_data() { addStoreRows(); }

    // QtTest calls this before each data row, not once for the class, so the check is made for the
    // store of the row about to run.
    void init() { ORVEL_REQUIRE_STORE(kind()); }

    // The real binary: request, code from the outbox, redeem, profile, sign-out; the old session
    // is refused afterwards, the installation is bound, and nothing secret reaches the log.
    void wholeSignIn() {
        // Declared before the folder and the server process, so it is destroyed after both of
        // them.
        TestStore store(kind());
        QTemporaryDir tmp;
        auto env = cleanEnvironment();
        // The variable is set only for a store that has a URL; otherwise the server gets nothing
        // but its data folder.
        if (!store.databaseUrl().empty()) {
            env.insert("ORVEL_DATABASE_URL", QString::fromStdString(store.databaseUrl()));
        }
        ServerProcess server;
        // Port 0 lets the system pick a free port, so parallel runs do not collide; the port in
        // use is read back from the process below.
        QVERIFY(server.start({"--listen", "127.0.0.1:0", "--data", tmp.filePath("data")}, env));
        QVERIFY(server.stderrText().contains("sign-in mail is written to"));
        const std::filesystem::path data = server.dataDir().toStdString();
        httplib::Client client("127.0.0.1", server.port());
        const std::string email = "li.wei@example.cn";
        const std::string installId = randomInstallId();

        // The spaces and capitals are deliberate. The outbox lookup and both account answers below
        // use the trimmed lower-case form, so the server has to normalise the address before it
        // stores or mails anything.
        const auto requested = requestCode(client, " Li.Wei@Example.CN ");
        QVERIFY(requested);
        QCOMPARE(requested->status, 200);
        QCOMPARE(outboxSize(data / "outbox"), std::size_t(1));
        for (const auto& entry : std::filesystem::directory_iterator(data / "outbox")) {
            struct stat info {};
            // The file holds a working code, so nobody but its owner may read it. The mask drops
            // the file-type bits: a regular file's 0100600 becomes 0600.
            QCOMPARE(::stat(entry.path().c_str(), &info), 0);
            QCOMPARE(info.st_mode & 0777, mode_t(0600));
        }
        const auto code = codeFromOutbox(data / "outbox", email);
        QVERIFY(code);
        QVERIFY(
            QRegularExpression("^[A-Z0-9]{8}$").match(QString::fromStdString(*code)).hasMatch());
        // The file reads as it is: the code on a line of its own and the lifetime in minutes,
        // in UTF-8 text rather than base64.
        for (const auto& entry : std::filesystem::directory_iterator(data / "outbox")) {
            // The raw bytes are searched without decoding, so a body in base64 would fail the two
            // checks on its text.
            QFile file(QString::fromStdString(entry.path().string()));
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QByteArray mail = file.readAll();
            QVERIFY(mail.contains("\r\nContent-Type: text/plain; charset=UTF-8\r\n"));
            QVERIFY(mail.contains("\r\n    " + QByteArray::fromStdString(*code) + "\r\n"));
            QVERIFY(mail.contains("验证码在 15 分钟内有效"));
        }

        const auto redeemed = redeem(client, *code, installId);
        QVERIFY(redeemed);
        QCOMPARE(redeemed->status, 200);
        const auto answer = bodyJson(redeemed);
        QVERIFY(answer["session"].is_string());
        QCOMPARE(answer["account"]["email"], json(email));
        const std::string session = answer["session"];
        QCOMPARE(session.size(), std::size_t(43));

        const auto profile = client.Get("/api/account", bearer(session));
        QVERIFY(profile);
        QCOMPARE(profile->status, 200);
        QCOMPARE(bodyJson(profile)["account"]["email"], json(email));
        // The lookup returns an optional within an optional. value_or folds them into one, so a
        // missing outer value and an installation without an account both fail here. The store is
        // opened directly, beside the running server.
        QCOMPARE(store.open(data)->accountOfInstall(installId).value_or(std::nullopt).has_value(),
                 true);

        const auto out = client.Post("/api/login/signout", bearer(session), "", "application/json");
        QVERIFY(out);
        QCOMPARE(out->status, 200);
        const auto after = client.Get("/api/account", bearer(session));
        QVERIFY(after);
        QCOMPARE(after->status, 401);

        // Read only after sign-out, so that it covers every request made above.
        const QString log = server.stderrText();
        // The search ignores case because the address was sent in mixed case: an echo of the raw
        // input would otherwise slip through.
        for (const std::string& secret : {email, *code, session}) {
            QVERIFY2(!log.contains(QString::fromStdString(secret), Qt::CaseInsensitive),
                     "a secret reached the log");
        }
        // A partly masked address would pass the loop above but still show the domain.
        QVERIFY(!log.contains("example.cn", Qt::CaseInsensitive));
    }

    void redeemErrors_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("status");
        QTest::addColumn<std::string>("word");
        QTest::newRow("wrong code") << "wrong" << 400 << std::string("invalid_token");
        // A text that cannot be a code at all gets the same word as a code that is unknown.
        QTest::newRow("not a code") << "malformed" << 400 << std::string("invalid_token");
        QTest::newRow("expired") << "expired" << 400 << std::string("expired");
        QTest::newRow("used twice") << "twice" << 400 << std::string("already_used");
        QTest::newRow("after 5 wrong codes") << "locked" << 429 << std::string("too_many_attempts");
    }
    // Each variant changes either the text presented or the state of the store, and then all go
    // through the same single redemption and the same checks.
    void redeemErrors() {
        QFETCH(QString, how);
        QFETCH(int, status);
        QFETCH(std::string, word);
        AccountRig rig(kind());
        auto client = rig.client();
        const std::string email = "zhang@example.org";
        const std::string installId = randomInstallId();
        QCOMPARE(requestCode(client, email)->status, 200);
        const auto code = codeFromOutbox(rig.outbox(), email);
        QVERIFY(code);

        // Stays the right code for "expired", "twice" and "locked", so in those rows the refusal
        // comes from the state and not from the text.
        std::string presented = *code;
        // The second choice covers the case where the real code happens to equal the first.
        if (how == "wrong") presented = *code == "AAAAAAAA" ? "BBBBBBBB" : "AAAAAAAA";
        if (how == "malformed") presented = "abc-12";
        if (how == "expired") {
            QVERIFY(
                rig.store().exec("UPDATE login_codes SET expires_at = 1", rig.server().dataDir()));
        }
        // The first use has to succeed, or the one below would not be the second.
        if (how == "twice") QCOMPARE(redeem(client, *code, installId)->status, 200);
        if (how == "locked") {
            // Each try has the eight characters of a code, seven letters and a digit. All five
            // must still be answered as wrong codes; only the sixth request, which carries the
            // right code, meets the lockout. A bound of four or of six would fail the test.
            for (int i = 0; i < 5; ++i) {
                const auto wrong = redeem(client, "ZZZZZZZ" + std::to_string(i), installId);
                QCOMPARE(bodyJson(wrong)["error"], json("invalid_token"));
            }
        }
        const auto res = redeem(client, presented, installId);
        QVERIFY(res);
        QCOMPARE(res->status, status);
        const auto body = bodyJson(res);
        QCOMPARE(body["error"], json(word));
        QVERIFY(!body.contains("session"));

        if (how == "locked") {
            // Told when to come back: once the oldest of its wrong codes leaves the window.
            const int wait = std::atoi(res->get_header_value("Retry-After").c_str());
            // The upper bound is 600 * 5 / 4 + 1 = 751 seconds, so the wait may pass the
            // 600-second window by a quarter and one second. A missing header reads as 0 and fails
            // the lower bound.
            QVERIFY2(wait >= 1 && wait <= 600 * 5 / 4 + 1, qPrintable(QString::number(wait)));
            // The lockout holds the guessing installation only: the owner's own one signs in.
            QCOMPARE(redeem(client, *code, randomInstallId())->status, 200);
        }
    }

    // A code is good for 15 minutes after it was sent, the figure the mail and the application
    // tell the user: one sent 14 minutes ago still signs in, one sent 15 minutes ago does not,
    // and most of an hour later it is still told as expired, not as a wrong code.
    void aCodeIsGoodForFifteenMinutes_data() {
        QTest::addColumn<int>("age");
        QTest::addColumn<int>("status");
        // The ages are in seconds: 840 leaves one minute of the 900, 900 is the boundary itself
        // and already too late, and 4200 is far past it.
        QTest::newRow("14 minutes") << 14 * 60 << 200;
        QTest::newRow("15 minutes") << 15 * 60 << 400;
        QTest::newRow("70 minutes") << 70 * 60 << 400;
    }
    // Ages the code instead of waiting: both times move back by the same amount, so the lifetime
    // between them stays as the server set it and only the distance to now changes.
    void aCodeIsGoodForFifteenMinutes() {
        QFETCH(int, age);
        QFETCH(int, status);
        AccountRig rig(kind());
        auto client = rig.client();
        const std::string email = "zhou@example.org";
        QCOMPARE(requestCode(client, email)->status, 200);
        const auto code = codeFromOutbox(rig.outbox(), email);
        QVERIFY(code);
        const std::string older = std::to_string(age);
        QVERIFY(rig.store().exec("UPDATE login_codes SET sent_at = sent_at - " + older +
                                     ", expires_at = expires_at - " + older,
                                 rig.server().dataDir()));
        const auto res = redeem(client, *code, randomInstallId());
        QVERIFY(res);
        QCOMPARE(res->status, status);
        // For this answer the code's row must still be in the store, even at 70 minutes. Were it
        // pruned by then, the code would be unknown and the word would be "invalid_token".
        if (status != 200) QCOMPARE(bodyJson(res)["error"], json("expired"));
    }

    // Three mails per address in 15 minutes, then {"throttled": true} without a mail; a flood of
    // requests for one address meets the per-address rate limit.
    void mailThrottle() {
        ServerConfig config;
        // Two limits meet in this test: the throttle counts mails sent, this one counts requests.
        // The address makes six requests: three mailed, one throttled, one mailed after the window
        // and one refused with 429. The throttled request uses up one of the five as well.
        config.loginEmailRequestsPerHour = 5;
        AccountRig rig(kind(), config);
        auto client = rig.client();
        for (int i = 0; i < 3; ++i) {
            const auto res = requestCode(client, "wang@example.com");
            QCOMPARE(res->status, 200);
            QVERIFY(!bodyJson(res).contains("throttled"));
        }
        QCOMPARE(outboxSize(rig.outbox()), std::size_t(3));
        // The status stays 200 when no mail goes out; only the flag in the body and the unchanged
        // outbox show the difference.
        const auto throttled = requestCode(client, "wang@example.com");
        QCOMPARE(throttled->status, 200);
        QCOMPARE(bodyJson(throttled)["throttled"], json(true));
        QCOMPARE(outboxSize(rig.outbox()), std::size_t(3));

        // The throttle belongs to one address, so another still gets its mail at once.
        QCOMPARE(requestCode(client, "zhao@example.com")->status, 200);
        QCOMPARE(outboxSize(rig.outbox()), std::size_t(4));

        // Once the window has passed, mail goes out again.
        QVERIFY(rig.store().exec("UPDATE login_codes SET sent_at = sent_at - 901",
                                 rig.server().dataDir()));
        // The earlier mails are now 901 seconds old, one second past the 15 minutes. Moving
        // sent_at leaves the request count alone, which is why the next request, the sixth, is
        // still refused.
        const auto again = requestCode(client, "wang@example.com");
        QCOMPARE(again->status, 200);
        QVERIFY(!bodyJson(again).contains("throttled"));
        QCOMPARE(outboxSize(rig.outbox()), std::size_t(5));

        const auto limited = requestCode(client, "wang@example.com");
        QCOMPARE(limited->status, 429);
        QCOMPARE(outboxSize(rig.outbox()), std::size_t(5));
    }

    // Through a relay: the mail reaches it with a working code; a refused mail answers 502 and
    // its code neither works nor counts towards the throttle; a password is never sent to a
    // relay that offers no TLS.
    void mailThroughSmtp() {
        // Lives outside the inner block, so its list of mails carries over from the first server
        // to the second.
        FakeSmtp smtp;
        ServerConfig config;
        config.smtpUrl = smtp.url();
        config.mailFrom = "signin@orvel.example";
        {
            // The block ends this rig before the credentials are added to the config, and the
            // second rig is built with them.
            AccountRig rig(kind(), config);
            auto client = rig.client();
            QCOMPARE(requestCode(client, "sun@example.cn")->status, 200);
            QCOMPARE(smtp.mails().size(), std::size_t(1));
            const auto mail = smtp.mails().front();
            QCOMPARE(mail.from, std::string("signin@orvel.example"));
            QCOMPARE(mail.to, std::string("sun@example.cn"));
            QVERIFY(mail.data.find("\r\nTo: sun@example.cn\r\n") != std::string::npos);
            // A relay gets the body in base64, which any relay passes on.
            QVERIFY(mail.data.find("\r\nContent-Transfer-Encoding: base64\r\n") !=
                    std::string::npos);
            const auto code = codeFromMail(mail.data);
            QVERIFY(code);
            QCOMPARE(redeem(client, *code, randomInstallId())->status, 200);
            // With a relay configured, no copy of the mail, and so of the code, is left on disk.
            QCOMPARE(outboxSize(rig.outbox()), std::size_t(0));

            smtp.refuseRecipients(true);
            // Three refusals are as many as the throttle allows mails. If they counted, the first
            // of the three requests after them would already come back as throttled.
            for (int i = 0; i < 3; ++i) {
                const auto refused = requestCode(client, "zhou@example.cn");
                QCOMPARE(refused->status, 502);
            }
            smtp.refuseRecipients(false);
            for (int i = 0; i < 3; ++i) {
                const auto sent = requestCode(client, "zhou@example.cn");
                QCOMPARE(sent->status, 200);
                QVERIFY(!bodyJson(sent).contains("throttled"));
            }
            // One mail for the first address and three for the second; the refused ones are not
            // among them.
            QCOMPARE(smtp.mails().size(), std::size_t(4));
        }
        config.smtpUser = "orvel";
        config.smtpPassword = "relay-password";
        AccountRig rig(kind(), config);
        auto client = rig.client();
        // The fake relay offers no TLS, so with a password set the request must fail. The count
        // below stays at four, which shows that the mail was not sent without signing in either.
        QCOMPARE(requestCode(client, "qian@example.cn")->status, 502);
        QCOMPARE(smtp.mails().size(), std::size_t(4));
    }

    // A refused address is named as such ("invalid_email"), so the application can say the
    // address is wrong; other bad requests keep their short texts.
    void badRequests_data() {
        QTest::addColumn<std::string>("path");
        QTest::addColumn<std::string>("body");
        QTest::addColumn<std::string>("error");
        const std::string request = "/api/login/request";
        const std::string badEmail = "invalid_email";
        QTest::newRow("no @") << request << std::string(R"({"email":"example.com"})") << badEmail;
        QTest::newRow("no dot") << request << std::string(R"({"email":"a@localhost"})") << badEmail;
        QTest::newRow("nothing before @")
            << request << std::string(R"({"email":"@example.org"})") << badEmail;
        QTest::newRow("space inside")
            << request << std::string(R"({"email":"li wei@example.org"})") << badEmail;
        // In the raw string the backslashes reach the server as JSON escapes, and its parser turns
        // them into a real line break. Written into the To header, such an address would add a Bcc
        // line of its own.
        QTest::newRow("header injection")
            << request << std::string(R"({"email":"a@b.cn\r\nBcc: c@d.cn"})") << badEmail;
        // The brackets and the comma would make two recipients out of one address.
        QTest::newRow("envelope injection")
            << request << std::string(R"({"email":"<a@b.cn>,c@d.cn"})") << badEmail;
        // A value of the wrong type gets the same word as a malformed address, not a general parse
        // error.
        QTest::newRow("not a string") << request << std::string(R"({"email":42})") << badEmail;
        QTest::newRow("not JSON") << request << std::string("email=a")
                                  << std::string("expected a JSON object");
        QTest::newRow("no install id")
            << std::string("/api/login/redeem") << std::string(R"({"code":"ABCDEFGH"})")
            << std::string("install_id must be a lower-case UUID");
        QTest::newRow("upper-case install id")
            << std::string("/api/login/redeem")
            << std::string(
                   R"({"code":"ABCDEFGH","install_id":"123E4567-E89B-12D3-A456-426614174000"})")
            << std::string("install_id must be a lower-case UUID");
    }
    void badRequests() {
        QFETCH(std::string, path);
        QFETCH(std::string, body);
        QFETCH(std::string, error);
        AccountRig rig(kind());
        auto client = rig.client();
        const auto res = client.Post(path, body, "application/json");
        QVERIFY(res);
        QCOMPARE(res->status, 400);
        QCOMPARE(bodyJson(res)["error"], json(error));
        // A refused address must not cause a mail either; the redeem rows send none in any case.
        QCOMPARE(outboxSize(rig.outbox()), std::size_t(0));
    }

    // Every account route takes the session with and without "Bearer ", and refuses a missing or
    // unknown one with 401 before it reads any body.
    void sessionScheme_data() {
        QTest::addColumn<std::string>("method");
        QTest::addColumn<std::string>("target");
        QTest::addColumn<std::string>("body");
        const std::string cloudId = "0b9f0c4e-7d1a-4c41-9a57-1f3e2d6c8b10";
        QTest::newRow("account") << std::string("GET") << std::string("/api/account")
                                 << std::string();
        QTest::newRow("signout") << std::string("POST") << std::string("/api/login/signout")
                                 << std::string();
        QTest::newRow("history push") << std::string("POST") << std::string("/api/account/history")
                                      << json{{"items", {record(cloudId, 5, "x")}}}.dump();
        QTest::newRow("history pull")
            << std::string("GET") << std::string("/api/account/history?since=0.0") << std::string();
        // The request built in sessionScheme labels each body as JSON, this one too, and still
        // expects 200 for it.
        QTest::newRow("audio put")
            << std::string("PUT") << std::string("/api/account/history/audio?cloudId=" + cloudId)
            << wavOf(tonePcm(6400));
        QTest::newRow("audio get")
            << std::string("GET") << std::string("/api/account/history/audio?cloudId=" + cloudId)
            << std::string();
        QTest::newRow("lexicon") << std::string("POST") << std::string("/api/account/lexicon")
                                 << std::string(R"({"terms":[],"aliases":[]})");
        QTest::newRow("delete") << std::string("POST") << std::string("/api/account/delete")
                                << std::string(R"({"confirm":"DELETE"})");
    }
    void sessionScheme() {
        QFETCH(std::string, method);
        QFETCH(std::string, target);
        QFETCH(std::string, body);
        AccountRig rig(kind());
        const std::string session = rig.signIn("chen@example.net");
        QVERIFY(!session.empty());
        // Written by hand on a raw connection, so that the Authorization header goes out exactly
        // as given or not at all. The status is cut from the first line: "HTTP/1.1 " has nine
        // characters, so the three digits start at index 9.
        const auto send = [&](const std::optional<std::string>& authorization) {
            std::string request = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
            if (authorization) request += "Authorization: " + *authorization + "\r\n";
            request +=
                "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
                "\r\nConnection: close\r\n\r\n" + body;
            RawConnection connection(rig.server().port());
            connection.send(request);
            const std::string answer = connection.readResponse();
            return std::stoi(answer.substr(9, 3));
        };
        QCOMPARE(send(std::nullopt), 401);
        QCOMPARE(send("Bearer not-a-session"), 401);
        // One character more than a valid session: a comparison of the beginning alone would let
        // it through.
        QCOMPARE(send("Bearer " + session + "x"), 401);
        // Audio is taken only for a record the account holds.
        if (method == "PUT") {
            // The id follows the eight characters of "cloudId=". The record is pushed first
            // because audio without one is answered with 409.
            const std::string cloudId = target.substr(target.find("cloudId=") + 8);
            auto client = rig.client();
            QCOMPARE(
                client
                    .Post("/api/account/history", bearer(session),
                          json{{"items", {record(cloudId, 5, "x")}}}.dump(), "application/json")
                    ->status,
                200);
        }
        // The bare token and "Bearer " both work (the audio GET finds no audio: 404).
        const int expected =
            target.find("audio?") != std::string::npos && method == "GET" ? 404 : 200;
        QCOMPARE(send(session), expected);
        // These two routes end the session in the first call, so the same token would get 401 in a
        // second one. The others can be repeated with the same result.
        if (target != "/api/login/signout" && target != "/api/account/delete") {
            QCOMPARE(send("Bearer " + session), expected);
        }

        // A refused session gets its answer from the head alone: a body announced but never
        // sent is not waited for.
        RawConnection connection(rig.server().port(), 5);
        // Announces 20,000,000 bytes and sends none, so a server that read the body before
        // checking the session would not answer here.
        connection.send(method + " " + target +
                        " HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer nope\r\n"
                        "Content-Length: 20000000\r\n\r\n");
        const std::string answer = connection.readResponse();
        QVERIFY2(answer.rfind("HTTP/1.1 401", 0) == 0, answer.c_str());
    }

    // Deletion removes history, audio, dictionary and sessions, and keeps the account's identity
    // and its installation binding.
    void accountDeletion() {
        AccountRig rig(kind());
        auto client = rig.client();
        const std::string email = "liu@example.com";
        const std::string installId = randomInstallId();
        const std::string session = rig.signIn(email, installId);
        QVERIFY(!session.empty());
        const auto store = rig.store().open(rig.server().dataDir());
        // Kept for the comparisons after the deletion and after the new sign-in, which must both
        // find this same account.
        const auto accountId = store->accountOfInstall(installId).value_or(std::nullopt);
        QVERIFY(accountId);

        const std::string cloudId = randomInstallId();
        QCOMPARE(
            client
                .Post("/api/account/history", bearer(session),
                      json{{"items", {record(cloudId, 10, "第一条")}}}.dump(), "application/json")
                ->status,
            200);
        QCOMPARE(client
                     .Put("/api/account/history/audio?cloudId=" + cloudId, bearer(session),
                          wavOf(tonePcm(6400)), "audio/wav")
                     ->status,
                 200);
        const auto lexicon = json::parse(R"({"terms":[{"term":"Orvel","script":"en",
            "source":"manual","approved":true,"protected":false,"score":1.5,"updatedAt":3,
            "deleted":false}],"aliases":[]})");
        QCOMPARE(
            client
                .Post("/api/account/lexicon", bearer(session), lexicon.dump(), "application/json")
                ->status,
            200);
        // The audio is a file beside SQLite and rows in PostgreSQL.
        const auto audioFolder = rig.server().dataDir() / "audio" / *accountId;
        // For PostgreSQL, exec() tells only whether the statements succeeded, so the block raises
        // an exception when the account has no audio rows and turns their absence into a failure.
        // The check is first expected to be true, before the deletion, so that its later false
        // means something.
        const auto audioStored = [&] {
            if (kind() == StoreKind::Sqlite) {
                return std::filesystem::exists(audioFolder / (cloudId + ".wav"));
            }
            return rig.store().exec(
                "DO $$ BEGIN IF NOT EXISTS (SELECT 1 FROM "
                "history_audio_chunks WHERE account_id = '" +
                    *accountId + "') THEN RAISE EXCEPTION 'no audio'; END IF; END $$",
                {});
        };
        QVERIFY(audioStored());

        // The confirmation is compared with its case: the lower-case word is refused, and the
        // audio must still be there afterwards.
        const auto unconfirmed = client.Post("/api/account/delete", bearer(session),
                                             R"({"confirm":"delete"})", "application/json");
        QCOMPARE(unconfirmed->status, 400);
        QVERIFY(audioStored());

        const auto deleted = client.Post("/api/account/delete", bearer(session),
                                         R"({"confirm":"DELETE"})", "application/json");
        QCOMPARE(deleted->status, 200);
        QVERIFY(!audioStored());
        // The account's folder has to go too, not just the file in it. On PostgreSQL the audio is
        // in rows, so there is no folder to find.
        QVERIFY(!std::filesystem::exists(audioFolder));
        // The session that asked for the deletion has ended with it, so a second deletion gets 401
        // as well.
        QCOMPARE(client.Get("/api/account", bearer(session))->status, 401);
        QCOMPARE(client
                     .Post("/api/account/delete", bearer(session), R"({"confirm":"DELETE"})",
                           "application/json")
                     ->status,
                 401);
        // The binding outlives the data, and that is how the next sign-in can be matched to the
        // same account.
        QCOMPARE(store->accountOfInstall(installId).value_or(std::nullopt), accountId);

        // Signing in again finds the same account, empty.
        const std::string again = rig.signIn(email, installId);
        QVERIFY(!again.empty());
        QCOMPARE(store->accountOfInstall(installId).value_or(std::nullopt), accountId);
        // Asking for changes since 0.0 covers the whole history, so an empty list means that no
        // record is left, not even one marked as deleted.
        QCOMPARE(bodyJson(client.Get("/api/account/history?since=0.0", bearer(again)))["items"],
                 json::array());
        QCOMPARE(client.Get("/api/account/history/audio?cloudId=" + cloudId, bearer(again))->status,
                 404);
        // The answer to a push holds the entries the sender lacks. An empty push therefore asks
        // for the whole dictionary, and an empty answer proves that the term pushed before the
        // deletion is gone.
        const auto emptyLexicon = client.Post("/api/account/lexicon", bearer(again),
                                              R"({"terms":[],"aliases":[]})", "application/json");
        QCOMPARE(bodyJson(emptyLexicon), json::parse(R"({"terms":[],"aliases":[]})"));
    }
};

// Runs the tests on a QCoreApplication, without a display. The include after it is needed because
// a class with Q_OBJECT is defined in this source file, where the build takes the generated code
// from the .moc file.
QTEST_GUILESS_MAIN(TestAccounts)
#include "TestAccounts.moc"
