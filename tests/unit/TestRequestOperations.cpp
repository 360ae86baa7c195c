// Requests to the maker on a real model: the request recorder on its own microphone, the
// sheet's phases on virtual time, storing before delivering, the launch-time retry, and the
// list's resend and copy, against a loopback recogniser and report inbox.

#include <QMetaProperty>
#include <QSignalSpy>
#include <QTest>

#include "RequestRig.h"
#include "app/requests/ProblemReports.h"
#include "harness/LogCapture.h"
#include "store/FeedbackStore.h"

using namespace orvel;
using namespace orvel::test;
using Phase = AppModel::RequestPhase;

namespace {

// The promise of a retry at the next launch is what launchRetriesNewestFive exercises, and the
// resend from the list is covered by resendOneAtATime.
constexpr auto kNotDelivered =
    "没送出去，已存在本机。下次启动会自动重投，也可以在列表里点「重发」。";

}  // namespace

// Each test builds its own RequestRig and scripts a server reply before the action that uses it.
// Two kinds of waiting are mixed: wait() and the scheduler move virtual time, while until() and
// untilPhase() wait for the loopback traffic. A reply scripted with a final true is held until
// release(), which keeps the state between request and answer open for checks.
class TestRequestOperations : public QObject {
    Q_OBJECT

  private slots:
    // idle → recording → transcribing → idle → submitting → sent → closed 0.7 s later, with
    // the request stored before it went out and listed as sent afterwards.
    void phaseTable() {
        RequestRig r;
        r.start();
        QList<Phase> phases;
        // Phases are collected from the change signal instead of being polled, so a phase that
        // lasts a moment, or is entered twice, still shows in the list compared at the end.
        connect(r.model.get(), &AppModel::requestPhaseChanged, r.model.get(),
                [&] { phases.append(r.m().requestPhase()); });
        r.m().openRequestSheet();
        QVERIFY(r.m().requestSheetOpen());

        // 32000 bytes are one second of audio, by the same rate at which shortRecording counts
        // 3200 bytes as 0.1 s.
        QVERIFY(r.record(32000));
        QCOMPARE(r.m().requestPhase(), Phase::recording);
        QCOMPARE(r.requestMic.starts(), 1);
        QCOMPARE(r.mic.starts(), 0);  // the dictation's microphone stays off
        r.willHear("please add a dark mode", true);
        r.ops().finishRecording();
        QCOMPARE(r.m().requestPhase(), Phase::transcribing);
        // The microphone stops as soon as the recording is finished, while the recogniser's answer
        // is still held back.
        QVERIFY(!r.requestMic.isRunning());
        QVERIFY(r.until([&] { return r.cloud.server.heldCount() == 1; }));
        QCOMPARE(r.uploadedPcmBytes(), qsizetype(32000));
        r.cloud.server.release();
        QVERIFY(r.untilPhase(Phase::idle));
        QCOMPARE(r.m().requestText(), QStringLiteral("please add a dark mode"));

        r.willDeliver("r-9", true);
        r.ops().submit();
        QCOMPARE(r.m().requestPhase(), Phase::submitting);
        QVERIFY(r.until([&] { return r.cloud.server.heldCount() == 1; }));
        r.cloud.server.release();
        QVERIFY(r.untilPhase(Phase::sent));
        QCOMPARE(r.reportTexts(), QStringList{QStringLiteral("please add a dark mode")});
        QVERIFY(r.m().requestSheetOpen());
        // 699 ms and then 1 ms more pin the closing delay to 700 ms from both sides: the sheet is
        // still open just before and gone exactly at it.
        r.wait(699ms);
        QCOMPARE(r.m().requestPhase(), Phase::sent);
        QVERIFY(r.m().requestSheetOpen());
        r.wait(1ms);
        QVERIFY(!r.m().requestSheetOpen());
        QCOMPARE(r.m().requestPhase(), Phase::idle);
        QCOMPARE(r.m().status(), QStringLiteral("需求已送到官方"));
        // Idle appears twice: after the transcript, when the text can still be edited before it is
        // submitted, and after the sheet has closed itself.
        QCOMPARE(phases, (QList<Phase>{Phase::recording, Phase::transcribing, Phase::idle,
                                       Phase::submitting, Phase::sent, Phase::idle}));

        QCOMPARE(r.m().myRequests().size(), 1);
        const UserRequest listed = r.m().myRequests().first();
        QVERIFY(listed.isSubmitted());
        QCOMPARE(listed.remoteId, QStringLiteral("r-9"));
        QCOMPARE(listed.text, QStringLiteral("please add a dark mode"));
        // The inbox's report of no dictation.
        const QJsonObject body = QJsonDocument::fromJson(r.reports().first().body).object();
        QCOMPARE(body.value(QStringLiteral("engine")).toString(), QStringLiteral("request"));
        QCOMPARE(body.value(QStringLiteral("note")).toString(), QStringLiteral("语音提需求"));
        // A request belongs to no dictation, so -1 takes the place of a report's id.
        QCOMPARE(body.value(QStringLiteral("local_id")).toInteger(), -1);
    }

    // A second press while submitting, and a text of blanks, send nothing more.
    void submitsOnce() {
        RequestRig r;
        r.start();
        r.m().openRequestSheet();
        // Blanks count as no text at all: the phase does not move and no row is written.
        r.ops().setText(QStringLiteral(" \n\t "));
        r.ops().submit();
        QCOMPARE(r.m().requestPhase(), Phase::idle);
        QVERIFY(r.stored().isEmpty());

        // The text is trimmed on submit, so "export to csv" is what reaches the inbox, without the
        // leading spaces and the line break.
        r.ops().setText(QStringLiteral("  export to csv\n"));
        r.willDeliver("r-1", true);
        r.ops().submit();
        // This press comes before the event loop has run, so the phase the first press set is what
        // has to stop it.
        r.ops().submit();
        QVERIFY(r.until([&] { return r.cloud.server.heldCount() == 1; }));
        r.cloud.server.release();
        QVERIFY(r.untilPhase(Phase::sent));
        // The wait covers the closing delay, so a second report or a second row would show in the
        // counts below.
        r.wait(700ms);
        QCOMPARE(r.reportTexts(), QStringList{QStringLiteral("export to csv")});
        QCOMPARE(r.stored().size(), 1);
    }

    // Seven undelivered requests: the launch retries the newest five, one after the other,
    // and lists them as sent; the two oldest wait.
    void launchRetriesNewestFive() {
        RequestRig r;
        {
            // The inner block destroys this store before the rig starts its own on the same
            // folder. Its rows are the leftovers of an earlier run.
            FeedbackStore store(r.root());
            for (int i = 1; i <= 7; ++i) store.addRequest(QStringLiteral("wish %1").arg(i));
        }
        // The reply has to be in place before start(), because the retry belongs to the launch. A
        // default reply answers however many requests come.
        r.cloud.server.setDefaultReply({.body = R"({"ok":true,"id":"r-x"})"});
        r.start();
        // The newest request is first in the list. The condition looks at that one alone, yet five
        // reports are compared straight after it, so the test relies on the list being refreshed
        // only once the whole round of retries is over.
        QVERIFY(r.until([&] {
            const QList<UserRequest>& list = r.m().myRequests();
            return !list.isEmpty() && list.first().isSubmitted();
        }));
        QCOMPARE(r.reportTexts(), (QStringList{"wish 7", "wish 6", "wish 5", "wish 4", "wish 3"}));
        QStringList unsent;
        for (const UserRequest& request : r.m().myRequests()) {
            if (!request.isSubmitted()) unsent.append(request.text);
        }
        QCOMPARE(unsent, (QStringList{"wish 2", "wish 1"}));
    }

    // Closing during a recording stops the microphone and drops the audio: nothing goes to
    // the recogniser, and the next opening starts empty.
    void closeDuringRecordingDropsAudio() {
        RequestRig r;
        r.start();
        r.m().openRequestSheet();
        // Closing leaves this text where it is and the next opening clears it; the test checks
        // both moments.
        r.ops().setText(QStringLiteral("kept until reopened"));
        QVERIFY(r.record(64000));
        r.ops().closeSheet();
        QVERIFY(!r.requestMic.isRunning());
        QCOMPARE(r.ops().recordedBytes(), qsizetype(0));
        QVERIFY(!r.m().requestSheetOpen());
        QCOMPARE(r.m().requestPhase(), Phase::idle);
        QCOMPARE(r.m().requestText(), QStringLiteral("kept until reopened"));
        // An upload would need the virtual clock or the event loop to get going, so both are given
        // a turn before the server's list is called empty.
        r.wait(1s);
        QCoreApplication::processEvents();
        QVERIFY(r.uploads().isEmpty());
        r.m().openRequestSheet();
        QCOMPARE(r.m().requestText(), QString());
        QCOMPARE(r.m().requestError(), std::nullopt);
    }

    // 0.1 s of audio or less is refused before the recogniser; more is transcribed.
    void shortRecording_data() {
        QTest::addColumn<int>("bytes");
        QTest::addColumn<bool>("refused");
        QTest::newRow("nothing") << 0 << true;
        // The limit itself is refused: 3200 bytes is 0.1 s and not enough, and the next row lies
        // just two bytes past it.
        QTest::newRow("0.1 s") << 3200 << true;
        QTest::newRow("just over") << 3202 << false;
    }
    void shortRecording() {
        QFETCH(int, bytes);
        QFETCH(bool, refused);
        RequestRig r;
        r.start();
        r.m().openRequestSheet();
        // A reply is ready even in the refused rows, so an upload made by mistake would be
        // answered and then found in uploads().
        r.willHear("short");
        QVERIFY(r.record(bytes));
        r.ops().finishRecording();
        if (refused) {
            // No waiting is needed: the refusal is decided within finishRecording(), and the phase
            // is already idle when it returns.
            QCOMPARE(r.m().requestPhase(), Phase::idle);
            QCOMPARE(r.m().requestError(), QStringLiteral("没录到声音，再试一次。"));
            r.wait(1s);
            QCoreApplication::processEvents();
            QVERIFY(r.uploads().isEmpty());
        } else {
            QCOMPARE(r.m().requestPhase(), Phase::transcribing);
            QVERIFY(r.untilPhase(Phase::idle));
            QCOMPARE(r.uploadedPcmBytes(), qsizetype(bytes));
            QCOMPARE(r.m().requestError(), std::nullopt);
        }
    }

    // Each transcript goes on a line of its own after what is there; a failure keeps the text.
    void transcriptsAppend() {
        RequestRig r;
        r.start();
        r.m().openRequestSheet();
        r.ops().setText(QStringLiteral("typed first"));
        // The doubled backslash leaves the escape \n in the reply's JSON, where it decodes to a
        // line break. The expected text shows that the spaces and this break are trimmed before
        // the transcript is appended.
        r.willHear("  spoken second \\n");
        QVERIFY(r.record(8000));
        r.ops().finishRecording();
        QVERIFY(r.untilPhase(Phase::idle));
        r.willHear("spoken third");
        QVERIFY(r.record(8000));
        r.ops().finishRecording();
        QVERIFY(r.untilPhase(Phase::idle));
        QCOMPARE(r.m().requestText(), QStringLiteral("typed first\nspoken second\nspoken third"));

        // A third recording meets a 400 answer. The phase returns to idle as after a success, so
        // the user can go on typing, and the earlier lines stay.
        r.cloud.server.enqueue({.status = 400, .body = R"({"error":"bad audio"})"});
        QVERIFY(r.record(8000));
        r.ops().finishRecording();
        QVERIFY(r.untilPhase(Phase::idle));
        // The beginning and the end of the message are compared, which leaves the reason between
        // them free.
        QVERIFY(r.m().requestError()->startsWith(QStringLiteral("转写失败：")));
        QVERIFY(r.m().requestError()->endsWith(QStringLiteral("，可以直接打字。")));
        QCOMPARE(r.m().requestText(), QStringLiteral("typed first\nspoken second\nspoken third"));
    }

    // A recording left running stops at ten minutes with its note, and what was recorded up
    // to the limit is transcribed.
    void recordingStopsAtLimit() {
        RequestRig r;
        r.start();
        // A default reply is needed because a recording this long goes up in more than one piece,
        // and each piece gets the answer "part".
        r.cloud.server.setDefaultReply({.body = sttReply("part")});
        r.m().openRequestSheet();
        // The speech runs 64000 bytes, or two seconds, past the limit, so there is something to
        // leave out.
        r.speak(RequestOperations::kMaximumBytes + 64000);
        r.ops().startRecording();
        // This runs the virtual clock through the recording, so the test does not take ten real
        // minutes. finishRecording() is never called here: the recording has to end by itself.
        r.scheduler.runUntilIdle();
        QVERIFY(r.until([&] { return !r.requestMic.isRunning(); }));
        QCOMPARE(r.m().requestPhase(), Phase::transcribing);
        QCOMPARE(r.m().requestError(),
                 QStringLiteral("录音已满 10 分钟，自动停下了；录到的内容照常转写。"));
        QVERIFY(r.untilPhase(Phase::idle));
        // The total over the uploads is exactly the limit, so the two extra seconds were not sent
        // and nothing before them was lost.
        QCOMPARE(r.uploadedPcmBytes(), RequestOperations::kMaximumBytes);
        // The transcripts of the pieces are joined with a space. The prefix proves at least two
        // pieces without fixing how many there are.
        QVERIFY(r.m().requestText().startsWith(QStringLiteral("part part")));
        // The note outlasts the transcription: a successful transcript must not clear it, or the
        // user would not learn why the recording stopped.
        QCOMPARE(r.m().requestError(),
                 QStringLiteral("录音已满 10 分钟，自动停下了；录到的内容照常转写。"));
    }

    // Completions that arrive after the sheet was closed and opened again leave the new sheet
    // alone; the list and the status line still learn the outcome.
    void lateCompletionLeavesReopenedSheet_data() {
        QTest::addColumn<bool>("delivered");
        QTest::newRow("delivered") << true;
        QTest::newRow("refused") << false;
    }
    void lateCompletionLeavesReopenedSheet() {
        QFETCH(bool, delivered);
        RequestRig r;
        r.start();
        r.m().openRequestSheet();
        r.ops().setText(QStringLiteral("the first request"));
        // Either answer is held, so it can arrive after the sheet has been closed and opened
        // again.
        if (delivered) {
            r.willDeliver("r-1", true);
        } else {
            r.willRefuse(true);
        }
        r.ops().submit();
        QVERIFY(r.until([&] { return r.cloud.server.heldCount() == 1; }));
        // Closing does not call off the delivery: the request is already stored and its answer
        // still counts.
        r.ops().closeSheet();
        r.m().openRequestSheet();
        r.ops().setText(QStringLiteral("the second, being written"));
        r.cloud.server.release();
        // The phase now belongs to the new sheet and cannot tell when the old delivery ends, so
        // the test watches the list for a sent mark or an error.
        QVERIFY(r.until([&] {
            return !r.m().myRequests().isEmpty() && (r.m().myRequests().first().isSubmitted() ||
                                                     r.m().myRequests().first().lastError);
        }));
        // Two seconds is well past the 0.7 s after which a delivered request closes its sheet. A
        // timer of the old request that still acted would close the new sheet here.
        r.wait(2s);
        QVERIFY(r.m().requestSheetOpen());
        QCOMPARE(r.m().requestPhase(), Phase::idle);
        QCOMPARE(r.m().requestError(), std::nullopt);
        QCOMPARE(r.m().requestText(), QStringLiteral("the second, being written"));
        QCOMPARE(r.m().myRequests().first().isSubmitted(), delivered);
    }

    // A transcript of an earlier sheet never lands in a sheet opened since, nor ends its
    // recording.
    void lateTranscriptLeavesReopenedSheet() {
        // The capture is set up first, because the log line it catches is the sign this test waits
        // for.
        LogCapture log;
        RequestRig r;
        r.start();
        r.m().openRequestSheet();
        r.willHear("old words", true);
        QVERIFY(r.record(8000));
        r.ops().finishRecording();
        QVERIFY(r.until([&] { return r.cloud.server.heldCount() == 1; }));
        r.ops().closeSheet();
        r.m().openRequestSheet();
        // The new sheet is recording when the old answer arrives, so applying that answer would
        // both insert foreign words and end this recording.
        QVERIFY(r.record(8000));
        r.cloud.server.release();
        // A dropped transcript changes nothing in the model, so the log line is the one thing to
        // wait for before checking that all stayed as it was.
        QVERIFY(r.until([&] {
            return log.contains(
                QStringLiteral("[语] request transcript dropped: the sheet was opened again"));
        }));
        QCOMPARE(r.m().requestText(), QString());
        QCOMPARE(r.m().requestPhase(), Phase::recording);
        QVERIFY(r.requestMic.isRunning());
    }

    // The request is on disk before anything goes out: a refused delivery keeps it with its
    // failure, and a crash while the inbox has not answered would find it there.
    void storedBeforeSent() {
        RequestRig r;
        r.start();
        r.m().openRequestSheet();
        r.ops().setText(QStringLiteral("keep me"));
        // The refusal is held back, so the store can be looked at while the request is out and not
        // yet answered.
        r.willRefuse(true);
        r.ops().submit();
        QVERIFY(r.until([&] { return r.cloud.server.heldCount() == 1; }));
        QCOMPARE(r.stored().size(), 1);
        QCOMPARE(r.stored().first().text, QStringLiteral("keep me"));
        QVERIFY(!r.stored().first().isSubmitted());
        r.cloud.server.release();
        QVERIFY(r.untilPhase(Phase::idle));
        // The sheet shows this fixed text, while the server's own reason goes into the request's
        // lastError.
        QCOMPARE(r.m().requestError(), QString::fromUtf8(kNotDelivered));
        // After a refusal the sheet stays open with its text, unlike after a delivery, where it
        // closes.
        QCOMPARE(r.m().requestText(), QStringLiteral("keep me"));
        QVERIFY(r.m().requestSheetOpen());
        const UserRequest kept = r.m().myRequests().first();
        QVERIFY(!kept.isSubmitted());
        QVERIFY(kept.lastError->contains(QStringLiteral("inbox closed")));

        // What a crash before the answer would leave: the row on disk, undelivered.
        r.ops().setText(QStringLiteral("crash before the answer"));
        r.willDeliver("r-2", true);
        r.ops().submit();
        QVERIFY(r.until([&] { return r.cloud.server.heldCount() == 1; }));
        // A second store opened on the same folder reads what has reached the disk, not what the
        // model holds in memory. The newest row comes first, so the refused "keep me" is the other
        // of the two.
        const QList<UserRequest> onDisk = FeedbackStore(r.root()).allRequests(10);
        QCOMPARE(onDisk.size(), 2);
        QCOMPARE(onDisk.first().text, QStringLiteral("crash before the answer"));
        QVERIFY(!onDisk.first().isSubmitted());
        // The answer is released after the check, and the test then sees the delivery through to
        // its end.
        r.cloud.server.release();
        QVERIFY(r.untilPhase(Phase::sent));
    }

    // The list shows a refused delivery's message, whatever shape the answer has: never the
    // answer's JSON.
    void aRefusalListsItsMessage_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("shown");
        QTest::newRow("the inbox's refusal")
            << 429 << QByteArray(R"({"ok":false,"error":"too many reports"})")
            << QStringLiteral("too many reports");
        QTest::newRow("the server's own refusal")
            << 503 << QByteArray(R"({"error":"server busy"})") << QStringLiteral("server busy");
        QTest::newRow("a gateway's nested message")
            << 502 << QByteArray(R"({"error":{"message":"upstream down"}})")
            << QStringLiteral("upstream down");
        QTest::newRow("a message at the top") << 404 << QByteArray(R"({"message":"no such route"})")
                                              << QStringLiteral("no such route");
        // ok without an id does not count as delivered, even with status 200, so the request stays
        // unsent and can be tried again.
        QTest::newRow("JSON without a message")
            << 200 << QByteArray(R"({"ok":true})") << QStringLiteral("HTTP 200");
    }
    void aRefusalListsItsMessage() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, shown);
        RequestRig r;
        r.start();
        r.m().openRequestSheet();
        r.ops().setText(QStringLiteral("请加一个快捷键"));
        // Nothing was stored before the launch, so no retry uses up this reply and it goes to the
        // request submitted next.
        r.cloud.server.enqueue({.status = status, .body = body});
        r.ops().submit();
        QVERIFY(r.untilPhase(Phase::idle));
        QCOMPARE(r.m().myRequests().size(), 1);
        const UserRequest listed = r.m().myRequests().first();
        QVERIFY(!listed.isSubmitted());
        // The same prefix stands before each message, and the message is what was read out of the
        // answer: {"error":{"message":"upstream down"}} is listed as the prefix and "upstream
        // down".
        QCOMPARE(listed.lastError, std::optional(QStringLiteral("报告没送到官方：") + shown));
    }

    // A request the store cannot keep is not sent: the sheet says so and keeps the text.
    void unstoredIsNotSent() {
        RequestRig r;
        // The folder has to take the file's name before start(), since the model opens its store
        // during the launch.
        QVERIFY(QDir(r.root()).mkdir(FeedbackStore::fileName()));  // no database can open there
        r.start();
        QVERIFY(!r.m().feedback().isOpen());
        r.m().openRequestSheet();
        r.ops().setText(QStringLiteral("nowhere to keep"));
        r.ops().submit();
        // The phase is idle as soon as submit() returns, because the failed write ends the attempt
        // before anything is sent.
        QCOMPARE(r.m().requestPhase(), Phase::idle);
        QCOMPARE(r.m().requestError(), QStringLiteral("本机没存下这条需求，先复制一份再试。"));
        QCOMPARE(r.m().requestText(), QStringLiteral("nowhere to keep"));
        r.wait(1s);
        QCoreApplication::processEvents();
        QVERIFY(r.reports().isEmpty());
    }

    // Recording is refused while a dictation records, under secure input and when the
    // microphone will not open; the phase stays.
    void recordRefusals() {
        RequestRig r;
        r.start();
        r.m().openRequestSheet();
        r.tapToStart();
        QVERIFY(r.m().isListening());
        r.ops().startRecording();
        r.scheduler.runUntilIdle();
        QCOMPARE(r.requestMic.starts(), 0);
        QCOMPARE(r.m().requestPhase(), Phase::idle);
        // A running dictation blocks the recording without a message, unlike the two refusals
        // below, which give their reason.
        QCOMPARE(r.m().requestError(), std::nullopt);
        // The dictation has to be over before the next case, or it would refuse the recording
        // first and the secure-input message would not appear.
        r.escape();
        QVERIFY(r.settle([&] { return !r.m().isListening(); }));

        r.secure.setEnabled(true);
        r.ops().startRecording();
        r.scheduler.runUntilIdle();
        QCOMPARE(r.m().requestError(), QStringLiteral("密码框场景不能录音。"));
        QCOMPARE(r.requestMic.starts(), 0);
        r.secure.setEnabled(false);

        // The failure applies to the next start alone, so the recording at the end of the test
        // succeeds without resetting it.
        r.requestMic.failNextStart({MicrophoneError::Kind::openFailed, QStringLiteral("busy")});
        r.ops().startRecording();
        r.scheduler.runUntilIdle();
        QCOMPARE(r.m().requestError(), QStringLiteral("麦克风打不开：busy"));
        QCOMPARE(r.m().requestPhase(), Phase::idle);

        r.m().setMicrophoneUID(QStringLiteral("usb-mic"));
        r.requestMic.setDevices({QStringLiteral("fake"), QStringLiteral("usb-mic")});
        QVERIFY(r.record(8000));
        // A recording that starts clears the message the failed one left.
        QCOMPARE(r.m().requestError(), std::nullopt);
        // The request recorder has its own microphone object but follows the device chosen in the
        // model.
        QCOMPARE(r.requestMic.lastDevice(), QStringLiteral("usb-mic"));
    }

    // One resend at a time; a delivered request is never sent again; the outcome shows in
    // the status line and the list.
    void resendOneAtATime() {
        RequestRig r;
        {
            FeedbackStore store(r.root());
            store.addRequest(QStringLiteral("older"));
            store.addRequest(QStringLiteral("newer"));
        }
        // The launch tries both stored requests and fails with this reply, which leaves two unsent
        // rows for the resends below.
        r.cloud.server.setDefaultReply({.status = 503, .body = R"({"ok":false})"});
        r.start();
        // Both launch attempts must be finished first: a late one would take the reply meant for
        // the resend and upset the counts.
        QVERIFY(r.until([&] {
            return r.reports().size() == 2 && r.m().myRequests().size() == 2 &&
                   r.m().myRequests().first().lastError;
        }));
        const UserRequest newer = r.m().myRequests().at(0);
        const UserRequest older = r.m().myRequests().at(1);

        // A scripted reply goes before the default 503, so the first resend succeeds and the later
        // one fails again.
        r.willDeliver("r-5", true);
        r.ops().resend(newer);
        QCOMPARE(r.m().resendingRequestId(), newer.id);
        // This call is dropped, not queued: the count below is 3, two from the launch and one from
        // the first resend.
        r.ops().resend(older);
        QVERIFY(r.until([&] { return r.cloud.server.heldCount() == 1; }));
        QCOMPARE(r.reports().size(), 3);
        r.cloud.server.release();
        QVERIFY(r.until([&] { return !r.m().resendingRequestId(); }));
        QCOMPARE(r.m().status(), QStringLiteral("需求已送到官方"));
        QVERIFY(r.m().myRequests().at(0).isSubmitted());

        // The row is read from the list again because the earlier copy, newer, still says it was
        // not sent.
        r.ops().resend(r.m().myRequests().at(0));
        QVERIFY(!r.m().resendingRequestId());
        r.ops().resend(r.m().myRequests().at(1));
        QCOMPARE(r.m().resendingRequestId(), older.id);
        QVERIFY(r.until([&] { return !r.m().resendingRequestId(); }));
        QCOMPARE(r.m().status(), QStringLiteral("还是没送出，稍后再试"));
        // Two launch attempts and one resend of each request make 4. The dropped call and the one
        // for the delivered request added nothing.
        QCOMPARE(r.reports().size(), 4);
        QCOMPARE(r.reportTexts().last(), QStringLiteral("older"));
    }

    // The model's request and report fields are the features' own: each change a feature
    // publishes arrives as the model property's change, with the feature's value.
    void theModelRepublishesTheFeatures() {
        RequestRig r;
        r.start();
        AppModel& m = r.m();
        // These are property names, looked up at run time. A name that does not exist yields an
        // invalid property without a notify signal, so the check in the loop fails and prints it.
        const QStringList names{"requestSheetOpen", "requestPhase", "requestText",
                                "requestError",     "myRequests",   "resendingRequestId",
                                "reports"};
        // QSignalSpy is a QObject and can be neither copied nor moved, so the vector holds
        // pointers. The order matches names, which the final loop uses to say which property
        // stayed silent.
        std::vector<std::unique_ptr<QSignalSpy>> spies;
        for (const QString& name : names) {
            const QMetaObject& meta = AppModel::staticMetaObject;
            const QMetaProperty property = meta.property(meta.indexOfProperty(qPrintable(name)));
            QVERIFY2(property.hasNotifySignal(), qPrintable(name));
            spies.push_back(std::make_unique<QSignalSpy>(&m, property.notifySignal()));
        }

        m.openRequestSheet();
        r.ops().setText(QStringLiteral("a wish"));
        // Secure input is a quick way to make requestError change: the recording is refused with a
        // message and no audio is needed.
        r.secure.setEnabled(true);
        r.ops().startRecording();
        r.secure.setEnabled(false);
        QCOMPARE(m.requestError(), r.ops().error());
        r.willRefuse();
        r.ops().submit();
        QVERIFY(r.until([&] { return !m.myRequests().isEmpty() && m.requestError(); }));
        QCOMPARE(m.myRequests(), r.ops().myRequests());
        // A second refusal keeps the request unsent, while resendingRequestId still changes twice,
        // to the id and back to none.
        r.willRefuse();
        r.ops().resend(m.myRequests().first());
        QCOMPARE(m.resendingRequestId(), r.ops().resendingId());
        QVERIFY(r.until([&] { return !m.resendingRequestId(); }));
        // This report of a dictation is there to make the reports property change; its id, 7, is
        // what the next line looks up.
        m.problemReports().submitReport(Dictation{.id = 7, .text = QStringLiteral("heard")},
                                        QStringLiteral("wrong"));
        QVERIFY(m.reports().contains(7));

        // At least one signal for each property is asked for; how many came is not compared.
        for (std::size_t i = 0; i < spies.size(); ++i)
            QVERIFY2(!spies[i]->isEmpty(), qPrintable(names[int(i)]));
        QCOMPARE(m.requestSheetOpen(), r.ops().sheetOpen());
        QCOMPARE(m.requestText(), r.ops().text());
        QCOMPARE(m.requestPhase(), r.ops().phase());
    }

    // Copy puts the trimmed text on the clipboard as the application's own write; blanks
    // change nothing.
    void copy_data() {
        // An empty "copied" means that the clipboard must stay as it was.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("copied");
        QTest::newRow("text") << QStringLiteral("  two\nlines \n") << QStringLiteral("two\nlines");
        QTest::newRow("blanks") << QStringLiteral(" \n\t ") << QString();
    }
    void copy() {
        QFETCH(QString, text);
        QFETCH(QString, copied);
        RequestRig r;
        r.start();
        const QString statusBefore = r.m().status();
        r.pasteboard.text = QStringLiteral("before");
        // The count is taken after the start and compared as a difference, so writes made earlier
        // do not matter.
        const int writes = r.injector->pasteboardWrites();
        // This request was never stored: copying works from the value passed in and does not look
        // the id up.
        r.ops().copyText(UserRequest{.id = 1, .text = text});
        if (copied.isEmpty()) {
            QCOMPARE(r.pasteboard.text, QStringLiteral("before"));
            QCOMPARE(r.injector->pasteboardWrites(), writes);
            QCOMPARE(r.m().status(), statusBefore);
        } else {
            QCOMPARE(r.pasteboard.text, copied);
            // The injector's count goes up by exactly one, which shows that the text went through
            // it and was not put on the clipboard behind its back.
            QCOMPARE(r.injector->pasteboardWrites(), writes + 1);
            QCOMPARE(r.m().status(), QStringLiteral("已拷贝"));
        }
    }
};

QTEST_MAIN(TestRequestOperations)
#include "TestRequestOperations.moc"
