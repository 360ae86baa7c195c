// Every operation that can fail, and where its text lands: the overlay's toast (the one place a
// user sees with the dashboard hidden), the model's status line and its error. The model is real
// over real stores, virtual time and a loopback backend; each row is one failed operation. Also
// renders each toast a failed dictation can show into the build's screens/.

#include <QFile>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTest>

#include <functional>

#include "HistoryRig.h"
#include "Screens.h"
#include "app/dictation/DictationGate.h"
#include "platform/fake/FakeCompositor.h"
#include "platform/fake/VirtualScheduler.h"
#include "store/AtomicFile.h"
#include "stt/CloudSttError.h"

using namespace orvel;
using namespace orvel::test;

namespace {

// Stands in the status column for operations that must not touch the status line; failure() then
// expects the text it read just before the operation.
const QString kUnchanged = QStringLiteral("(as before)");

// A loopback address nothing listens on: a request there is refused at once.
QUrl closedPort() {
    // Listening without naming a port lets the system pick a free one. Closing the probe frees it
    // again, so the returned address is valid but has no listener. An empty URL means that even
    // the probe could not listen.
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost)) return {};
    const quint16 port = probe.serverPort();
    probe.close();
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port));
}

// The message goes into the JSON unescaped, so it must hold no quotes or backslashes.
QByteArray errorReply(const char* message) {
    return QByteArray(R"({"error":{"message":")") + message + R"("}})";
}

// One row's operation in two halves, split around rig.start(): whatever the model must find when
// it starts belongs in before, whatever needs the running model or its database belongs in run. An
// empty before is skipped, an empty run fails the row.
struct Case {
    // Prepares the rig before the model starts.
    std::function<void(HistoryRig&)> before;
    // Runs the operation on the started model and waits until it has ended.
    std::function<void(HistoryRig&, AppModel&)> run;
};

// Not listening is not enough, as recognition goes on after the recording ends. The dictation
// counts as over only once the status line no longer begins with 正在, the wording of work in
// progress; checking the texts earlier would catch a passing one.
bool idleAfterDictation(HistoryRig& rig) {
    return rig.settle([&] {
        return !rig.model->isListening() && !rig.model->status().startsWith(QStringLiteral("正在"));
    });
}

// The operations, by row name.
QMap<QString, Case> cases() {
    // The keys must equal the row names in failure_data() letter for letter. A name missing here
    // yields an empty Case, which failure() reports instead of passing over it.
    QMap<QString, Case> c;
    c[QStringLiteral("silent dictation")] = {[](HistoryRig& rig) { rig.willHear(""); },
                                             [](HistoryRig& rig, AppModel&) {
                                                 rig.dictate();
                                                 QVERIFY(idleAfterDictation(rig));
                                             }};
    c[QStringLiteral("too-short recording")] = {
        [](HistoryRig& rig) {
            rig.mic.play({16000, 1, MicrophoneFormat::Sample::int16}, pcmOf(2560));
        },
        [](HistoryRig& rig, AppModel&) {
            rig.dictate();
            QVERIFY(idleAfterDictation(rig));
        }};
    c[QStringLiteral("recognition unavailable after the retry")] = {
        [](HistoryRig& rig) {
            // Set as the default reply, not queued once, because the retry has to fail as well.
            rig.cloud.server.setDefaultReply({500, errorReply("engine down")});
        },
        [](HistoryRig& rig, AppModel&) {
            rig.dictate();
            QVERIFY(idleAfterDictation(rig));
            // The first attempt and exactly one retry.
            QCOMPARE(rig.cloud.server.requests().size(), 2);
        }};
    c[QStringLiteral("recognition refused")] = {
        [](HistoryRig& rig) {
            // A 400 leads to other wording than the 500 above: the request was refused, so the
            // texts do not call the service temporarily unavailable.
            rig.cloud.server.setDefaultReply({400, errorReply("bad audio")});
        },
        [](HistoryRig& rig, AppModel&) {
            rig.dictate();
            QVERIFY(idleAfterDictation(rig));
        }};
    c[QStringLiteral("no network")] = {[](HistoryRig& rig) {
                                           // Only the base address changes in this copy of the
                                           // rig's services. It has to be in place before the
                                           // model starts.
                                           CloudServices services = rig.cloud.services();
                                           services.base = closedPort();
                                           rig.hosted = services;
                                       },
                                       [](HistoryRig& rig, AppModel&) {
                                           rig.dictate();
                                           QVERIFY(idleAfterDictation(rig));
                                       }};
    c[QStringLiteral("disk full while recording")] = {
        [](HistoryRig& rig) { rig.stallBackend(); },
        [](HistoryRig& rig, AppModel& m) {
            // The disk is full from the start: the first save of the live file fails.
            AtomicFile::setFaultHook([](AtomicFile::Step step, const QString&) {
                // Only the write step fails, for whichever file is being saved; the other steps
                // report 0 and go on as usual.
                return step == AtomicFile::Step::write ? ENOSPC : 0;
            });
            rig.tapToStart();
            rig.wait(std::chrono::seconds(3));
            // The hook is shared by the whole process, so it goes as soon as the failure has
            // happened, before anything else is saved.
            AtomicFile::setFaultHook({});
            // A failed save must not end the dictation: the audio is still in memory, and the user
            // is told to finish now.
            QVERIFY(m.isRecording());
        }};
    c[QStringLiteral("microphone will not open")] = {
        [](HistoryRig& rig) {
            rig.mic.failNextStart({MicrophoneError::Kind::openFailed, QStringLiteral("设备忙")});
        },
        [](HistoryRig& rig, AppModel& m) {
            // The key stays down until the error has arrived, so the failure has to end the
            // listening by itself, not the release.
            rig.alt(true);
            QVERIFY(rig.settle([&] { return m.lastError() && !m.isListening(); }));
            rig.alt(false);
        }};
    c[QStringLiteral("microphone does not answer")] = {
        [](HistoryRig& rig) { rig.mic.holdStarts(); },
        [](HistoryRig& rig, AppModel& m) {
            rig.alt(true);
            // The press came back while the audio server keeps the device waiting.
            QVERIFY(rig.mic.waitUntilStartHeld());
            // The press already counts as listening although no device has opened yet; the next
            // line waits for the model to give up with an error while the key is still down.
            QVERIFY(m.isListening());
            QVERIFY(rig.settle([&] { return m.lastError() && !m.isListening(); }));
            rig.alt(false);
            // The device that opens after all is closed again.
            rig.mic.releaseStarts();
            // The count of starts matters: before the late device opens, nothing is running
            // either, and that must not pass for a device closed again. The macro polls for up to
            // ten seconds of real time.
            QTRY_VERIFY_WITH_TIMEOUT(rig.mic.starts() == 1 && !rig.mic.isRunning(), 10000);
        }};
    c[QStringLiteral("dictation not stored")] = {
        [](HistoryRig& rig) { rig.willHear("存不下的话"); },
        [](HistoryRig& rig, AppModel& m) {
            // The trigger makes the database refuse each new dictation. It is set here and not in
            // before because it goes through the started model's own database.
            QVERIFY(
                m.corpus().database()->exec("CREATE TRIGGER refuse BEFORE INSERT ON dictations "
                                            "BEGIN SELECT RAISE(ABORT, 'refused'); END;"));
            rig.dictate();
            QVERIFY(idleAfterDictation(rig));
            // Text that could not be stored must not be typed either, which is what the toast and
            // the error tell the user.
            QVERIFY(rig.synth.typed().isEmpty());
        }};
    c[QStringLiteral("playing a cleared recording")] = {
        {}, [](HistoryRig& rig, AppModel& m) {
            const Dictation row = rig.addRow(QStringLiteral("放不出来"), 2);
            // The row stays in the history while its audio file goes, the state a cleared
            // recording leaves behind.
            QVERIFY(QFile::remove(rig.filePath(row)));
            m.historyOperations().togglePlayback(row);
        }};
    c[QStringLiteral("failed re-transcription")] = {
        {}, [](HistoryRig& rig, AppModel& m) {
            const Dictation row = rig.addRow(QStringLiteral("原来的"), 2);
            // One queued failure is enough, unlike in the dictation row above: the expected status
            // carries the error of this very reply.
            rig.cloud.server.enqueue({500, errorReply("engine down")});
            m.historyReprocessing().retranscribe(row);
            // The id is set while a re-transcription runs and empty once it has ended, whether it
            // failed or succeeded, so the same wait serves both rows.
            QVERIFY(rig.settle([&] { return !m.historyReprocessing().retranscribingId(); }));
        }};
    c[QStringLiteral("re-transcription replaces the clipboard")] = {
        {}, [](HistoryRig& rig, AppModel& m) {
            // The clipboard is expected to hold exactly the words the backend returns, so the
            // output mode is fixed instead of left to a default.
            m.setOutputMode(OutputMode::raw);
            const Dictation row = rig.addRow(QStringLiteral("原来的"), 2);
            rig.willHear("重新听到的话");
            m.historyReprocessing().retranscribe(row);
            QVERIFY(rig.settle([&] { return !m.historyReprocessing().retranscribingId(); }));
        }};
    c[QStringLiteral("correction not written")] = {
        {}, [](HistoryRig& rig, AppModel& m) {
            const Dictation row = rig.addRow(QStringLiteral("明天去背景开会"));
            // Only the reviews table refuses rows, so the dictation added above is stored and the
            // correction alone fails.
            QVERIFY(m.corpus().database()->exec(
                "CREATE TRIGGER refuse BEFORE INSERT ON dictation_reviews "
                "BEGIN SELECT RAISE(ABORT, 'refused'); END;"));
            m.beginCorrection(row);
            QVERIFY(m.correctionDraft());
            m.corrections().save(*m.correctionDraft(), QStringLiteral("明天去北京开会"), {}, {});
        }};
    c[QStringLiteral("refused alias")] = {
        {}, [](HistoryRig&, AppModel& m) {
            // An alias equal to its own word is refused. The call returns false, and the reason
            // appears in the status line, not as an error.
            QVERIFY(!m.dictionary().addManualAlias(QStringLiteral("一样"), QStringLiteral("一样")));
        }};
    c[QStringLiteral("failed relaunch")] = {
        [](HistoryRig& rig) {
            // The relauncher passes this text on as its failure; the row expects the same
            // sentence, unchanged, as the model's error.
            rig.relauncher.failure =
                QStringLiteral("没能重新启动 orvel，Orvel 继续运行。请退出后手动打开它。");
        },
        [](HistoryRig& rig, AppModel& m) {
            m.relaunchToRefreshPermissions();
            QCOMPARE(rig.relauncher.relaunches, 1);
        }};
    return c;
}

}  // namespace

class TestFailureOutcomes : public QObject {
    Q_OBJECT

  private slots:
    // toast: the overlay's text ("" for none); status: the status line (kUnchanged: the
    // operation leaves it); lastError: the model's error ("" for none); clipboard: what the
    // clipboard holds afterwards ("" for untouched).
    void failure_data() {
        QTest::addColumn<QString>("toast");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("lastError");
        QTest::addColumn<QString>("clipboard");
        // A failed dictation's status stays until the next dictation or until dismissed.
        QTest::addColumn<bool>("kept");
        const QString none;
        // Hearing nothing is kept as a failure in the status line but sets no error, unlike the
        // other failed dictations below.
        QTest::newRow("silent dictation") << "没有听清，语音已存进历史"
                                          << "没有听清 · 语音已存进历史" << none << none << true;
        QTest::newRow("too-short recording") << "录音太短，再说长一点"
                                             << "失败"
                                             << "录音太短，再说长一点" << none << true;
        // The toast and the status line name only the kind of failure; the service's code and
        // message go to the error.
        QTest::newRow("recognition unavailable after the retry")
            << "识别服务暂时不可用，语音已存进历史"
            << "识别服务暂时不可用 · 语音已存进历史"
            << "Grok STT 500：engine down" << none << true;
        QTest::newRow("recognition refused") << "识别没成功，语音已存进历史"
                                             << "失败 · 语音已存进历史"
                                             << "Grok STT 400：bad audio" << none << true;
        QTest::newRow("no network")
            << "网络不通，语音已存进历史"
            << "网络不通 · 语音已存进历史"
            << CloudSttError::url(UrlErrorCode::cannotConnectToHost).errorDescription() << none
            << true;
        // The dictation is still running, so the status line keeps showing it and the row is not a
        // kept failure, although a toast and an error appear.
        QTest::newRow("disk full while recording")
            << "存不下录音了，磁盘可能满了"
            << "正在听 · 在线"
            << "本机存不下录音了（磁盘可能满了）。这段仍在内存里，建议现在就结束听写。" << none
            << false;
        QTest::newRow("microphone will not open") << "设备忙"
                                                  << "设备忙"
                                                  << "设备忙" << none << true;
        QTest::newRow("microphone does not answer")
            << MicCapture::notAnsweringMessage() << MicCapture::notAnsweringMessage()
            << MicCapture::notAnsweringMessage() << none << true;
        QTest::newRow("dictation not stored")
            << "本机存档失败，未输入"
            << "本机存档失败 · 未输入"
            << "本机存档失败。为了不丢话，本次没有输入；录音会在下次启动时恢复。" << none << true;
        QTest::newRow("playing a cleared recording")
            << none << "录音已清理，无法播放" << none << none << false;
        QTest::newRow("failed re-transcription")
            << none << "重新转写失败：Grok STT 500：engine down" << none << none << false;
        // The one row whose operation succeeds: it replaces what the user had on the clipboard, so
        // the status line has to say so.
        QTest::newRow("re-transcription replaces the clipboard")
            << none << "已重新转写并复制" << none << "重新听到的话" << false;
        QTest::newRow("correction not written")
            << none << kUnchanged << "纠正没能写到本机" << none << false;
        QTest::newRow("refused alias")
            << none << "别名没加成，检查是不是空的或两边一样" << none << none << false;
        QTest::newRow("failed relaunch")
            << none << kUnchanged << "没能重新启动 orvel，Orvel 继续运行。请退出后手动打开它。"
            << none << false;
    }
    void failure() {
        QFETCH(QString, toast);
        QFETCH(QString, status);
        QFETCH(QString, lastError);
        QFETCH(QString, clipboard);
        QFETCH(bool, kept);
        // The row's name is the key into the operations; the next line catches a row without one.
        const Case operation = cases().value(QString::fromLatin1(QTest::currentDataTag()));
        QVERIFY(operation.run);
        HistoryRig rig;
        // Runs on each way out, early returns of failed checks included. Declared after the rig,
        // it is destroyed first, so the rig is taken down with saving back to normal.
        const auto unhook = qScopeGuard([] { AtomicFile::setFaultHook({}); });
        if (operation.before) operation.before(rig);
        AppModel& m = rig.start();
        // Read after the start and before the operation, since starting may set the status line
        // too.
        const QString before = m.status();
        operation.run(rig, m);
        // A failed QVERIFY inside the operation returns only from its lambda. Without this check
        // the test would go on and add misleading mismatches.
        if (QTest::currentTestFailed()) return;

        QCOMPARE(rig.toastText(), toast);
        QCOMPARE(m.status(), status == kUnchanged ? before : status);
        QCOMPARE(m.lastError().value_or(QString()), lastError);
        QCOMPARE(rig.pasteboard.text, clipboard);
        QCOMPARE(m.statusIsFailure(), kept);
        if (!toast.isEmpty()) {
            // The whole line shows, nothing cut.
            auto* label =
                rig.hud().toastPanel()->findChild<QLabel*>(QStringLiteral("hudToastText"));
            QVERIFY(label->fontMetrics().horizontalAdvance(toast) <= label->width());
            // A short toast: gone on its own, while the status line stays for the dashboard.
            rig.wait(std::chrono::seconds(9));
            QCOMPARE(rig.toastText(), QString());
            // Comparing with the column directly works because no row that has a toast uses
            // kUnchanged.
            QCOMPARE(m.status(), status);
        }
    }

    // Every line a failed dictation can leave on the overlay shows whole, and the overlay is
    // drawn the same on a light desktop as on a dark one; rendered into screens/.
    void failureToastsShowWhole_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("render");
        using namespace DictationGate;
        const SttFailure offline = CloudSttError::url(UrlErrorCode::notConnectedToInternet);
        const SttFailure timeout = CloudSttError::connectTimeout();
        const SttFailure unavailable = CloudSttError::http(503, {});
        const SttFailure refused = CloudSttError::http(400, {});
        // The name serves both as the row's tag and as part of the picture's file name, so it must
        // be unique, or one picture would overwrite another. Without an action the toast has no
        // button.
        const auto row = [](const char* name, const QString& text, const QString& action = {}) {
            QTest::newRow(name) << text << action
                                << QStringLiteral("overlay-toast-failed-%1.png").arg(name);
        };
        row("silent", QStringLiteral("没有听清"));
        row("silent-saved", toastLineOf(QStringLiteral("没有听清 · 语音已存进历史")));
        row("too-short", sessionFailureToastLine(CloudSttError::shortAudio(), false));
        row("offline", cloudToastLine(offline, false));
        // The last argument tells whether the recording was kept: false gives the bare reason,
        // true adds that it is in the history, as the -saved names show.
        row("offline-saved", cloudToastLine(offline, true));
        row("timeout-saved", cloudToastLine(timeout, true));
        row("unavailable-saved", cloudToastLine(unavailable, true));
        row("recognition-saved", sessionFailureToastLine(refused, true));
        // Rows with an action are the tight ones: the text has to fit beside the button.
        row("fallback-offer", QStringLiteral("云端不通，语音已存进历史"),
            QStringLiteral("本机转写"));
        row("no-local-engine", QStringLiteral("这台系统不能本机转写，语音已存进历史"));
        row("no-local-language", QStringLiteral("识别没成功。本机没有听写语言，可到系统设置下载"));
        row("local-failed", QStringLiteral("本机转写失败"));
        row("not-kept-short", QStringLiteral("录音太短，没存下"));
        row("not-kept", QStringLiteral("录音没存下"));
        row("disk-full", QStringLiteral("存不下录音了，磁盘可能满了"));
        row("archive-failed", toastLineOf(QStringLiteral("本机存档失败 · 未输入")));
        row("secure-input", QStringLiteral("密码框不能听写。"));
        row("undo-failed", QStringLiteral("撤销失败"));
        row("unreadable-recording", QStringLiteral("录音读不回来"));
        row("copied-instead", QStringLiteral("已复制。请点回输入框后按 Ctrl+V"));
        row("not-typed", QStringLiteral("没有输入，也没有复制。文字在历史里。"));
        row("partly-typed", QStringLiteral("只输入了一部分"), QStringLiteral("复制其余"));
    }
    void failureToastsShowWhole() {
        QFETCH(QString, text);
        QFETCH(QString, action);
        QFETCH(QString, render);
        VirtualScheduler scheduler;
        FakeCompositor compositor{true};
        HUDController hud{scheduler, compositor};
        // The desktop's shade outlives the test, so it is set back to light even when a check
        // fails halfway.
        const auto restore = qScopeGuard([] { setDesktopDark(false); });
        // Indexed by the loop's bool: 0 holds the light desktop's picture, 1 the dark one's.
        QImage drawn[2];
        for (const bool dark : {false, true}) {
            setDesktopDark(dark);
            hud.showToast(text, action, {}, false, 4.0, {}, {});
            OverlayPanel* panel = hud.toastPanel();
            auto* label = panel->findChild<QLabel*>(QStringLiteral("hudToastText"));
            // The label has to hold the complete text before its width says anything; a shortened
            // text would fit as well.
            QCOMPARE(label->text(), text);
            QVERIFY(label->fontMetrics().horizontalAdvance(text) <= label->width());
            if (!action.isEmpty()) {
                auto* pill = panel->findChild<QWidget*>(QStringLiteral("hudToastAction"));
                QVERIFY(label->geometry().right() < pill->geometry().left());
            }
            // One file is enough, as both pictures must turn out equal; the light one is only
            // grabbed for the comparison.
            drawn[dark] = dark ? saveScreen(panel, render) : panel->grab().toImage();
            // Two empty pictures would also be equal, so each has to show something first.
            QVERIFY(!isBlank(drawn[dark]));
        }
        QCOMPARE(drawn[0], drawn[1]);
    }
};

// The overlay is built of widgets, which need the full application object this macro creates.
QTEST_MAIN(TestFailureOutcomes)
#include "TestFailureOutcomes.moc"
