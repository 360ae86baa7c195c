// The recognition half of a dictation on virtual time: long dictations cut into segments and
// the keep-going prompt, the on-device fallback, the live file's background saves, and the
// chunked transcription of stored audio; the model is real over real stores and a loopback
// backend.

#include <QLabel>
#include <QTest>

#include "ModelRig.h"
#include "app/dictation/ChunkedTranscription.h"
#include "harness/LogCapture.h"
#include "ui/overlay/OverlayPanel.h"

using namespace orvel;
using namespace orvel::test;

namespace {

QString toastText(ModelRig& rig) {
    OverlayPanel* panel = rig.hud().toastPanel();
    return panel ? panel->findChild<QLabel*>(QStringLiteral("hudToastText"))->text() : QString();
}

// A click on the toast's action, where a user would click.
void clickToastAction(ModelRig& rig) {
    OverlayPanel* panel = rig.hud().toastPanel();
    auto* action = panel->findChild<QWidget*>(QStringLiteral("hudToastAction"));
    QVERIFY(action && action->isVisible());
    const QPoint at = action->mapTo(panel, action->rect().center());
    QTest::mousePress(panel->windowHandle(), Qt::LeftButton, {}, at);
    QTest::mouseRelease(panel->windowHandle(), Qt::LeftButton, {}, at);
}

// Lets a finished dictation run to its end (typed and verified) before the test ends.
void settleIdle(ModelRig& rig) {
    QVERIFY(rig.settle([&] {
        return !rig.model->isListening() && rig.hud().pill() == HUDController::Pill::hidden &&
               !rig.model->status().startsWith(QStringLiteral("正在"));
    }));
    rig.settle([] { return false; }, 40);
}

// The recogniser's answers the client has received.
int answers(const LogCapture& log) {
    int n = 0;
    for (const QString& line : log.lines())
        if (line.startsWith(QStringLiteral("[语] stt http elapsed="))) ++n;
    return n;
}

QByteArray wordsReply(const QByteArray& text, double start) {
    return R"({"text":")" + text + R"(","words":[{"text":")" + text.trimmed() + R"(","start":)" +
           QByteArray::number(start) + R"(,"end":)" + QByteArray::number(start + 0.5) + "}]}";
}

}  // namespace

class TestAppModelRecognition : public QObject {
    Q_OBJECT

  private slots:
    // Two segments cut at 55 and 110 s and the last piece: joined in index order with single
    // spaces, whichever upload answers first; each request carries only its own piece.
    void segmentsJoinInIndexOrder_data() {
        QTest::addColumn<bool>("firstHeld");
        QTest::addColumn<bool>("finalPiece");
        QTest::addColumn<QString>("expected");
        QTest::addRow("answers in order") << false << true << "one two three";
        QTest::addRow("second segment answers first") << true << true << "one two three";
        QTest::addRow("silence after the last cut") << true << false << "one two";
    }
    void segmentsJoinInIndexOrder() {
        QFETCH(bool, firstHeld);
        QFETCH(bool, finalPiece);
        QFETCH(QString, expected);
        ModelRig rig;
        // Raw: the requests counted are the segments' alone, no polish after them.
        rig.settings.setValue(QStringLiteral("outputMode"), QStringLiteral("raw"));
        LogCapture received;
        rig.cloud.server.enqueue({.body = sttReply("one"), .held = firstHeld});
        rig.willHear("  two\\n");
        rig.willHear("three");
        AppModel& m = rig.start();
        rig.tapToStart();
        rig.wait(55s);
        QVERIFY(rig.cloud.server.waitForRequests(1));
        rig.mic.speak(pcmOf(32000));
        QVERIFY(rig.mic.waitUntilPlayed());
        rig.wait(55s);
        QVERIFY(rig.cloud.server.waitForRequests(2));
        QCOMPARE(m.segmentIndex(), 2);
        if (finalPiece) {
            rig.mic.speak(pcmOf(32000));
            QVERIFY(rig.mic.waitUntilPlayed());
        }
        m.finish();
        QCOMPARE(m.hudText(), QStringLiteral("正在转写…"));
        if (firstHeld) {
            // The later pieces' answers are in before the first segment's.
            const int later = finalPiece ? 2 : 1;
            QVERIFY(rig.settle([&] { return answers(received) == later; }));
            QVERIFY(rig.cloud.server.release());
        }
        QVERIFY(rig.settle([&] { return rig.synth.typed() == expected; }));
        QCOMPARE(rig.synth.typed(), expected);
        const auto requests = rig.cloud.server.requests();
        QCOMPARE(requests.size(), finalPiece ? 3 : 2);
        for (const auto& request : requests) {
            QVERIFY(request.body.contains(pcmOf(32000)));
            QVERIFY(request.body.size() < 32000 + 1000);
        }
        const QList<Dictation> rows = rig.rows();
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0].text, expected);
        QCOMPARE(m.archive().loadPcm16(rows[0].audioFile.value())->size(),
                 finalPiece ? 96000 : 64000);
        settleIdle(rig);
    }

    // A dictation whose segment upload hangs ends with the converting watchdog and keeps its
    // audio; the segment's late answer never joins the next dictation's text.
    void lateSegmentNeverJoinsTheNextDictation() {
        ModelRig rig;
        LogCapture received;
        rig.willHear("late", true);
        rig.willHear("first");
        rig.willHear("second");
        AppModel& m = rig.start();
        rig.tapToStart();
        rig.wait(55s);
        QVERIFY(rig.cloud.server.waitForRequests(1));
        rig.mic.speak(pcmOf(32000));
        QVERIFY(rig.mic.waitUntilPlayed());
        m.finish();
        QVERIFY(rig.cloud.server.waitForRequests(2));
        // The last piece is back; the join waits for the segment.
        QVERIFY(rig.settle([&] { return answers(received) == 1; }));
        rig.wait(31s);  // the watchdog
        QVERIFY(!m.isListening());
        QCOMPARE(rig.rows().size(), 1);
        QVERIFY(rig.rows()[0].isFailed());
        QCOMPARE(m.archive().loadPcm16(rig.rows()[0].audioFile.value())->size(), 64000);

        rig.tapToStart();                     // the next dictation
        QVERIFY(rig.cloud.server.release());  // the late segment answers meanwhile
        QVERIFY(rig.settle([&] { return answers(received) == 2; }));
        m.finish();
        QVERIFY(rig.settle([&] { return rig.rows().size() == 2; }));
        QCOMPARE(rig.rows()[0].text, QStringLiteral("second"));
        settleIdle(rig);
        QCOMPARE(rig.rows().size(), 2);  // the first result was dropped, not stored late
    }

    // A short dictation cuts nothing; 0.1 s of audio or less takes an index but is not sent.
    void shortSegmentsAreNotSent() {
        ModelRig rig;
        rig.willHear("only this");
        AppModel& m = rig.start();
        rig.tapToStart();
        rig.wait(50s);
        QCOMPARE(m.segmentIndex(), 0);
        rig.wait(6s);  // the cut at 55 s took the whole second of speech
        QVERIFY(rig.cloud.server.waitForRequests(1));
        rig.mic.speak(pcmOf(3200));
        QVERIFY(rig.mic.waitUntilPlayed());
        rig.wait(55s);
        QCOMPARE(m.segmentIndex(), 2);
        rig.settle([&] { return false; }, 40);
        QCOMPARE(rig.cloud.server.requests().size(), 1);
    }

    // Every 300 s of recording the user is asked; no answer within 15 s finishes the
    // dictation, "继续" asks again 5 minutes later.
    void keepGoingPrompt_data() {
        QTest::addColumn<bool>("answer");
        QTest::addRow("no answer finishes") << false;
        QTest::addRow("continue asks again at 10 minutes") << true;
    }
    void keepGoingPrompt() {
        QFETCH(bool, answer);
        ModelRig rig;
        rig.cloud.server.setDefaultReply({200, sttReply("long")});
        AppModel& m = rig.start();
        rig.tapToStart();
        rig.wait(329s);
        QVERIFY(!rig.hud().isToastVisible());
        rig.wait(1s);  // the sixth cut, at 330 s
        QVERIFY(rig.hud().isToastVisible());
        QCOMPARE(toastText(rig), QStringLiteral("已经说了 5 分钟，还要继续吗"));
        if (!answer) {
            rig.wait(14s);
            QVERIFY(m.isRecording());
            rig.wait(1s);
            QVERIFY(m.isFinishing());
            QVERIFY(!rig.hud().isToastVisible());
            settleIdle(rig);
            return;
        }
        clickToastAction(rig);
        QCOMPARE(m.longRunExtensions(), 1);
        rig.wait(16s);
        QVERIFY(m.isRecording());  // the pending timeout was dropped
        rig.wait(258s);            // the tenth cut
        QVERIFY(!rig.hud().isToastVisible());
        rig.wait(1s);  // the eleventh cut: 11 × 55 s reach 10 minutes
        QCOMPARE(m.segmentIndex(), 11);
        QVERIFY(rig.hud().isToastVisible());
        QCOMPARE(toastText(rig), QStringLiteral("已经说了 10 分钟，还要继续吗"));
        m.finish();  // the key released while the prompt is up: its timeout does nothing
        rig.wait(15s);
        QVERIFY(m.isFinishing() || !m.isListening());
        settleIdle(rig);
    }

    // Ten extensions at most: the eleventh time the limit is reached the dictation finishes
    // without a prompt.
    void extensionsAreCapped() {
        ModelRig rig;
        rig.cloud.server.setDefaultReply({200, sttReply("long")});
        AppModel& m = rig.start();
        rig.tapToStart();
        for (int extension = 0; extension < 10; ++extension) {
            for (int i = 0; i < 12 && !rig.hud().isToastVisible(); ++i) rig.wait(55s);
            QCOMPARE(toastText(rig),
                     QStringLiteral("已经说了 %1 分钟，还要继续吗").arg((extension + 1) * 5));
            clickToastAction(rig);
        }
        QCOMPARE(m.longRunExtensions(), 10);
        for (int i = 0; i < 12 && m.isRecording(); ++i) {
            rig.wait(55s);
            QVERIFY(!rig.hud().isToastVisible());
        }
        QVERIFY(m.isFinishing());
        QCOMPARE(m.segmentIndex(), 60);
        settleIdle(rig);
    }

    // The offered recording recognised on this computer: the failed row becomes the dictation;
    // a file gone meanwhile or a failing engine leaves the failed row as it was.
    void localFallback_data() {
        QTest::addColumn<QString>("kind");
        QTest::addRow("recognised") << "recognised";
        QTest::addRow("file gone") << "gone";
        QTest::addRow("engine fails") << "fails";
    }
    void localFallback() {
        QFETCH(QString, kind);
        ModelRig rig;
        rig.onDevice.setAvailable(true);
        rig.onDevice.setScript({{QStringLiteral("hello there"), true}});
        if (kind == QLatin1String("fails"))
            rig.onDevice.failPrepare(OrvelError::stt(QStringLiteral("本机模型读不出来")));
        rig.cloud.server.setDefaultReply({503, "{}"});
        AppModel& m = rig.start();
        rig.dictate();
        QVERIFY(rig.settle([&] { return m.pendingLocalFallbackFile().has_value(); }));
        const QString file = *m.pendingLocalFallbackFile();
        const qint64 id = rig.rows().value(0).id;
        QCOMPARE(toastText(rig), QStringLiteral("云端不通，语音已存进历史"));
        if (kind == QLatin1String("gone")) QFile::remove(rig.audioDir() + u'/' + file);
        clickToastAction(rig);
        QVERIFY(!m.pendingLocalFallbackFile());
        if (kind == QLatin1String("gone")) {
            QCOMPARE(m.status(), QStringLiteral("录音读不回来"));
            QCOMPARE(rig.onDevice.received().prepares, 0);
        } else if (kind == QLatin1String("fails")) {
            QVERIFY(rig.settle([&] { return m.status() == QStringLiteral("本机转写失败"); }));
            QCOMPARE(m.lastError(), QStringLiteral("本机模型读不出来"));
        } else {
            QVERIFY(rig.settle([&] { return rig.synth.typed() == QStringLiteral("hello there"); }));
            QCOMPARE(rig.onDevice.received().buffers.size(), size_t(4));  // 16000 samples
        }
        const QList<Dictation> rows = rig.rows();
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0].id, id);
        QCOMPARE(rows[0].audioFile, std::optional(file));
        QCOMPARE(rows[0].isFailed(), kind != QLatin1String("recognised"));
        if (kind == QLatin1String("recognised")) {
            QCOMPARE(rows[0].text, QStringLiteral("hello there"));
            QCOMPARE(rows[0].engine, QStringLiteral("apple"));
        }
        settleIdle(rig);
    }

    // Secure input turned on while recording drops the recogniser: nothing is uploaded, the
    // dictation ends as cancelled.
    void secureInputMidRecordingUploadsNothing() {
        ModelRig rig;
        rig.cloud.server.setDefaultReply({200, sttReply("never sent")});
        AppModel& m = rig.start();
        rig.tapToStart();
        rig.wait(5s);
        rig.secure.setEnabled(true);
        rig.mic.speak(pcmOf(3200));
        QVERIFY(rig.mic.waitUntilPlayed());
        QVERIFY(rig.settle([&] { return !m.isListening(); }));
        rig.settle([] { return false; }, 40);
        QVERIFY(rig.cloud.server.requests().isEmpty());
        QCOMPARE(m.status(), QStringLiteral("已取消"));
        QVERIFY(rig.rows().isEmpty());
    }

    // The undo of a cancelled dictation whose upload fails in a recoverable way is recognised
    // on this computer and stored with its audio.
    void undoFallsBackToTheDevice() {
        ModelRig rig;
        rig.onDevice.setAvailable(true);
        rig.onDevice.setScript({{QStringLiteral("restored words"), true}});
        rig.cloud.server.setDefaultReply({503, "{}"});
        AppModel& m = rig.start();
        rig.tapToStart();
        rig.wait(1s);
        rig.escape();  // cancel
        QVERIFY(m.cancelToastVisible());
        rig.escape();  // undo
        QVERIFY(rig.settle([&] { return rig.synth.typed() == QStringLiteral("restored words"); }));
        QCOMPARE(rig.cloud.server.requests().size(), 1);
        const QList<Dictation> rows = rig.rows();
        QCOMPARE(rows.size(), 1);
        QVERIFY(!rows[0].isFailed());
        QCOMPARE(rows[0].engine, QStringLiteral("apple"));
        QCOMPARE(m.archive().loadPcm16(rows[0].audioFile.value()), pcmOf(32000));
        settleIdle(rig);
    }

    // A background save still under way when the dictation gives its live file up (cancelled,
    // or stored with its row) never brings the file back: the next start finds no live file
    // and writes no failed row of its own.
    void backgroundSaveNeverRecreatesTheLiveFile_data() {
        QTest::addColumn<bool>("cancelled");
        QTest::addRow("cancelled") << true;
        QTest::addRow("stored") << false;
    }
    void backgroundSaveNeverRecreatesTheLiveFile() {
        QFETCH(bool, cancelled);
        ModelRig rig;
        rig.willHear("stored words");
        AppModel& m = rig.start();
        rig.tapToStart();
        rig.wait(59s);
        rig.scheduler.holdOffMain = true;
        rig.wait(2s);  // the minute's save is under way
        QCOMPARE(rig.scheduler.heldOffMain.size(), size_t(1));
        if (cancelled) {
            rig.escape();
            rig.wait(9s);  // the undo is gone
            QVERIFY(!m.cancelToastVisible());
        } else {
            m.finish();
            QVERIFY(rig.settle([&] { return rig.rows().size() == 1; }));
        }
        QVERIFY(!rig.liveFileExists());
        rig.scheduler.releaseOffMain();
        QVERIFY(rig.settle([&] { return !m.isListening(); }));
        rig.settle([&] { return false; }, 40);
        if (!cancelled) QCOMPARE(rig.synth.typed(), QStringLiteral("stored words"));
        QVERIFY(!rig.liveFileExists());
        const int rows = rig.rows().size();
        QCOMPARE(rows, cancelled ? 0 : 1);

        rig.alt(true);  // the next dictation
        rig.wait(100ms);
        rig.alt(false);
        QVERIFY(m.isRecording());
        QCOMPARE(rig.rows().size(), rows);
    }

    // Stored audio of any length in 55 s chunks, one request each, in order.
    void chunkedTranscription_data() {
        QTest::addColumn<int>("bytes");
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<int>("requests");
        QTest::addColumn<QString>("expected");  // empty: fails with shortAudio
        QTest::addRow("110 s is two chunks")
            << 3'520'000 << QStringList{"one", "two"} << 2 << "one two";
        QTest::addRow("a blank chunk adds nothing")
            << 5'000'000 << QStringList{"one", "  ", "three"} << 3 << "one three";
        QTest::addRow("110.05 s: the third chunk is too short")
            << 3'521'600 << QStringList{"one", "two"} << 2 << "";
        QTest::addRow("empty audio") << 0 << QStringList{} << 0 << "";
    }
    void chunkedTranscription() {
        QFETCH(int, bytes);
        QFETCH(QStringList, texts);
        QFETCH(int, requests);
        QFETCH(QString, expected);
        CloudFixture cloud;
        for (int i = 0; i < texts.size(); ++i)
            cloud.server.enqueue({200, wordsReply(texts[i].toUtf8(), 1.0)});
        QList<QPair<int, int>> progress;
        const auto result = QCoro::waitFor(
            transcribeChunked(cloud.services(), pcmOf(bytes), {}, false, [&](int chunk, int count) {
                // Told before its own upload.
                QCOMPARE(cloud.server.requests().size(), chunk - 1);
                progress.append({chunk, count});
            }));
        QCOMPARE(cloud.server.requests().size(), requests);
        const int chunks = std::max(1, int((bytes + kChunkBytes - 1) / kChunkBytes));
        QCOMPARE(progress.size(), std::min(chunks, requests + 1));
        if (!progress.isEmpty()) QCOMPARE(progress.last().second, chunks);
        for (const auto& request : cloud.server.requests())
            QVERIFY(request.body.size() < kChunkBytes + 1000);
        if (expected.isEmpty()) {
            QVERIFY(!result);
            QCOMPARE(result.error(), SttFailure(CloudSttError::shortAudio()));
            return;
        }
        QCOMPARE(result->text, expected);
        const QList<WordTiming> words = result->words;
        QCOMPARE(words.size(), texts.size());
        for (int i = 0; i < words.size(); ++i) QCOMPARE(words[i].start, 1.0 + 55.0 * i);
    }
};

QTEST_MAIN(TestAppModelRecognition)
#include "TestAppModelRecognition.moc"
