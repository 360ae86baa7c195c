// What the model makes of its backend services, on virtual time: the account binding it
// publishes and the syncs every change of account schedules; the update status the settings
// show and the offer of an update after a dictation; the telemetry of a dictation.

#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>

#include "ModelRig.h"
#include "harness/LogCapture.h"
#include "net/AccountClient.h"
#include "ui/overlay/OverlayPanel.h"
#include "ui/overlay/PillHitView.h"

using namespace orvel;
using namespace orvel::test;

namespace {

using Status = UpdateCheck::Status;

const QString kOffer = QStringLiteral("有新版本，可安装更新");

// The service calls an account change leads to (the syncs it schedules are the model's own
// and show in its status lines).
QStringList accountCalls(const ModelRig& rig) {
    QStringList calls;
    for (const QString& line : rig.log.lines) {
        if (line == QLatin1String("services.accountStandards")) calls.append(line);
    }
    return calls;
}

const QStringList kChangeCalls{"services.accountStandards"};

// A verified dictation typed into the editor.
void dictate(ModelRig& rig, AppModel& m) {
    rig.willHear("新版本");
    rig.dictate();
    const QString inserted = rig.inserted();
    QVERIFY(rig.settle([&] { return m.status() == inserted; }));
}

// The model after the start-up's first update check, which found `latest`.
AppModel& startChecked(ModelRig& rig, std::optional<QString> latest) {
    rig.services.latestVersion = std::move(latest);
    AppModel& m = rig.start();
    rig.wait(2500ms);
    return m;
}

}  // namespace

class TestAppModelServices : public QObject {
    Q_OBJECT

  private slots:
    // After the start-up's account refresh: the signed-in account, else the installation's
    // own binding; a binding without a user id shows none.
    void startupPublishesTheBinding_data() {
        QTest::addColumn<bool>("bound");
        QTest::addColumn<QString>("userId");
        QTest::addRow("signed in") << true << "li@example.org";
        QTest::addRow("bound earlier, signed out now") << true << "wang@example.org";
        QTest::addRow("never bound") << false << "";
    }
    void startupPublishesTheBinding() {
        QFETCH(bool, bound);
        QFETCH(QString, userId);
        ModelRig rig;
        rig.services.standards = {bound, userId};
        AppModel& m = rig.start();
        QCOMPARE(m.accountBound(), bound);
        QCOMPARE(m.boundUserId(), userId);
        QCOMPARE(accountCalls(rig).mid(accountCalls(rig).indexOf("services.accountStandards")),
                 kChangeCalls);
    }

    // A later answer without a user id keeps the one shown.
    void anEmptyUserIdKeepsTheShownOne() {
        ModelRig rig;
        rig.services.standards = {true, QStringLiteral("li@example.org")};
        AppModel& m = rig.start();
        rig.services.standards = {false, QString()};
        m.applyAccountStandards();
        QVERIFY(!m.accountBound());
        QCOMPARE(m.boundUserId(), QStringLiteral("li@example.org"));
    }

    // Every change of the real account object (a profile applied, a session cleared) publishes
    // the binding again and schedules both syncs, the dictionary first.
    void eachAccountChangeIsAnswered() {
        ModelRig rig;
        const std::unique_ptr<AccountIdentity> account = QCoro::waitFor(
            AccountIdentity::load(&rig.cloud.scheduler, &rig.cloud.keychain, &rig.cloud.settings,
                                  rig.cloud.install.get(), rig.cloud.server.url()));
        QVERIFY(account);
        rig.account = account.get();
        AppModel& m = rig.start();
        QVERIFY(!m.accountBound());
        rig.log.lines.clear();

        rig.services.standards = {true, QStringLiteral("li@example.org")};
        QVERIFY(account->applyAccountJson(R"({"account":{"email":"li@example.org"}})"));
        QCOMPARE(accountCalls(rig), kChangeCalls);
        QVERIFY(m.accountBound());
        QCOMPARE(m.boundUserId(), QStringLiteral("li@example.org"));
        QCOMPARE(m.historySyncLine(), AppModel::accountLine());

        // Signed out: the installation stays bound to the account.
        rig.log.lines.clear();
        rig.services.standards = {true, QStringLiteral("li@example.org")};
        QCoro::waitFor(AccountClient::signOut(account.get()));
        QCOMPARE(accountCalls(rig), kChangeCalls);
        QVERIFY(m.accountBound());
        QVERIFY(m.historySyncLine() != AppModel::accountLine());
        // An answer that names nobody is no change.
        rig.log.lines.clear();
        QVERIFY(!account->applyAccountJson(R"({"account":{"email":""}})"));
        QCOMPARE(accountCalls(rig), QStringList());
    }

    void theCheckPublishesWhatTheManifestSays_data() {
        QTest::addColumn<QString>("latest");  // null: no manifest
        QTest::addColumn<Status>("status");
        QTest::addColumn<QString>("line");
        QTest::addRow("newer") << "9.9.9" << Status::available("9.9.9")
                               << "[语] update available remote=9.9.9 local=0.1.0";
        QTest::addRow("the same with fewer numbers")
            << "0.1" << Status::upToDate() << "[语] update current remote=0.1 local=0.1.0";
        QTest::addRow("older") << "0.0.9" << Status::upToDate()
                               << "[语] update current remote=0.0.9 local=0.1.0";
        QTest::addRow("a suffix is never newer")
            << "9.0-beta" << Status::upToDate()
            << "[语] update current remote=9.0-beta local=0.1.0";
        QTest::addRow("no manifest") << QString() << Status::idle() << "[语] update check failed";
    }
    void theCheckPublishesWhatTheManifestSays() {
        QFETCH(QString, latest);
        QFETCH(Status, status);
        QFETCH(QString, line);
        QCOMPARE(Brand::version(), QStringLiteral("0.1.0"));
        ModelRig rig;
        if (!latest.isNull()) rig.services.latestVersion = latest;
        AppModel& m = rig.start();
        QCOMPARE(m.updateStatus(), Status::idle());
        LogCapture log;
        QSignalSpy changes(&m, &AppModel::updateStatusChanged);
        m.refreshUpdateStatus();
        QCOMPARE(m.updateStatus(), status);
        QCOMPARE(changes.count(), 2);  // through "checking"
        QCOMPARE(log.lines().filter(QStringLiteral("update ")), QStringList{line});
        QCOMPARE(rig.toastText(), QString());
    }

    // After a dictation's insertion: its result word and one timing report of counts and the
    // route; typing it again from the history reports the word alone.
    void aDictationReportsItsTimingOnce() {
        ModelRig rig;
        AppModel& m = rig.start();
        dictate(rig, m);
        const QString word = QStringLiteral("services.reportPipelineResult verified_success");
        QCOMPARE(rig.log.lines.count(word), 1);
        const QStringList quality = rig.log.lines.filter(QStringLiteral("reportPipelineMetrics"));
        QCOMPARE(quality.size(), 1);
        QCOMPARE(quality[0].section(u' ', 1, 1), QStringLiteral("quality_dictation"));
        const QJsonObject metrics =
            QJsonDocument::fromJson(quality[0].section(u' ', 2).toUtf8()).object();
        QCOMPARE(metrics.keys(),
                 (QStringList{"audio_ms", "finish_to_insert_ms", "output_chars", "route"}));
        QVERIFY(metrics.value("audio_ms").toInteger() >= 400);
        QVERIFY(metrics.value("finish_to_insert_ms").toInteger() >= 0);
        QCOMPARE(metrics.value("output_chars").toInt(), 3);
        QCOMPARE(metrics.value("route").toString(), QStringLiteral("cloud"));

        m.insertAgain(rig.rows().first());
        QVERIFY(rig.settle([&] { return rig.log.lines.count(word) == 2; }));
        QCOMPARE(rig.log.lines.filter(QStringLiteral("reportPipelineMetrics")).size(), 1);
    }

    // One check at a time: the start-up's tick while the user's check runs skips its own.
    void aCheckWhileOneRunsIsSkipped() {
        ModelRig rig;
        rig.services.latestVersion = QStringLiteral("0.1.0");
        rig.services.fetchTakes = 1s;
        AppModel& m = rig.start();
        const auto fetches = [&] {
            return rig.log.lines.count(QStringLiteral("services.fetchLatestVersion"));
        };
        rig.wait(2s);
        m.refreshUpdateStatus();
        m.refreshUpdateStatus();
        QCOMPARE(m.updateStatus(), Status::checking());
        rig.wait(600ms);
        QCOMPARE(fetches(), 1);
        rig.wait(400ms);
        QCOMPARE(m.updateStatus(), Status::upToDate());
        QCOMPARE(fetches(), 1);
        m.refreshUpdateStatus();  // a known status does not stop a new check
        QCOMPARE(fetches(), 2);
        rig.wait(1s);
        QCOMPARE(m.updateStatus(), Status::upToDate());
    }

    // A verified dictation offers a known update 2 s later; the offer's action runs the
    // updater; no second offer follows in this launch.
    void aDictationIsFollowedByTheOffer() {
        ModelRig rig;
        AppModel& m = startChecked(rig, QStringLiteral("9.9.9"));
        QCOMPARE(m.updateStatus(), Status::available("9.9.9"));
        QCOMPARE(rig.toastText(), QString());  // not before a dictation

        dictate(rig, m);
        QVERIFY(rig.toastText() != kOffer);
        rig.wait(1900ms);
        QVERIFY(rig.toastText() != kOffer);
        rig.wait(100ms);
        QCOMPARE(rig.toastText(), kOffer);

        auto* action =
            rig.hud().toastPanel()->findChild<PillHitView*>(QStringLiteral("hudToastAction"));
        QVERIFY(action);
        action->press();
        QCOMPARE(rig.updater.checks, 1);

        rig.hud().hideToast();
        m.scheduleUpdateOfferAfterDictation();
        rig.wait(3s);
        QCOMPARE(rig.toastText(), QString());
    }

    // Each dictation restarts the wait; one that starts before the end suppresses the offer,
    // which the next finished dictation makes again.
    void aNewDictationRestartsTheWait() {
        ModelRig rig;
        AppModel& m = startChecked(rig, QStringLiteral("9.9.9"));
        m.scheduleUpdateOfferAfterDictation();
        rig.wait(1500ms);
        m.scheduleUpdateOfferAfterDictation();
        rig.wait(1500ms);
        QCOMPARE(rig.toastText(), QString());
        rig.wait(500ms);
        QCOMPARE(rig.toastText(), kOffer);
    }

    // An update found while a dictation records waits for the next one.
    void aRecordingDictationHoldsTheOfferBack() {
        ModelRig rig;
        AppModel& m = startChecked(rig, std::nullopt);
        m.scheduleUpdateOfferAfterDictation();
        rig.wait(2s);
        rig.alt(true);
        QVERIFY(rig.settle([&] { return m.isListening(); }));
        rig.services.latestVersion = QStringLiteral("9.9.9");
        m.refreshUpdateStatus();
        QCOMPARE(m.updateStatus(), Status::available("9.9.9"));
        QVERIFY(rig.toastText() != kOffer);
    }

    // An update found after a dictation ended more than 2 s ago is offered at once.
    void anUpdateFoundLaterIsOfferedAtOnce() {
        ModelRig rig;
        AppModel& m = startChecked(rig, std::nullopt);
        m.scheduleUpdateOfferAfterDictation();
        rig.wait(3s);
        QCOMPARE(m.updateStatus(), Status::idle());
        QCOMPARE(rig.toastText(), QString());
        rig.services.latestVersion = QStringLiteral("0.2");
        m.refreshUpdateStatus();
        QCOMPARE(rig.toastText(), kOffer);
    }

    // After the user's own update check no offer follows in this launch.
    void theUsersOwnCheckEndsTheOffers() {
        ModelRig rig;
        AppModel& m = startChecked(rig, QStringLiteral("9.9.9"));
        m.checkForUpdate();
        QCOMPARE(rig.updater.checks, 1);
        m.scheduleUpdateOfferAfterDictation();
        rig.wait(3s);
        m.refreshUpdateStatus();
        QCOMPARE(rig.toastText(), QString());
    }
};

QTEST_MAIN(TestAppModelServices)
#include "TestAppModelServices.moc"
