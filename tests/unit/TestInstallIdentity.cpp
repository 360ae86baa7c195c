#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QtTest>

#include <QCoroTask>

#include "harness/LogCapture.h"
#include "harness/RecordingHttpServer.h"
#include "platform/fake/FakeKeychain.h"
#include "platform/fake/FakeSettingsBackend.h"
#include "platform/linux/QtScheduler.h"
#include "store/AccountIdentity.h"
#include "store/InstallIdentity.h"
#include "stt/CloudSttError.h"
#include "support/Brand.h"

using namespace orvel;
using namespace orvel::test;
using Reply = RecordingHttpServer::Reply;

namespace {

const QString kService = QStringLiteral("com.tesmar.orvel");
const QString kIdAccount = QStringLiteral("orvel-install-id");
const QString kCredAccount = QStringLiteral("orvel-install-credential");
const QRegularExpression kLowerUuid(
    "^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$");

struct Install {
    QtScheduler scheduler;
    FakeKeychain keychain;
    FakeSettingsBackend settings;

    std::unique_ptr<InstallIdentity> load() {
        return QCoro::waitFor(InstallIdentity::load(&scheduler, &keychain, &settings));
    }
};

// A first start: nothing stored yet, and a backend to register with.
struct FirstStart : Install {
    RecordingHttpServer server;
    std::unique_ptr<InstallIdentity> install;

    FirstStart() {
        if (!server.listen()) qFatal("loopback server did not start");
        install = load();
    }
};

}  // namespace

class TestInstallIdentity : public QObject {
    Q_OBJECT

  private slots:
    void installId_data() {
        QTest::addColumn<std::optional<QByteArray>>("stored");
        QTest::addColumn<bool>("available");
        QTest::addColumn<QString>("mirror");
        QTest::addColumn<QString>("expected");  // empty: a fresh id
        QTest::addColumn<bool>("writtenBack");
        const auto none = std::optional<QByteArray>();
        QTest::newRow("upper case is used in lower case")
            << std::optional<QByteArray>("0A1B2C3D-AAAA-4BBB-8CCC-0123456789AB") << true << ""
            << "0a1b2c3d-aaaa-4bbb-8ccc-0123456789ab" << false;
        QTest::newRow("empty is replaced") << std::optional<QByteArray>("") << true << ""
                                           << "" << true;
        QTest::newRow("none is created") << none << true << ""
                                         << "" << true;
        QTest::newRow("not UTF-8 is replaced")
            << std::optional<QByteArray>("\xff\xfe") << true << ""
            << "" << true;
        QTest::newRow("legacy copy when the keychain has none") << none << true << "MIRRORED-ID"
                                                                << "mirrored-id" << false;
        QTest::newRow("no keychain") << none << false << ""
                                     << "" << false;
    }

    void installId() {
        QFETCH(std::optional<QByteArray>, stored);
        QFETCH(bool, available);
        QFETCH(QString, mirror);
        QFETCH(QString, expected);
        QFETCH(bool, writtenBack);
        Install f;
        if (stored) f.keychain.put(kService, kIdAccount, *stored, "old label");
        f.keychain.setUnavailable(!available);
        if (!mirror.isEmpty()) f.settings.setRaw("install-mirror-orvel-install-id", mirror);
        LogCapture log;

        const auto identity = f.load();
        if (expected.isEmpty()) {
            QVERIFY(kLowerUuid.match(identity->installId()).hasMatch());
        } else {
            QCOMPARE(identity->installId(), expected);
        }
        QCOMPARE(f.keychain.writes(), writtenBack ? 1 : 0);
        if (writtenBack) {
            QCOMPARE(f.keychain.stored(kService, kIdAccount), identity->installId().toUtf8());
            QCOMPARE(f.keychain.labelOf(kService, kIdAccount), QString("Orvel install ID"));
        }
        QCOMPARE(
            log.contains("[语] install identity restored from mirror account=orvel-install-id"),
            !mirror.isEmpty());
        QCOMPARE(f.settings.writes(), 0);
    }

    void idStaysTheSameAcrossStarts() {
        Install f;
        const QString first = f.load()->installId();
        QCOMPARE(f.load()->installId(), first);
        QCOMPARE(f.keychain.writes(), 1);
    }

    void storedCredential_data() {
        QTest::addColumn<std::optional<QByteArray>>("stored");
        QTest::addColumn<QString>("required");  // empty: the missing-credential error
        QTest::newRow("none") << std::optional<QByteArray>() << "";
        QTest::newRow("empty") << std::optional<QByteArray>("") << "";
        QTest::newRow("token") << std::optional<QByteArray>("cred-A.b_c~9") << "cred-A.b_c~9";
        QTest::newRow("control bytes") << std::optional<QByteArray>("cred\r\nX-Evil: 1") << "";
        QTest::newRow("not UTF-8") << std::optional<QByteArray>("cred\xff") << "";
    }

    void storedCredential() {
        QFETCH(std::optional<QByteArray>, stored);
        QFETCH(QString, required);
        Install f;
        if (stored) f.keychain.put(kService, kCredAccount, *stored);
        // A clear-text copy of a credential is never taken.
        f.settings.setRaw("install-mirror-orvel-install-credential", "clear-text-cred");
        const auto identity = f.load();
        const auto credential = identity->requireCredential();
        if (required.isEmpty()) {
            QVERIFY(!credential.has_value());
            QCOMPARE(credential.error(), OrvelError::config(missingCredentialMessage()));
        } else {
            QCOMPARE(credential.value(), required);
        }
    }

    // The first start registers and keeps the credential in the keychain; the next start
    // finds it there and asks for nothing.
    void registrationThenReuse() {
        FirstStart f;
        f.server.enqueue({200, R"({"credential":"srv-Cred-1"})"});
        QVERIFY(!f.install->requireCredential().has_value());

        QVERIFY(QCoro::waitFor(f.install->obtainCredential(f.server.url())));
        QCOMPARE(f.install->requireCredential().value(), QStringLiteral("srv-Cred-1"));
        QCOMPARE(f.server.requests().size(), 1);
        const auto request = f.server.requests().first();
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.path, QByteArray("/api/install/register"));
        QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
        QVERIFY(!request.hasHeader("Authorization"));
        QCOMPARE(QJsonDocument::fromJson(request.body).object(),
                 (QJsonObject{{"install_id", f.install->installId()}}));
        QCOMPARE(f.keychain.stored(kService, kCredAccount), QByteArray("srv-Cred-1"));
        QCOMPARE(f.keychain.labelOf(kService, kCredAccount), QString("Orvel install credential"));
        QCOMPARE(f.settings.writes(), 0);

        const auto again = f.load();
        QCOMPARE(again->installId(), f.install->installId());
        QVERIFY(QCoro::waitFor(again->obtainCredential(f.server.url())));
        QCOMPARE(again->requireCredential().value(), QStringLiteral("srv-Cred-1"));
        QCOMPARE(f.server.requests().size(), 1);
    }

    void registrationRefused_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("server error") << 500 << QByteArray(R"({"credential":"x"})");
        QTest::newRow("not 200") << 201 << QByteArray(R"({"credential":"x"})");
        QTest::newRow("no credential") << 200 << QByteArray(R"({"token":"x"})");
        QTest::newRow("empty credential") << 200 << QByteArray(R"({"credential":""})");
        QTest::newRow("credential with CR LF")
            << 200 << QByteArray(R"({"credential":"x\r\nX-Evil: 1"})");
        QTest::newRow("not JSON") << 200 << QByteArray("credential=x");
    }

    void registrationRefused() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        FirstStart f;
        f.server.enqueue({status, body});
        QVERIFY(!QCoro::waitFor(f.install->obtainCredential(f.server.url())));
        QVERIFY(!f.install->credential().has_value());
        QVERIFY(!f.keychain.stored(kService, kCredAccount).has_value());
    }

    void registrationWithoutServer() {
        FirstStart f;
        QVERIFY(!QCoro::waitFor(f.install->obtainCredential(RecordingHttpServer::refusingUrl())));
        QVERIFY(!f.install->credential().has_value());
    }

    // Without a keychain the credential serves this run only; it is written nowhere else.
    void registrationWithoutKeychain() {
        FirstStart f;
        f.keychain.setUnavailable(true);
        f.server.enqueue({200, R"({"credential":"srv-cred-2"})"});
        LogCapture log;
        QVERIFY(QCoro::waitFor(f.install->obtainCredential(f.server.url())));
        QCOMPARE(f.install->requireCredential().value(), QStringLiteral("srv-cred-2"));
        QVERIFY(!f.keychain.stored(kService, kCredAccount).has_value());
        QCOMPARE(f.settings.writes(), 0);
        QVERIFY(log.contains("[语] install credential registered kept=0"));
    }

    void oneRegistrationAtATime() {
        FirstStart f;
        f.server.enqueue({.body = R"({"credential":"srv-cred-3"})", .held = true});
        auto first = f.install->obtainCredential(f.server.url());
        QVERIFY(!QCoro::waitFor(f.install->obtainCredential(f.server.url())));
        QVERIFY(f.server.waitForRequests(1));
        QVERIFY(f.server.release());
        QVERIFY(QCoro::waitFor(first));
        QCOMPARE(f.server.requests().size(), 1);
    }

    void hostedHeaders_data() {
        QTest::addColumn<QString>("bearer");
        QTest::addColumn<std::optional<QString>>("session");
        QTest::addColumn<QList<QByteArray>>("headers");
        const QList<QByteArray> two{"Authorization", "X-Orvel-Version"};
        QTest::newRow("signed out") << "cred-1" << std::optional<QString>() << two;
        QTest::newRow("signed in")
            << "cred-1" << std::optional<QString>("sess-1")
            << QList<QByteArray>{"Authorization", "X-Orvel-Version", "X-Orvel-Session"};
        QTest::newRow("session with LF") << "cred-1" << std::optional<QString>("sess\nX: 1") << two;
        QTest::newRow("empty session") << "cred-1" << std::optional<QString>("") << two;
        QTest::newRow("bearer with CR")
            << "cred\r1" << std::optional<QString>() << QList<QByteArray>{"X-Orvel-Version"};
    }

    void hostedHeaders() {
        QFETCH(QString, bearer);
        QFETCH(std::optional<QString>, session);
        QFETCH(QList<QByteArray>, headers);
        QNetworkRequest request(QUrl("http://127.0.0.1:1/api/result"));
        request.setTransferTimeout(60'000);
        InstallIdentity::attachHosted(request, bearer, session);
        QCOMPARE(request.rawHeaderList(), headers);
        QCOMPARE(request.transferTimeout(), 20'000);
        QCOMPARE(request.rawHeader("X-Orvel-Version"), Brand::version().toUtf8());
        if (headers.contains("Authorization")) {
            QCOMPARE(request.rawHeader("Authorization"), "Bearer " + bearer.toLatin1());
        }
        if (headers.contains("X-Orvel-Session")) {
            QCOMPARE(request.rawHeader("X-Orvel-Session"), session->toLatin1());
        }
    }

    void binding() {
        Install f;
        QVERIFY(!f.load()->binding().isBound);

        f.settings.setRaw("orvel-bound-user-id", "a@b.co");
        const auto identity = f.load();
        QVERIFY(identity->binding().isBound);
        QCOMPARE(identity->binding().boundUserId, std::optional<QString>("a@b.co"));

        identity->persistBoundUserId("");
        QCOMPARE(identity->binding().boundUserId, std::optional<QString>("a@b.co"));
        QCOMPARE(f.settings.writes(), 0);

        identity->persistBoundUserId("new@b.co");
        QCOMPARE(identity->binding().boundUserId, std::optional<QString>("new@b.co"));
        QCOMPARE(f.settings.stringValue("orvel-bound-user-id"), std::optional<QString>("new@b.co"));
    }

    void accountRead_data() {
        QTest::addColumn<std::optional<QByteArray>>("stored");
        QTest::addColumn<bool>("available");
        QTest::addColumn<std::optional<QString>>("expected");
        QTest::newRow("none") << std::optional<QByteArray>() << true << std::optional<QString>();
        QTest::newRow("empty") << std::optional<QByteArray>("") << true
                               << std::optional<QString>("");
        QTest::newRow("UTF-8") << std::optional<QByteArray>("tök€n-123") << true
                               << std::optional<QString>("tök€n-123");
        QTest::newRow("not UTF-8")
            << std::optional<QByteArray>("tok\xc3") << true << std::optional<QString>();
        QTest::newRow("no keychain")
            << std::optional<QByteArray>("tok") << false << std::optional<QString>();
    }

    void accountRead() {
        QFETCH(std::optional<QByteArray>, stored);
        QFETCH(bool, available);
        QFETCH(std::optional<QString>, expected);
        FakeKeychain keychain;
        if (stored) keychain.put(kService, "orvel-account-session", *stored);
        keychain.setUnavailable(!available);
        QCOMPARE(AccountIdentity::read(keychain, kService, "orvel-account-session"), expected);
    }
};

QTEST_GUILESS_MAIN(TestInstallIdentity)
#include "TestInstallIdentity.moc"
