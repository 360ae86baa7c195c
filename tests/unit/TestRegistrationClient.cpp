// The install's registration with the backend against a loopback server: the credential it
// answers is kept in the keychain and held, and nothing is kept from a refused answer.

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <QCoroTask>

#include "CloudFixture.h"
#include "harness/LogCapture.h"
#include "net/RegistrationClient.h"

using namespace orvel;
using namespace orvel::test;

namespace {

// These names are spelled out as literals, so if the registration code stores the credential under
// another service or account, the lookups below come back empty and the tests fail.
const QString kService = QStringLiteral("com.tesmar.orvel");
const QString kCredAccount = QStringLiteral("orvel-install-credential");

// A first start: nothing stored yet, and a backend to register with.
struct FirstStart : CloudFixture {
    // With nullopt the fixture starts without a credential; registrationThenReuse confirms this
    // before its first call.
    FirstStart() : CloudFixture(std::nullopt) {}
};

}  // namespace

// Each test builds its own FirstStart, so queued replies, recorded requests and keychain contents
// do not carry over. QCoro::waitFor runs an event loop until the coroutine ends, so its outcome
// can be checked on the next line.
class TestRegistrationClient : public QObject {
    Q_OBJECT

  private slots:
    // The first start registers and keeps the credential in the keychain; the next start
    // finds it there and asks for nothing.
    void registrationThenReuse() {
        FirstStart f;
        f.server.enqueue({200, R"({"credential":"srv-Cred-1"})"});
        QVERIFY(!f.install->requireCredential().has_value());

        QVERIFY(
            QCoro::waitFor(RegistrationClient::obtainCredential(f.install.get(), f.server.url())));
        QCOMPARE(f.install->requireCredential().value(), QStringLiteral("srv-Cred-1"));
        QCOMPARE(f.server.requests().size(), 1);
        const auto request = f.server.requests().first();
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.path, QByteArray("/api/install/register"));
        QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
        QVERIFY(!request.hasHeader("Authorization"));
        // Parsed objects are compared, so key order and spacing are free, but a field besides
        // install_id would fail.
        QCOMPARE(QJsonDocument::fromJson(request.body).object(),
                 (QJsonObject{{"install_id", f.install->installId()}}));
        QCOMPARE(f.keychain.stored(kService, kCredAccount), QByteArray("srv-Cred-1"));
        QCOMPARE(f.keychain.labelOf(kService, kCredAccount), QString("Orvel install credential"));
        QCOMPARE(f.settings.writes(), 0);

        // A second load over the same keychain and settings stands for the next start. No second
        // reply is queued, and the request count must stay at 1.
        const auto again =
            QCoro::waitFor(InstallIdentity::load(&f.scheduler, &f.keychain, &f.settings));
        QCOMPARE(again->installId(), f.install->installId());
        QVERIFY(QCoro::waitFor(RegistrationClient::obtainCredential(again.get(), f.server.url())));
        QCOMPARE(again->requireCredential().value(), QStringLiteral("srv-Cred-1"));
        QCOMPARE(f.server.requests().size(), 1);
    }

    // Each row has one fault. The 500 and 201 rows carry a usable credential, so the status alone
    // must refuse them; the 200 rows must fail on their body.
    void registrationRefused_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("server error") << 500 << QByteArray(R"({"credential":"x"})");
        QTest::newRow("not 200") << 201 << QByteArray(R"({"credential":"x"})");
        QTest::newRow("no credential") << 200 << QByteArray(R"({"token":"x"})");
        QTest::newRow("empty credential") << 200 << QByteArray(R"({"credential":""})");
        // In the raw string \r\n are JSON escapes, which decoding turns into a real line break.
        // Put into an HTTP header, such a value would end the line and begin another.
        QTest::newRow("credential with CR LF")
            << 200 << QByteArray(R"({"credential":"x\r\nX-Evil: 1"})");
        QTest::newRow("not JSON") << 200 << QByteArray("credential=x");
    }

    void registrationRefused() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        FirstStart f;
        f.server.enqueue({status, body});
        QVERIFY(
            !QCoro::waitFor(RegistrationClient::obtainCredential(f.install.get(), f.server.url())));
        // Both places are checked: a refusal may leave the credential neither in memory nor in the
        // keychain.
        QVERIFY(!f.install->credential().has_value());
        QVERIFY(!f.keychain.stored(kService, kCredAccount).has_value());
    }

    void registrationWithoutServer() {
        FirstStart f;
        QVERIFY(!QCoro::waitFor(RegistrationClient::obtainCredential(
            f.install.get(), RecordingHttpServer::refusingUrl())));
        QVERIFY(!f.install->credential().has_value());
    }

    // Without a keychain the credential serves this run only; it is written nowhere else.
    void registrationWithoutKeychain() {
        FirstStart f;
        f.keychain.setUnavailable(true);
        f.server.enqueue({200, R"({"credential":"srv-cred-2"})"});
        LogCapture log;
        QVERIFY(
            QCoro::waitFor(RegistrationClient::obtainCredential(f.install.get(), f.server.url())));
        QCOMPARE(f.install->requireCredential().value(), QStringLiteral("srv-cred-2"));
        QVERIFY(!f.keychain.stored(kService, kCredAccount).has_value());
        QCOMPARE(f.settings.writes(), 0);
        // The call succeeds even so, and kept=0 in the log shows that the keychain did not take
        // the credential.
        QVERIFY(log.contains("[语] install credential registered kept=0"));
    }

    void oneRegistrationAtATime() {
        FirstStart f;
        f.server.enqueue({.body = R"({"credential":"srv-cred-3"})", .held = true});
        // A QCoro task starts running when it is called, so this registration is under way before
        // anything waits for it. The held reply keeps it unfinished.
        auto first = RegistrationClient::obtainCredential(f.install.get(), f.server.url());
        // The second call returns false while the first is still unanswered, so it neither queues
        // behind the first nor shares its result. Releasing the reply before this line could let
        // the first finish and spoil the case.
        QVERIFY(
            !QCoro::waitFor(RegistrationClient::obtainCredential(f.install.get(), f.server.url())));
        QVERIFY(f.server.waitForRequests(1));
        QVERIFY(f.server.release());
        QVERIFY(QCoro::waitFor(first));
        QCOMPARE(f.server.requests().size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestRegistrationClient)
#include "TestRegistrationClient.moc"
