// The front half of a dictation on virtual time with the fake key source: gestures, refusals,
// finish and its watchdog, cancel and undo, chords; the model is real over real stores.

#include <QTest>

#include "ModelRig.h"
#include "app/dictation/DictationTimings.h"
#include "audio/Wav.h"
#include "ui/overlay/OverlayPanel.h"

#include <QLabel>

using namespace orvel;
using namespace orvel::test;

namespace {

QString phase(const AppModel& m) {
    if (!m.isListening()) return QStringLiteral("idle");
    return m.isFinishing() ? QStringLiteral("converting") : QStringLiteral("recording");
}

}  // namespace

class TestAppModelSession : public QObject {
    Q_OBJECT

  private slots:
    // A script of hot-key edges at virtual times (ms after the first press) and the phase after.
    void gestures_data() {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("expected");
        QTest::addRow("hold 0.4 s finishes on release") << "d0 u400"
                                                        << "converting";
        QTest::addRow("hold just over 0.32 s finishes") << "d0 u321"
                                                        << "converting";
        QTest::addRow("hold just under 0.32 s keeps recording") << "d0 u319"
                                                                << "recording";
        QTest::addRow("tap keeps recording") << "d0 u200"
                                             << "recording";
        QTest::addRow("second press after 0.65 s finishes on its release") << "d0 u200 d700 u780"
                                                                           << "converting";
        QTest::addRow("second press is not finished by its press") << "d0 u200 d700"
                                                                   << "recording";
        QTest::addRow("early second press is ignored") << "d0 u200 d500 u600"
                                                       << "recording";
        QTest::addRow("early second press held 0.32 s still finishes") << "d0 u200 d500 u900"
                                                                       << "converting";
        QTest::addRow("press held without release keeps recording") << "d0"
                                                                    << "recording";
    }
    void gestures() {
        QFETCH(QString, script);
        ModelRig rig;
        rig.stallBackend();
        AppModel& m = rig.start();
        int at = 0;
        for (const QString& step : script.split(u' ')) {
            const int t = step.mid(1).toInt();
            rig.wait(Duration(t - at));
            at = t;
            rig.alt(step.startsWith(u'd'));
            rig.scheduler.runUntilIdle();
        }
        QTEST(phase(m), "expected");
        if (phase(m) == QLatin1String("converting")) {
            // The request cannot leave without turns of the event loop: shown a moment after.
            rig.wait(50ms);
            QCOMPARE(m.status(), QStringLiteral("正在转化"));
            QCOMPARE(rig.hud().pill(), HUDController::Pill::converting);
            QVERIFY(rig.sounds.log.calls.contains(QStringLiteral("sound pop")));
        } else {
            QCOMPARE(m.status(), QStringLiteral("正在听 · 在线"));
            QCOMPARE(rig.hud().pill(), HUDController::Pill::listening);
        }
        QCOMPARE(rig.sounds.log.calls.first(), QStringLiteral("sound tink"));
        QCOMPARE(rig.mic.starts(), 1);
    }

    void refusals_data() {
        QTest::addColumn<QString>("missing");
        QTest::addColumn<QString>("item");
        QTest::addRow("microphone") << "mic"
                                    << "麦克风";
        QTest::addRow("accessibility") << "ax"
                                       << "辅助功能";
        QTest::addRow("event posting") << "post"
                                       << "辅助功能";
        QTest::addRow("hot key") << "hotkey"
                                 << "全局快捷键";
    }
    void refusals() {
        QFETCH(QString, missing);
        QFETCH(QString, item);
        ModelRig rig;
        if (missing == QLatin1String("mic")) rig.devices.list.clear();
        if (missing == QLatin1String("ax")) rig.permissions.trusted = false;
        if (missing == QLatin1String("post")) rig.permissions.post = false;
        if (missing == QLatin1String("hotkey")) rig.keys.startSucceeds = false;
        AppModel& m = rig.start();
        m.begin();
        rig.scheduler.runUntilIdle();
        QCOMPARE(m.lastError(),
                 QStringLiteral("新机设置未完成：") + item + QStringLiteral("还不能用于听写。"));
        QCOMPARE(m.status(), QStringLiteral("请先完成新机设置"));
        QCOMPARE(m.settingsDeepLink(), SettingsDeepLink::permissions);
        QVERIFY(!m.isListening());
        QCOMPARE(rig.mic.starts(), 0);
        QVERIFY(rig.log.lines.contains(
            QStringLiteral("services.reportPipelineResult preflight_permission")));
        QVERIFY(rig.shell.log.calls.contains(QStringLiteral("shell.restoreDashboard")));
    }

    void secureInputLeavesNoTrace_data() {
        QTest::addColumn<bool>("knownBefore");
        QTest::addRow("known before the press") << true;
        // The focus moved into a password field and nobody has read it yet: the press does.
        QTest::addRow("focused just before the press") << false;
    }
    void secureInputLeavesNoTrace() {
        QFETCH(bool, knownBefore);
        ModelRig rig;
        if (knownBefore) rig.secure.setEnabled(true);
        AppModel& m = rig.start();
        if (!knownBefore) rig.secure.setShielded(true);
        rig.alt(true);
        rig.wait(400ms);
        rig.alt(false);
        rig.wait(1s);
        QCOMPARE(m.status(), QStringLiteral("密码框不能听写。"));
        QCOMPARE(m.lastError(), QStringLiteral("密码框不能听写。"));
        QCOMPARE(rig.toastText(), QStringLiteral("密码框不能听写。"));
        QVERIFY(!m.isListening());
        QCOMPARE(rig.mic.starts(), 0);
        QVERIFY(rig.rows().isEmpty());
        QVERIFY(rig.wavFiles().isEmpty());
        QVERIFY(!rig.liveFileExists());
        QVERIFY(rig.cloud.server.requests().isEmpty());
        rig.wait(2300ms);
        QVERIFY(!rig.hud().isToastVisible());
    }

    // The answer kept from the password field focused before says nothing about the ordinary
    // field focused now: the press reads it and is not refused.
    void pressInAnOrdinaryFieldAfterAPasswordField() {
        ModelRig rig;
        rig.secure.setEnabled(true);
        AppModel& m = rig.start();
        rig.secure.setShielded(false);  // focus moved on into an ordinary field
        QVERIFY(rig.secure.isSecureInputEnabled());
        rig.tap();
        QVERIFY(m.isRecording());
        QCOMPARE(rig.mic.starts(), 1);
        QCOMPARE(m.status(), QStringLiteral("正在听 · 在线"));
        QVERIFY(!m.lastError());
    }

    // A field that does not answer holds the start back by the bound, no more, and is not
    // taken for a password field; the press stays a press meanwhile.
    void unansweredReadIsBounded_data() {
        QTest::addColumn<QString>("during");
        QTest::addColumn<bool>("recording");
        QTest::addRow("nothing") << "" << true;
        QTest::addRow("a second press") << "press" << true;
        QTest::addRow("a chord") << "chord" << false;
    }
    void unansweredReadIsBounded() {
        QFETCH(QString, during);
        QFETCH(bool, recording);
        ModelRig rig;
        rig.stallBackend();
        AppModel& m = rig.start();
        rig.secure.holdReads();
        rig.alt(true);
        rig.wait(100ms);
        if (during == QLatin1String("press")) {
            rig.alt(false);
            rig.alt(true);
        } else if (during == QLatin1String("chord")) {
            rig.otherKey();
        }
        QVERIFY(!m.isListening());
        QCOMPARE(rig.mic.starts(), 0);
        rig.wait(DictationTimings::kPressSecureRead - 100ms);
        QCOMPARE(m.isRecording(), recording);
        QCOMPARE(rig.mic.starts(), recording ? 1 : 0);
        rig.alt(false);
        QCOMPARE(rig.secure.reads(), 1);
        // The answer that comes late changes nothing.
        rig.secure.setShielded(true);
        rig.secure.releaseReads();
        rig.wait(100ms);
        QCOMPARE(m.isRecording(), recording);
        QCOMPARE(rig.mic.starts(), recording ? 1 : 0);
        QVERIFY(!m.lastError());
    }

    void chordIsDroppedWithoutATrace() {
        ModelRig rig;
        AppModel& m = rig.start();
        const QString ready = m.status();
        rig.alt(true);
        rig.wait(100ms);
        QVERIFY(m.isListening());
        rig.otherKey();  // AltGr+Q
        rig.wait(100ms);
        rig.alt(false);
        rig.wait(1s);
        QVERIFY(!m.isListening());
        QCOMPARE(m.status(), ready);
        QVERIFY(!m.lastError());
        QCOMPARE(rig.hud().pill(), HUDController::Pill::hidden);
        QVERIFY(!rig.hud().isToastVisible());
        QVERIFY(!m.cancelToastVisible());
        QVERIFY(!rig.mic.isRunning());
        QVERIFY(rig.settle([&] { return false; }, 40) == false);  // let anything late arrive
        QVERIFY(rig.rows().isEmpty());
        QVERIFY(rig.wavFiles().isEmpty());
        QVERIFY(!rig.liveFileExists());
        QVERIFY(rig.cloud.server.requests().isEmpty());
        QVERIFY(rig.synth.typed().isEmpty());
        QVERIFY(!rig.hotkey().consumeEscape());
        // The next press is a dictation again.
        rig.alt(true);
        QVERIFY(m.isRecording());
    }

    // Escape cancels; Escape within 8 s restores from all the recorded audio, stores and types.
    void escapeCancelsAndUndoRestores() {
        ModelRig rig;
        rig.willHear("你好世界");
        AppModel& m = rig.start();
        rig.tap();
        QVERIFY(rig.mic.waitUntilPlayed());
        rig.wait(900ms);
        rig.escape();
        QCOMPARE(m.status(), QStringLiteral("转录已取消"));
        QVERIFY(m.cancelToastVisible());
        QVERIFY(rig.hud().isToastVisible());
        QVERIFY(!m.isListening());
        QVERIFY(!rig.liveFileExists());
        QVERIFY(rig.rows().isEmpty());
        QVERIFY(rig.hotkey().consumeEscape());

        rig.wait(7s);
        rig.escape();  // undo
        QVERIFY(!m.cancelToastVisible());
        const QString inserted = rig.inserted();
        rig.settle([&] { return m.status() == inserted; });
        QCOMPARE(m.status(), inserted);
        QCOMPARE(rig.synth.typed(), QStringLiteral("你好世界"));
        const QList<Dictation> rows = rig.rows();
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0].text, QStringLiteral("你好世界"));
        QVERIFY(rows[0].audioFile);
        // The row keeps the whole recording, not only what the recogniser still held.
        QCOMPARE(m.archive().loadPcm16(*rows[0].audioFile), pcmOf(32000));
        const auto upload = rig.cloud.server.requests().value(0).body;
        QVERIFY(upload.contains(Wav::encode(pcmOf(32000))));
    }

    // The dashboard comes back at a dictation's end only when it was open as the dictation
    // started and was hidden during it; one the user closed to the tray stays closed.
    void dashboardComesBackOnlyWhenTheDictationHidIt_data() {
        QTest::addColumn<QString>("end");
        QTest::addColumn<QString>("dashboard");
        QTest::addColumn<bool>("shownAgain");
        for (const char* end : {"inserted", "cancel toast closed", "undone"}) {
            QTest::addRow("%s, open throughout", end) << end << "open" << false;
            QTest::addRow("%s, closed to the tray before", end) << end << "closed" << false;
            QTest::addRow("%s, hidden by the dictation", end) << end << "hidden" << true;
        }
    }
    void dashboardComesBackOnlyWhenTheDictationHidIt() {
        QFETCH(QString, end);
        QFETCH(QString, dashboard);
        QFETCH(bool, shownAgain);
        ModelRig rig;
        rig.cloud.server.setDefaultReply({200, sttReply("回来")});
        AppModel& m = rig.start();
        rig.shell.hidden = dashboard == QLatin1String("closed");
        rig.tap();
        QVERIFY(m.isRecording());
        QVERIFY(rig.mic.waitUntilPlayed());
        // As the application's own windows are stepped aside while the target has the keyboard.
        if (dashboard == QLatin1String("hidden")) rig.shell.hidden = true;
        rig.wait(900ms);
        const QString inserted = QStringLiteral("已插入 ") + rig.tracker->targetName().value();
        if (end == QLatin1String("inserted")) {
            rig.tap();
            QVERIFY(rig.settle([&] { return m.status() == inserted; }));
        } else {
            rig.escape();
            QVERIFY(m.cancelToastVisible());
            if (end == QLatin1String("undone")) {
                rig.wait(1s);
                rig.escape();
                QVERIFY(rig.settle([&] { return m.status() == inserted; }));
            } else {
                rig.wait(8s);
                QVERIFY(!m.cancelToastVisible());
            }
        }
        QVERIFY(!m.isListening());
        QCOMPARE(rig.shell.log.calls.count(QStringLiteral("shell.unhide")), shownAgain ? 1 : 0);
        QCOMPARE(rig.shell.hidden, dashboard == QLatin1String("closed"));
    }

    void cancelToastClosesAfterEightSeconds() {
        ModelRig rig;
        rig.cloud.server.setDefaultReply({200, sttReply("x")});
        AppModel& m = rig.start();
        rig.tap();
        rig.wait(900ms);
        rig.escape();
        QVERIFY(m.cancelToastVisible());
        rig.wait(8s);
        QVERIFY(!m.cancelToastVisible());
        QVERIFY(!rig.hud().isToastVisible());
        QVERIFY(!rig.hotkey().consumeEscape());
        rig.escape();
        rig.settle([&] { return false; }, 40);
        QCOMPARE(m.status(), QStringLiteral("转录已取消"));
        QVERIFY(rig.rows().isEmpty());
        QVERIFY(rig.cloud.server.requests().isEmpty());
    }

    // A new dictation while the undo toast shows drops the kept audio: Escape then cancels the
    // new dictation instead of restoring the old one.
    void newDictationDropsTheUndo() {
        ModelRig rig;
        rig.cloud.server.setDefaultReply({200, sttReply("旧的")});
        AppModel& m = rig.start();
        rig.tap();
        QVERIFY(rig.mic.waitUntilPlayed());
        rig.wait(900ms);
        rig.escape();
        QVERIFY(m.cancelToastVisible());
        rig.wait(1s);
        rig.alt(true);
        QVERIFY(m.isRecording());
        QVERIFY(!m.cancelToastVisible());
        rig.wait(100ms);
        rig.alt(false);
        rig.escape();
        QVERIFY(m.cancelToastVisible());
        QCOMPARE(m.status(), QStringLiteral("转录已取消"));
        rig.wait(8s);
        rig.settle([&] { return false; }, 40);
        QVERIFY(rig.rows().isEmpty());
        QVERIFY(rig.cloud.server.requests().isEmpty());
    }

    // A toast shown while recording, once hidden, leaves the pill and Escape with the dictation.
    void toastWhileRecordingKeepsEscape() {
        ModelRig rig;
        AppModel& m = rig.start();
        rig.tap();
        rig.hud().showToast(QStringLiteral("提示"), {.autoHideAfter = 1.0});
        rig.wait(1500ms);
        QVERIFY(!rig.hud().isToastVisible());
        QCOMPARE(rig.hud().pill(), HUDController::Pill::listening);
        QVERIFY(rig.hotkey().consumeEscape());
        rig.escape();
        QVERIFY(m.cancelToastVisible());
    }

    void watchdogKeepsTheAudio_data() {
        QTest::addColumn<bool>("onDevice");
        QTest::addColumn<QString>("status");
        QTest::addRow("failed row") << false << "识别超时 · 语音已存进历史";
        QTest::addRow("on-device offer") << true << "云端不通 · 语音已存进历史";
    }
    void watchdogKeepsTheAudio() {
        QFETCH(bool, onDevice);
        ModelRig rig;
        rig.onDevice.setAvailable(onDevice);
        rig.stallBackend();
        AppModel& m = rig.start();
        rig.dictate();
        QCOMPARE(phase(m), QStringLiteral("converting"));
        rig.wait(29s);
        QCOMPARE(phase(m), QStringLiteral("converting"));
        rig.wait(1s);
        QCOMPARE(phase(m), QStringLiteral("idle"));
        QCOMPARE(m.lastError(), QStringLiteral("识别服务连不上"));
        QTEST(m.status(), "status");
        QVERIFY(rig.hud().isToastVisible());
        QCOMPARE(m.pendingLocalFallbackFile().has_value(), onDevice);
        const QList<Dictation> rows = rig.rows();
        QCOMPARE(rows.size(), 1);
        QVERIFY(rows[0].isFailed());
        QCOMPARE(m.archive().loadPcm16(*rows[0].audioFile), pcmOf(32000));
        QVERIFY(!rig.liveFileExists());
    }

    // Recognition answered in time: the watchdog neither reports a connection failure nor
    // drops the text being committed.
    void watchdogLeavesAReturnedResultAlone() {
        ModelRig rig;
        rig.willHear("准时回来的话");
        AppModel& m = rig.start();
        rig.alt(true);
        rig.scheduler.runUntilIdle();
        QVERIFY(rig.mic.waitUntilPlayed());
        rig.wait(400ms);
        rig.modifiers.flags = ModifierFlag::shift;  // the user still holds Shift: typing waits
        rig.alt(false);
        QVERIFY(rig.settle([&] { return rig.rows().size() == 1; }));
        rig.wait(29s);
        QCOMPARE(phase(m), QStringLiteral("converting"));
        rig.wait(1s);  // the watchdog's time
        QVERIFY(!m.convertingTimedOut());
        QVERIFY(m.lastError() != QStringLiteral("识别服务连不上"));
        QCOMPARE(rig.rows().size(), 1);
        rig.modifiers.flags = 0;
        const QString inserted = rig.inserted();
        rig.settle([&] { return m.status() == inserted; });
        QCOMPARE(m.status(), inserted);
        QCOMPARE(rig.synth.typed(), QStringLiteral("准时回来的话"));
        const QList<Dictation> rows = rig.rows();
        QCOMPARE(rows.size(), 1);
        QVERIFY(!rows[0].isFailed());
    }

    // A cancel while converting, after recognition returned, stops the typing but keeps the
    // dictation in the history.
    void convertingCancelKeepsTheRecognisedText() {
        ModelRig rig;
        rig.willHear("已经识别好的一句话");
        AppModel& m = rig.start();
        rig.alt(true);
        rig.scheduler.runUntilIdle();
        QVERIFY(rig.mic.waitUntilPlayed());
        rig.wait(400ms);
        rig.modifiers.flags = ModifierFlag::shift;  // the user still holds Shift: typing waits
        rig.alt(false);
        QVERIFY(rig.settle([&] { return rig.rows().size() == 1; }));
        QCOMPARE(phase(m), QStringLiteral("converting"));
        m.cancel();
        QCOMPARE(m.status(), QStringLiteral("已停止转化"));
        QVERIFY(!m.isListening());
        rig.modifiers.flags = 0;
        rig.settle([&] { return false; }, 100);
        QCOMPARE(m.status(), QStringLiteral("已停止转化"));
        QVERIFY(rig.synth.typed().isEmpty());
        const QList<Dictation> rows = rig.rows();
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0].text, QStringLiteral("已经识别好的一句话"));
        QCOMPARE(m.archive().loadPcm16(*rows[0].audioFile).value_or(QByteArray()).size(), 32000);
    }

    // The converting pill and status follow the release on the next turn of the event loop,
    // once the upload is out: a cancel in between keeps its own screen.
    void cancelRightAfterTheReleaseKeepsItsScreen() {
        ModelRig rig;
        rig.stallBackend();
        AppModel& m = rig.start();
        rig.alt(true);
        rig.scheduler.runUntilIdle();
        QVERIFY(rig.mic.waitUntilPlayed());
        rig.wait(400ms);
        m.finish();
        m.cancel();
        const QString status = m.status();
        rig.scheduler.runUntilIdle();
        QVERIFY(!m.isListening());
        QCOMPARE(m.status(), status);
        QVERIFY(rig.hud().pill() != HUDController::Pill::converting);
    }

    // An undo still uploading when a new dictation starts stores its text, types nothing and
    // leaves the new dictation recording.
    void lateUndoNeverTearsDownANewDictation() {
        ModelRig rig;
        rig.willHear("撤销回来的话", true);
        AppModel& m = rig.start();
        rig.tap();
        QVERIFY(rig.mic.waitUntilPlayed());
        rig.wait(900ms);
        rig.escape();
        rig.escape();  // undo: the upload is under way
        QVERIFY(rig.cloud.server.waitForRequests(1));
        rig.wait(1s);
        rig.tap();  // a new dictation
        QVERIFY(m.isRecording());
        QVERIFY(rig.cloud.server.release());  // the undo's upload answers now
        QVERIFY(rig.settle([&] { return rig.rows().size() == 1; }));
        rig.settle([&] { return false; }, 60);
        QCOMPARE(rig.rows()[0].text, QStringLiteral("撤销回来的话"));
        QVERIFY(m.isRecording());
        QCOMPARE(m.status(), QStringLiteral("正在听 · 在线"));
        QCOMPARE(rig.hud().pill(), HUDController::Pill::listening);
        QVERIFY(rig.synth.typed().isEmpty());
        QVERIFY(rig.hotkey().consumeEscape());
    }

    void outputModeCyclesOnlyWhileRecording() {
        ModelRig rig;
        rig.settings.setValue(QStringLiteral("outputMode"), QStringLiteral("answer"));
        rig.stallBackend();
        AppModel& m = rig.start();
        rig.tap();
        QCOMPARE(m.sessionOutputMode(), OutputMode::organize);
        emit rig.hud().onOutputMode();
        QCOMPARE(m.sessionOutputMode(), OutputMode::raw);
        QCOMPARE(m.status(), QStringLiteral("正在听 · 本次原话"));
        QCOMPARE(m.outputMode(), OutputMode::organize);
        m.finish();
        m.cycleSessionOutputMode();
        QCOMPARE(m.sessionOutputMode(), OutputMode::raw);
    }

    // A transient failure is retried once with the whole dictation; others are not retried,
    // and 0.1 s or less is neither sent nor retried. A failure that stays ends with a failed
    // row holding the audio; with an on-device model installed, network, transient and
    // credential failures then offer it, while 401 and 429 never do.
    void uploadFailures_data() {
        QTest::addColumn<int>("bytes");
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("second");
        QTest::addColumn<bool>("onDevice");
        QTest::addColumn<int>("uploads");
        QTest::addColumn<QString>("outcome");  // typed, failed, offered, nothing
        QTest::addColumn<QString>("toast");
        QTest::addRow("503 twice") << 32000 << 503 << 503 << false << 2 << "failed"
                                   << "识别服务暂时不可用，语音已存进历史";
        QTest::addRow("503 then text") << 32000 << 503 << 200 << false << 2 << "typed"
                                       << "";
        QTest::addRow("401 is not retried") << 32000 << 401 << 200 << false << 1 << "failed"
                                            << "";
        QTest::addRow("429 is not retried") << 32000 << 429 << 200 << false << 1 << "failed"
                                            << "";
        QTest::addRow("0.08 s is neither sent nor retried")
            << 2560 << 503 << 503 << false << 0 << "nothing"
            << "";
        QTest::addRow("503 twice offers the on-device model")
            << 32000 << 503 << 503 << true << 2 << "offered"
            << "云端不通，语音已存进历史";
        QTest::addRow("401 is not offered") << 32000 << 401 << 200 << true << 1 << "failed"
                                            << "";
        QTest::addRow("429 is not offered") << 32000 << 429 << 200 << true << 1 << "failed"
                                            << "";
    }
    void uploadFailures() {
        QFETCH(int, bytes);
        QFETCH(int, first);
        QFETCH(int, second);
        QFETCH(bool, onDevice);
        QFETCH(int, uploads);
        QFETCH(QString, outcome);
        QFETCH(QString, toast);
        ModelRig rig;
        rig.onDevice.setAvailable(onDevice);
        rig.mic.play({16000, 1, MicrophoneFormat::Sample::int16}, pcmOf(bytes));
        const QByteArray text = "重试回来的话";
        rig.cloud.server.enqueue({first, first == 200 ? sttReply(text) : QByteArray("{}")});
        rig.cloud.server.enqueue({second, second == 200 ? sttReply(text) : QByteArray("{}")});
        rig.settings.setValue(QStringLiteral("outputMode"), QStringLiteral("raw"));  // uploads only
        AppModel& m = rig.start();
        rig.dictate();
        QVERIFY(rig.settle([&] {
            return !m.isListening() &&
                   (outcome == QLatin1String("nothing") || !rig.rows().isEmpty());
        }));
        rig.settle([&] { return false; }, 60);
        QCOMPARE(rig.cloud.server.requests().size(), uploads);
        if (uploads == 2) {
            // The retry carries the whole dictation: a second of speech and more.
            QVERIFY(rig.cloud.server.requests()[1].body.size() > 32000);
        }
        const QList<Dictation> rows = rig.rows();
        QCOMPARE(rows.size(), outcome == QLatin1String("nothing") ? 0 : 1);
        if (!rows.isEmpty()) {
            QCOMPARE(rows[0].isFailed(), outcome != QLatin1String("typed"));
            QCOMPARE(m.archive().loadPcm16(rows[0].audioFile.value()), pcmOf(bytes));
        }
        QVERIFY(!rig.liveFileExists());
        QCOMPARE(rig.synth.typed(),
                 outcome == QLatin1String("typed") ? QString::fromUtf8(text) : QString());
        QCOMPARE(m.pendingLocalFallbackFile().has_value(), outcome == QLatin1String("offered"));
        if (outcome == QLatin1String("offered")) {
            QCOMPARE(m.pendingLocalFallbackFile(), rows[0].audioFile);
            QCOMPARE(m.status(), QStringLiteral("云端不通 · 语音已存进历史"));
        }
        if (!toast.isEmpty()) {
            QVERIFY(rig.hud().isToastVisible());
            QCOMPARE(
                rig.hud().toastPanel()->findChild<QLabel*>(QStringLiteral("hudToastText"))->text(),
                toast);
        }
        if (outcome == QLatin1String("failed") && first != 503)
            QCOMPARE(m.status(), QStringLiteral("失败 · 语音已存进历史"));
    }

    // While recording, the live file follows the recording within a few seconds, from the
    // start on.
    void liveFileFollowsTheRecording() {
        ModelRig rig;
        rig.stallBackend();
        AppModel& m = rig.start();
        rig.tapToStart();  // a tap: recording goes on
        rig.wait(3s);
        QCOMPARE(m.archive().loadLivePcm16().value_or(QByteArray()).size(), 32000);
        rig.mic.speak(pcmOf(32000));
        QVERIFY(rig.mic.waitUntilPlayed());
        rig.wait(3s);
        QVERIFY(m.isRecording());
        QCOMPARE(m.archive().loadLivePcm16(), std::optional(pcmOf(32000) + pcmOf(32000)));
        rig.wait(56s);  // the segment cut's whole rewrite agrees with the appends
        QVERIFY(m.isRecording());
        QCOMPARE(m.archive().loadLivePcm16(), std::optional(pcmOf(32000) + pcmOf(32000)));
    }

    // A live file that cannot be written is reported once; the recording goes on.
    void liveSaveFailureWarnsOnce() {
        ModelRig rig;
        rig.stallBackend();
        AppModel& m = rig.start();
        rig.tapToStart();
        rig.wait(3s);  // the first save makes the live file this dictation's
        QVERIFY(rig.liveFileExists());
        QVERIFY(!m.lastError());
        const QString live = rig.audioDir() + QStringLiteral("/") + AudioArchive::liveFileName();
        QFile::remove(live);
        QVERIFY(QDir().mkpath(live));
        rig.mic.speak(pcmOf(32000));  // something new to save
        QVERIFY(rig.mic.waitUntilPlayed());
        rig.wait(3s);  // the next save fails
        QVERIFY(m.isRecording());
        QCOMPARE(m.lastError(),
                 QStringLiteral("本机没把录音存下来。这段仍在内存里，建议现在就结束听写。"));
        QVERIFY(rig.hud().isToastVisible());
        rig.wait(9s);
        QVERIFY(!rig.hud().isToastVisible());
        rig.wait(60s);                         // another save and another cut
        QVERIFY(!rig.hud().isToastVisible());  // no second warning
        QVERIFY(m.isRecording());
    }

    void unverifiedActions() {
        ModelRig rig;
        AppModel& m = rig.start();
        m.confirmUnverifiedSuccess();  // nothing pending: only clears
        QVERIFY(!m.pendingManualCopy());
        m.copyUnverified();
        QVERIFY(rig.pasteboard.text.isEmpty());
        QCOMPARE(rig.injector->pasteboardWrites(), 0);
    }
};

QTEST_MAIN(TestAppModelSession)
#include "TestAppModelSession.moc"
