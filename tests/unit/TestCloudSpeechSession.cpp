#include <QTest>

#include <atomic>

#include "CloudFixture.h"
#include "audio/MicFanout.h"
#include "stt/CloudSpeechSession.h"

using namespace orvel;
using namespace orvel::test;
using Result = CloudSpeechSession::Result;
using namespace std::chrono_literals;

// Ample for a cancel to end a call on a loaded machine, and short enough to wait out.
constexpr Duration kDeadline = 5s;

namespace {

// Off for the first question, on from then on: secure input that comes on while an upload is
// being prepared.
class SwitchingSecureInput : public SecureInput {
  public:
    bool isSecureInputEnabled() const override { return asked_++ > 0; }
    QCoro::Task<bool> refresh() override { co_return isSecureInputEnabled(); }

  private:
    mutable std::atomic<int> asked_{0};
};

struct Transcription {
    std::optional<Result> result;
};

QCoro::Task<void> transcribeInto(std::shared_ptr<CloudSpeechSession> session, Transcription* out,
                                 CancelToken cancel = {}) {
    auto transcribing = session->transcribe([](QString) {}, std::move(cancel));
    out->result = co_await transcribing;
}

QCoro::Task<void> transcribeDataInto(std::shared_ptr<CloudSpeechSession> session, QByteArray pcm,
                                     Transcription* out, CancelToken cancel) {
    auto transcribing = session->transcribeData(std::move(pcm), std::move(cancel));
    out->result = co_await transcribing;
}

// Who cancels a dictation's recognition.
enum class Canceller { session, takeAudio, caller };

// A dictation's recording feeding its session, as the dictation wires them. The consumer holds
// the session weakly: the session holds the recording.
std::shared_ptr<MicFanout> recordingFor(std::shared_ptr<CloudSpeechSession>* session,
                                        CloudServices services) {
    auto recording = std::make_shared<MicFanout>();
    *session = CloudSpeechSession::create(std::move(services), recording);
    std::weak_ptr<CloudSpeechSession> weak = *session;
    recording->attachPcmLive([weak](const QByteArray& chunk) {
        if (const auto s = weak.lock()) s->sendAudio(chunk);
    });
    return recording;
}

// The PCM inside the one multipart upload the server received.
QByteArray uploadedPcm(const RecordingHttpServer& server) {
    const QByteArray body = server.requests().value(0).body;
    const qsizetype wav = body.indexOf("RIFF");
    const qsizetype end = body.lastIndexOf("\r\n--");
    return wav < 0 ? QByteArray() : body.mid(wav + 44, end - wav - 44);
}

}  // namespace

Q_DECLARE_METATYPE(Canceller)

class TestCloudSpeechSession : public QObject {
    Q_OBJECT

  private slots:
    void audioAfterAStopIsIgnored() {
        CloudFixture f;
        auto session = CloudSpeechSession::create(f.services());
        session->sendAudio("ab");
        session->sendAudio({});
        session->requestStop();
        session->sendAudio("cd");
        session->requestStop();
        QCOMPARE(session->peekPcm(), QByteArray("ab"));
        // A cancel after the stop still marks the audio discarded.
        session->requestCancel();
        QCOMPARE(session->takeSegmentPcm(), QByteArray());
        QCOMPARE(session->peekPcm(), QByteArray("ab"));
    }

    void segmentsTakeTheAudioSoFar() {
        CloudFixture f;
        auto session = CloudSpeechSession::create(f.services());
        session->sendAudio("one");
        QCOMPARE(session->takeSegmentPcm(), QByteArray("one"));
        QCOMPARE(session->takeSegmentPcm(), QByteArray());
        session->sendAudio("two");
        QCOMPARE(session->takePcmAndCancel(), QByteArray("two"));
        // The copy leaves the buffer in place; further audio is refused.
        QCOMPARE(session->peekPcm(), QByteArray("two"));
        session->sendAudio("three");
        QCOMPARE(session->peekPcm(), QByteArray("two"));
        QCOMPARE(session->takeSegmentPcm(), QByteArray());
    }

    void stopUploadsWhatCameBefore() {
        CloudFixture f;
        f.server.enqueue({200, R"({"text":"好","words":[{"text":"好","start":0,"end":0.2}]})"});
        auto session = CloudSpeechSession::create(f.services());
        const QByteArray first = pcmOf(2000);
        const QByteArray second = pcmOf(1500);
        session->sendAudio(first);
        Transcription t;
        transcribeInto(session, &t);
        session->sendAudio(second);
        QCoreApplication::processEvents();
        QVERIFY(!t.result);  // still waiting for the stop

        session->requestStop();
        session->sendAudio("late");
        QTRY_VERIFY(t.result.has_value());
        QVERIFY(t.result->has_value());
        QCOMPARE(**t.result, QStringLiteral("好"));
        QCOMPARE(session->lastWords(), (QList<WordTiming>{{"好", 0, 0.2}}));
        QCOMPARE(uploadedPcm(f.server), first + second);
        QCOMPARE(session->peekPcm(), QByteArray());
    }

    // A cancel reaches the waiting transcription: nothing is sent and the audio is dropped.
    void cancelWhileWaitingSendsNothing_data() {
        QTest::addColumn<bool>("takeAudio");
        QTest::newRow("requestCancel") << false;
        QTest::newRow("takePcmAndCancel") << true;
    }

    void cancelWhileWaitingSendsNothing() {
        QFETCH(bool, takeAudio);
        CloudFixture f;
        auto session = CloudSpeechSession::create(f.services());
        session->sendAudio(pcmOf(8000));
        Transcription t;
        transcribeInto(session, &t);
        QCoreApplication::processEvents();
        if (takeAudio) {
            QCOMPARE(session->takePcmAndCancel(), pcmOf(8000));
        } else {
            session->requestCancel();
        }
        QTRY_VERIFY(t.result.has_value());
        QVERIFY(!t.result->has_value());
        QCOMPARE(t.result->error(), SttFailure(TaskCancelled{}));
        QCOMPARE(session->peekPcm(), QByteArray());
        QVERIFY(!f.server.waitForRequests(1, 200));
    }

    // A cancel while the recording is being uploaded aborts the request before the server
    // answers: the call ends at once as cancelled, nothing is retried and the audio is
    // dropped. The caller's cancel before the stop ends the wait for it and sends nothing.
    void cancelEndsTheUpload_data() {
        QTest::addColumn<Canceller>("canceller");
        QTest::addColumn<bool>("duringTheUpload");
        QTest::newRow("requestCancel during the upload") << Canceller::session << true;
        QTest::newRow("takePcmAndCancel during the upload") << Canceller::takeAudio << true;
        QTest::newRow("caller's token during the upload") << Canceller::caller << true;
        QTest::newRow("caller's token before the stop") << Canceller::caller << false;
    }

    void cancelEndsTheUpload() {
        QFETCH(Canceller, canceller);
        QFETCH(bool, duringTheUpload);
        CloudFixture f;
        f.server.setDefaultReply({.stall = true});
        // Without the abort the stalled call would end at the deadline, as connectTimeout: the
        // call is never left running past the test.
        auto session = CloudSpeechSession::create(f.services(kDeadline));
        session->sendAudio(pcmOf(8000));
        CancelToken caller;
        Transcription t;
        transcribeInto(session, &t, caller);
        if (duringTheUpload) {
            session->requestStop();
            QVERIFY(f.server.waitForRequests(1));
            QVERIFY(!t.result);
        }
        switch (canceller) {
            case Canceller::session:
                session->requestCancel();
                break;
            case Canceller::takeAudio:
                QCOMPARE(session->takePcmAndCancel(), pcmOf(8000));
                break;
            case Canceller::caller:
                caller.cancel();
                break;
        }
        QTRY_VERIFY_WITH_TIMEOUT(t.result.has_value(), 10000);
        QVERIFY(!t.result->has_value());
        QCOMPARE(t.result->error(), SttFailure(TaskCancelled{}));
        if (duringTheUpload) QVERIFY(f.server.waitForAbandoned(1));
        QVERIFY(!f.server.waitForRequests(duringTheUpload ? 2 : 1, 200));
        QCOMPARE(session->peekPcm(), QByteArray());
    }

    // Given audio is uploaded under the caller's token and the session's cancel alike.
    void cancelEndsTheUploadOfGivenAudio_data() {
        QTest::addColumn<Canceller>("canceller");
        QTest::newRow("requestCancel") << Canceller::session;
        QTest::newRow("caller's token") << Canceller::caller;
    }

    void cancelEndsTheUploadOfGivenAudio() {
        QFETCH(Canceller, canceller);
        CloudFixture f;
        f.server.setDefaultReply({.stall = true});
        auto session = CloudSpeechSession::create(f.services(kDeadline));
        // A session cancelled earlier still uploads audio given to it afterwards.
        session->requestCancel();
        CancelToken caller;
        Transcription t;
        transcribeDataInto(session, pcmOf(6000), &t, caller);
        QVERIFY(f.server.waitForRequests(1));
        QVERIFY(!t.result);
        if (canceller == Canceller::caller) {
            caller.cancel();
        } else {
            session->requestCancel();
        }
        QTRY_VERIFY_WITH_TIMEOUT(t.result.has_value(), 10000);
        QVERIFY(!t.result->has_value());
        QCOMPARE(t.result->error(), SttFailure(TaskCancelled{}));
        QVERIFY(f.server.waitForAbandoned(1));
        QVERIFY(!f.server.waitForRequests(2, 200));
        QCOMPARE(session->peekPcm(), QByteArray());
    }

    void waitingAfterTheStopGoesStraightOn() {
        CloudFixture f;
        f.server.enqueue({200, R"({"text":"x"})"});
        auto session = CloudSpeechSession::create(f.services());
        session->sendAudio(pcmOf(4000));
        session->requestStop();
        const Result result = QCoro::waitFor(session->transcribe([](QString) {}));
        QVERIFY(result.has_value());
        QCOMPARE(f.server.requests().size(), 1);
    }

    // Secure input on when the upload starts, or by the time the request is ready to go:
    // nothing leaves the process and the audio is dropped.
    void secureInputStopsTheUpload_data() {
        QTest::addColumn<bool>("onFromTheStart");
        QTest::newRow("on at the start") << true;
        QTest::newRow("on just before posting") << false;
    }

    void secureInputStopsTheUpload() {
        QFETCH(bool, onFromTheStart);
        CloudFixture f;
        SwitchingSecureInput switching;
        CloudServices services = f.services();
        if (onFromTheStart) {
            f.secureInput.setEnabled(true);
        } else {
            services.secureInput = &switching;
        }
        auto session = CloudSpeechSession::create(services);
        const Result result = QCoro::waitFor(session->transcribeData(pcmOf(6000)));
        QVERIFY(!result.has_value());
        QCOMPARE(result.error(), SttFailure(BlockedBySecureInput{}));
        QCOMPARE(session->peekPcm(), QByteArray());
        QVERIFY(!f.server.waitForRequests(1, 200));
    }

    void transcribeDataNeedsMoreThan3200Bytes() {
        CloudFixture f;
        f.server.enqueue({200, R"({"text":"ok"})"});
        auto session = CloudSpeechSession::create(f.services());
        session->sendAudio("kept");

        const Result tooShort = QCoro::waitFor(session->transcribeData(pcmOf(3200)));
        QCOMPARE(tooShort.error(), SttFailure(CloudSttError::shortAudio()));
        QCOMPARE(session->peekPcm(), QByteArray("kept"));  // not touched

        const Result sent = QCoro::waitFor(session->transcribeData(pcmOf(3202)));
        QVERIFY(sent.has_value());
        QCOMPARE(uploadedPcm(f.server), pcmOf(3202));
    }

    // Over the dictation's recording the session keeps no copy of the audio: what it peeks
    // and uploads are the recording's own bytes, exactly those recorded before the stop.
    void uploadIsTheRecordingItselfUntilTheStop() {
        CloudFixture f;
        f.server.enqueue({200, R"({"text":"好"})"});
        std::shared_ptr<CloudSpeechSession> session;
        const QByteArray early = pcmOf(2000);
        auto recording = std::make_shared<MicFanout>();
        recording->ingestPcm(early);  // before the session listens: handed over as backlog
        session = CloudSpeechSession::create(f.services(), recording);
        std::weak_ptr<CloudSpeechSession> weak = session;
        recording->attachPcmLive([weak](const QByteArray& chunk) {
            if (const auto s = weak.lock()) s->sendAudio(chunk);
        });
        const QByteArray later = pcmOf(1500);
        recording->ingestPcm(later);

        const QByteArray peeked = session->peekPcm();
        QCOMPARE(peeked, early + later);
        // The same bytes in memory, not a copy of them.
        QVERIFY(peeked.constData() == recording->archiveSnapshot().constData());

        Transcription t;
        transcribeInto(session, &t);
        session->requestStop();
        recording->ingestPcm("late");  // recorded for the dictation, not for the upload
        QTRY_VERIFY(t.result.has_value());
        QVERIFY(t.result->has_value());
        QCOMPARE(uploadedPcm(f.server), early + later);
        QCOMPARE(session->peekPcm(), QByteArray());
        // The whole-dictation recording is left to the dictation.
        QCOMPARE(recording->archiveSnapshot(), early + later + "late");
    }

    // Segments are cut from the recording, which keeps the whole dictation; a cancel keeps
    // the session's audio in place even when the dictation then stops archiving.
    void segmentsAndCancelOverTheRecording() {
        CloudFixture f;
        std::shared_ptr<CloudSpeechSession> session;
        auto recording = recordingFor(&session, f.services());
        recording->ingestPcm("one");
        QCOMPARE(session->takeSegmentPcm(), QByteArray("one"));
        QCOMPARE(session->takeSegmentPcm(), QByteArray());
        recording->ingestPcm("two");
        recording->ingestPcm("three");
        QCOMPARE(session->peekPcm(), QByteArray("twothree"));
        QCOMPARE(recording->archiveSnapshot(), QByteArray("onetwothree"));

        QCOMPARE(session->takePcmAndCancel(), QByteArray("twothree"));
        recording->stopArchiving();
        recording->ingestPcm("four");
        QCOMPARE(session->peekPcm(), QByteArray("twothree"));
        QCOMPARE(session->takeSegmentPcm(), QByteArray());
    }

    void failedUploadLeavesNoAudio() {
        CloudFixture f;
        f.server.enqueue({500, R"({"error":{"message":"M"}})"});
        auto session = CloudSpeechSession::create(f.services());
        const Result result = QCoro::waitFor(session->transcribeData(pcmOf(5000)));
        QCOMPARE(result.error(), SttFailure(CloudSttError::http(500, "Grok STT 500：M")));
        QCOMPARE(session->peekPcm(), QByteArray());
        QVERIFY(session->lastWords().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestCloudSpeechSession)
#include "TestCloudSpeechSession.moc"
