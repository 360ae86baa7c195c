// The grants behind the first-run setup on a real model over fakes and virtual time: asking
// for accessibility, the polling while the user is in the desktop's settings, the relaunch
// when a grant stays invisible, the microphone prompt, and the microphones by id and name.

#include <QTest>

#include "LogCapture.h"
#include "ModelRig.h"

using namespace orvel;
using namespace orvel::test;
using namespace std::chrono_literals;

namespace {

qsizetype reads(const ModelRig& rig) {
    return rig.log.lines.count(QStringLiteral("permissions.read"));
}

}  // namespace

class TestPermissionSetup : public QObject {
    Q_OBJECT

  private slots:
    // While a grant is missing the grants are read every 0.5 s, 40 times at most; a grant
    // that arrives ends the reads at once.
    void pollingStopsAfterFortyReadsOrWhenGranted_data() {
        QTest::addColumn<int>("grantAtRead");  // 0: never
        QTest::addColumn<int>("expectedReads");
        QTest::newRow("never granted") << 0 << 40;
        QTest::newRow("granted at the 5th read") << 5 << 5;
    }
    void pollingStopsAfterFortyReadsOrWhenGranted() {
        QFETCH(int, grantAtRead);
        QFETCH(int, expectedReads);
        ModelRig rig;
        rig.permissions.trusted = false;
        AppModel& m = rig.start();
        m.requestAccessibility();
        QCOMPARE(rig.permissions.accessibilityRequests, 1);
        const qsizetype start = reads(rig);
        for (int i = 1; i <= 60; ++i) {
            if (i == grantAtRead) rig.permissions.trusted = true;
            rig.wait(500ms);
            QCOMPARE(reads(rig) - start, std::min(i, expectedReads));
        }
        QCOMPARE(m.accessibilityTrusted(), grantAtRead > 0);
    }

    // Several requests run their own watches, each to its own end.
    void eachRequestWatchesOnItsOwn() {
        ModelRig rig;
        rig.permissions.trusted = false;
        AppModel& m = rig.start();
        m.requestAccessibility();
        rig.wait(250ms);
        m.openAccessibilitySettings();
        QCOMPARE(rig.systemSettings.opened,
                 QList<SystemSettings::Page>{SystemSettings::Page::accessibility});
        const qsizetype start = reads(rig);
        rig.wait(30s);
        QCOMPARE(reads(rig) - start, 80);
    }

    // Coming back with the grant still invisible relaunches 0.7 s after the last activation;
    // each activation restarts the wait; a grant that shows up in time cancels it.
    void relaunchTiming() {
        ModelRig rig;
        rig.permissions.trusted = false;
        AppModel& m = rig.start();
        m.requestAccessibility();
        LogCapture log;
        m.applicationDidBecomeActive();
        rig.wait(400ms);
        m.applicationDidBecomeActive();
        rig.wait(699ms);
        QCOMPARE(rig.relauncher.relaunches, 0);
        rig.wait(1ms);
        QCOMPARE(rig.relauncher.relaunches, 1);
        QVERIFY(log.contains(QStringLiteral("[语] accessibility relaunch reason=became-active")));
        // Relaunched once: no second relaunch until the user asks again.
        m.accessibilityStatusChanged();
        rig.wait(2s);
        QCOMPARE(rig.relauncher.relaunches, 1);
    }

    void noRelaunchWhenTheGrantShows_data() {
        QTest::addColumn<bool>("grantBeforeCheck");
        QTest::addColumn<bool>("asked");
        QTest::newRow("granted before the check") << true << true;
        QTest::newRow("never asked") << false << false;
    }
    void noRelaunchWhenTheGrantShows() {
        QFETCH(bool, grantBeforeCheck);
        QFETCH(bool, asked);
        ModelRig rig;
        rig.permissions.trusted = false;
        AppModel& m = rig.start();
        if (asked) m.requestAccessibility();
        m.accessibilityStatusChanged();
        rig.wait(300ms);
        if (grantBeforeCheck) rig.permissions.trusted = true;
        rig.wait(5s);
        QCOMPARE(rig.relauncher.relaunches, 0);
    }

    // A relaunch that cannot start leaves this instance working and says why.
    void failedRelaunchSaysSo() {
        ModelRig rig;
        rig.permissions.trusted = false;
        rig.relauncher.failure = QStringLiteral("没能重新启动 orvel，Orvel 继续运行。");
        AppModel& m = rig.start();
        m.relaunchToRefreshPermissions();
        QCOMPARE(rig.relauncher.relaunches, 1);
        QCOMPARE(m.lastError(), rig.relauncher.failure);
    }

    // Asking with both grants there shows nothing and only arms the hot key; on this desktop
    // asking turns the switch on and says that running applications need a restart.
    void askingForAccessibility() {
        {
            ModelRig rig;
            AppModel& m = rig.start();
            m.requestAccessibility();
            QCOMPARE(rig.permissions.accessibilityRequests, 0);
            QVERIFY(m.hotkeyArmed());
        }
        ModelRig rig;
        rig.permissions.trusted = false;
        rig.permissions.grantsOnRequest = true;
        AppModel& m = rig.start();
        m.requestAccessibility();
        QCOMPARE(rig.permissions.accessibilityRequests, 1);
        QVERIFY(m.status().contains(QStringLiteral("之前打开的应用要重新启动")));
        rig.wait(500ms);
        QVERIFY(m.accessibilityTrusted());
    }

    // With an input, an error shown before gives way to "麦克风已授权" and an unrelated line
    // stays; without one the error names where to look and the sound page opens.
    void promptingForTheMicrophone_data() {
        QTest::addColumn<bool>("hasInput");
        QTest::addColumn<bool>("errorBefore");
        QTest::newRow("error replaced") << true << true;
        QTest::newRow("unrelated kept") << true << false;
        QTest::newRow("no input") << false << false;
    }
    void promptingForTheMicrophone() {
        QFETCH(bool, hasInput);
        QFETCH(bool, errorBefore);
        ModelRig rig;
        rig.devices.list.clear();
        AppModel& m = rig.start();
        if (errorBefore) m.promptPermissions();
        QCOMPARE(m.lastError().has_value(), errorBefore);
        if (hasInput) rig.devices.list = {{QStringLiteral("fake"), QStringLiteral("Fake")}};
        rig.systemSettings.opened.clear();
        const QString before = m.status();
        m.promptPermissions();
        QCOMPARE(m.micAuthorized(), hasInput);
        QCOMPARE(m.status(), errorBefore ? QStringLiteral("麦克风已授权") : before);
        QCOMPARE(m.lastError().has_value(), !hasInput);
        QCOMPARE(rig.systemSettings.opened.size(), hasInput ? 0 : 1);
        if (!hasInput) QVERIFY(m.lastError()->contains(QStringLiteral("声音")));
    }

    // The microphones by id and name, the default first; the sound page opens, or a desktop
    // without one is told where to choose.
    void microphonesAndTheSoundPage() {
        ModelRig rig;
        rig.devices.list = {{QStringLiteral("fakemic"), QStringLiteral("Fake Mic")},
                            {QStringLiteral("usb-1"), QStringLiteral("USB 麦克风")}};
        AppModel& m = rig.start();
        QCOMPARE(m.microphones(), rig.devices.list);
        m.openSoundSettings();
        QCOMPARE(rig.systemSettings.opened.size(), 1);
        rig.systemSettings.hasPages = false;
        m.openSoundSettings();
        QVERIFY(m.status().contains(QStringLiteral("没有声音设置页")));
    }

    // The microphone is looked for where it is shown or needed: not at the start-up, nor when
    // the window appears or the application comes forward, but by the permission screens and
    // at a dictation's press, which sees an input gone since.
    void theMicrophoneIsLookedForWhereItIsNeeded() {
        ModelRig rig;
        AppModel& m = rig.start();
        m.applicationDidBecomeActive();
        m.accessibilityStatusChanged();
        m.armHotkeyRequested();
        QCOMPARE(rig.devices.reads, 0);
        QVERIFY(m.accessibilityTrusted() && m.postEventTrusted() && m.hotkeyArmed());

        m.refreshPermissions();
        QCOMPARE(rig.devices.reads, 1);
        QVERIFY(m.micAuthorized());
        rig.devices.list.clear();
        m.begin();
        rig.scheduler.runUntilIdle();
        QCOMPARE(rig.devices.reads, 2);
        QVERIFY(!m.micAuthorized());
        QCOMPARE(rig.mic.starts(), 0);
    }

    // A Wayland session is told what does not work there; an X11 one hears nothing.
    void sessionNote() {
        ModelRig rig;
        AppModel& m = rig.start();
        QVERIFY(m.sessionNote().isEmpty());
        rig.permissions.wayland = true;
        QVERIFY(m.sessionNote().contains(QStringLiteral("Wayland")));
    }
};

QTEST_MAIN(TestPermissionSetup)
#include "TestPermissionSetup.moc"
