// The model's backend services against the real orvel-server on 127.0.0.1: the start-up's
// account refresh (which also gets the installation its credential), the binding the model
// publishes, result telemetry and the update manifest.

#include <QCoroTask>
#include <QTest>

#include <memory>

#include "Installation.h"
#include "LoopbackBackend.h"
#include "app/BackendServices.h"
#include "harness/LogCapture.h"
#include "harness/RecordingHttpServer.h"
#include "net/AccountClient.h"
#include "net/RegistrationClient.h"
#include "store/AccountIdentity.h"
#include "store/InstallIdentity.h"

using namespace orvel;
using namespace orvel::test;
using Standards = ModelServices::AccountStandards;

namespace {

// An installation with the services main() gives the model.
struct Install : Installation {
    std::unique_ptr<BackendServices> services;

    bool load(const QUrl& base) {
        if (!Installation::load(base)) return false;
        services = std::make_unique<BackendServices>(cloud(base), *account);
        return true;
    }
};

}  // namespace

class TestBackendServices : public QObject {
    Q_OBJECT

  private:
    LoopbackBackend backend_;

  private slots:
    // A second start with the stored session: before the refresh the installation's own
    // binding, after it the signed-in account; the refresh also registers the installation.
    // Signed out, the installation stays bound; a rejected session is cleared.
    void theStartupRefreshSignsInAndRegisters() {
        QVERIFY(backend_.start("startup"));
        Install first;
        QVERIFY(first.load(backend_.base()));
        QCOMPARE(first.services->accountStandards(), (Standards{false, QString()}));
        QVERIFY(!first.signIn(backend_, QStringLiteral("li.na@example.org")).isEmpty());
        QCOMPARE(first.services->accountStandards(),
                 (Standards{true, QStringLiteral("li.na@example.org")}));

        Install second;
        second.storeSession(first.storedSession().value_or(QByteArray()));
        QVERIFY(second.load(backend_.base()));
        QCOMPARE(second.services->accountStandards(), (Standards{false, QString()}));
        QCOMPARE(second.install->credential(), std::nullopt);
        QCoro::waitFor(second.services->refreshAccount());
        QCOMPARE(second.services->accountStandards(),
                 (Standards{true, QStringLiteral("li.na@example.org")}));
        QTRY_VERIFY(second.install->credential().has_value());
        QVERIFY(second.keychain.stored(QLatin1String(InstallIdentity::service),
                                       QLatin1String(InstallIdentity::credAccount)));

        QCoro::waitFor(AccountClient::signOut(second.account.get()));
        QCOMPARE(second.services->accountStandards(),
                 (Standards{true, QStringLiteral("li.na@example.org")}));
        // The first installation's session went with the sign-out.
        QCoro::waitFor(first.services->refreshAccount());
        QVERIFY(!first.account->isSignedIn());
        QCOMPARE(first.account->session(), std::nullopt);
        // That refresh registered the first installation beside it; let it end before the
        // installation goes.
        QTRY_VERIFY(first.install->credential().has_value());
    }

    // Telemetry goes out as a label alone, and only with the installation's own credential.
    void telemetryCarriesTheLabelAlone() {
        QVERIFY(backend_.start("telemetry"));
        Install without;
        QVERIFY(without.load(backend_.base()));
        LogCapture log;
        without.services->reportPipelineResult(QStringLiteral("verified_success"));
        QTest::qWait(200);
        QCOMPARE(log.lines().filter(QStringLiteral("result telemetry")), QStringList());
        QCOMPARE(rowsOf(backend_.db(), "SELECT COUNT(*) FROM results"), QList<QStringList>{{"0"}});

        Install with;
        QVERIFY(with.load(backend_.base()));
        QVERIFY(QCoro::waitFor(
            RegistrationClient::obtainCredential(with.install.get(), backend_.base())));
        with.services->reportPipelineResult(QStringLiteral("likely_failed"));
        QTRY_COMPARE(log.lines().filter(QStringLiteral("result telemetry")),
                     QStringList{QStringLiteral("[语] result telemetry=likely_failed status=200")});
        QCOMPARE(rowsOf(backend_.db(), "SELECT result FROM results"),
                 QList<QStringList>{{"likely_failed"}});

        // What goes on the wire, byte for byte.
        RecordingHttpServer recording;
        QVERIFY(recording.listen());
        Install wire;
        wire.keychain.put(QLatin1String(InstallIdentity::service),
                          QLatin1String(InstallIdentity::credAccount), "cred-0123");
        QVERIFY(wire.load(recording.url()));
        wire.services->reportPipelineResult(QStringLiteral("preflight_focus"));
        QTRY_COMPARE(recording.requests().size(), 1);
        QCOMPARE(recording.requests()[0].path, QByteArray("/api/result"));
        QCOMPARE(recording.requests()[0].body, QByteArray(R"({"result":"preflight_focus"})"));
    }

    void theManifestIsReadFromTheBackend() {
        auto env = orvel::server::test::cleanEnvironment();
        env.insert("ORVEL_LATEST_VERSION", "2.5.0");
        QVERIFY(backend_.start("latest", env));
        Install at;
        QVERIFY(at.load(backend_.base()));
        QCOMPARE(QCoro::waitFor(at.services->fetchLatestVersion()),
                 std::optional<QString>(QStringLiteral("2.5.0")));

        Install nowhere;
        QVERIFY(nowhere.load(RecordingHttpServer::refusingUrl()));
        QCOMPARE(QCoro::waitFor(nowhere.services->fetchLatestVersion()), std::nullopt);
    }
};

QTEST_GUILESS_MAIN(TestBackendServices)
#include "TestBackendServices.moc"
