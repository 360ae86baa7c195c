// The model's quit on virtual time with the fake key source and microphone, over real stores
// and the loopback backend: what it keeps of a dictation under way in each phase, that every
// task of it ends, and that nothing records afterwards.

#include <QTest>

#include "ModelRig.h"

using namespace orvel;
using namespace orvel::test;

class TestAppModelQuit : public QObject {
    Q_OBJECT

  private slots:
    // The phase of a dictation at the quit, and what the history holds afterwards: as much as
    // an interrupted run keeps, the audio with a failed row until the text is recognised, the
    // row with its text after; nothing is typed.
    void quitKeepsWhatAnInterruptionKeeps_data() {
        QTest::addColumn<QString>("phase");
        QTest::addColumn<QString>("kept");
        QTest::addRow("idle") << "idle"
                              << "";
        QTest::addRow("recording") << "recording"
                                   << "failed";
        QTest::addRow("converting, the server silent") << "converting"
                                                       << "failed";
        QTest::addRow("recognised, typing waiting for Shift") << "recognised"
                                                              << "已经识别好的一句话";
    }
    void quitKeepsWhatAnInterruptionKeeps() {
        QFETCH(QString, phase);
        QFETCH(QString, kept);
        ModelRig rig;
        if (phase == QLatin1String("recognised")) {
            rig.willHear("已经识别好的一句话");
        } else {
            rig.stallBackend();
        }
        AppModel& m = rig.start();
        if (phase == QLatin1String("recording")) {
            rig.tap();
            QVERIFY(rig.mic.waitUntilPlayed());
            rig.wait(900ms);
            QVERIFY(m.isListening());
        } else if (phase == QLatin1String("converting")) {
            rig.dictate();
            QVERIFY(m.isFinishing());
            // The upload is out and unanswered.
            QVERIFY(rig.settle([&] { return !rig.cloud.server.requests().isEmpty(); }));
        } else if (phase == QLatin1String("recognised")) {
            rig.modifiers.flags = ModifierFlag::shift;  // the user still holds Shift: typing waits
            rig.dictate();
            QVERIFY(rig.settle([&] { return rig.rows().size() == 1; }));
        }
        const int starts = rig.mic.starts();

        m.quit();
        QVERIFY(m.quitting());
        QVERIFY(!m.hotkeyArmed());
        QVERIFY(!rig.mic.isRunning());
        // Every task ends: cancelled, and resumed to its end.
        QVERIFY(rig.settle([&] { return m.runningTasks() == 0; }));
        rig.modifiers.flags = 0;
        rig.settle([] { return false; }, 100);
        QCOMPARE(rig.synth.typed(), QString());

        const QList<Dictation> rows = rig.rows();
        if (kept.isEmpty()) {
            QVERIFY(rows.isEmpty());
        } else {
            QCOMPARE(rows.size(), 1);
            if (kept == QLatin1String("failed")) {
                QVERIFY(rows[0].isFailed());
            } else {
                QVERIFY(!rows[0].isFailed());
                QCOMPARE(rows[0].text, kept);
            }
            QVERIFY(rows[0].audioFile);
            QCOMPARE(m.archive().loadPcm16(*rows[0].audioFile), pcmOf(32000));
        }
        QVERIFY(!rig.liveFileExists());

        // The hot key held, tapped or pressed with Escape afterwards starts nothing.
        rig.alt(true);
        rig.wait(1s);
        rig.alt(false);
        rig.tap();
        rig.escape();
        rig.settle([] { return false; }, 100);
        QVERIFY(!m.isListening());
        QCOMPARE(rig.mic.starts(), starts);
        QCOMPARE(rig.rows().size(), rows.size());
        // A request to arm the hot key again (the tray popup opening) is refused.
        m.armHotkeyRequested();
        QVERIFY(!m.hotkeyArmed());
    }
};

QTEST_MAIN(TestAppModelQuit)
#include "TestAppModelQuit.moc"
