// The speech upload of CloudSpeechSession against a loopback server: the request it builds,
// the install's registration before it, the answers and failures it reads, its deadline and
// its cancel.

#include <QRegularExpression>
#include <QTest>
#include <QtEndian>

#include "CloudFixture.h"
#include "harness/LogCapture.h"
#include "stt/CloudSpeechSession.h"
#include "support/Brand.h"

using namespace orvel;
using namespace orvel::test;
using namespace std::chrono_literals;

// Far beyond the time a loopback request needs to arrive on a loaded machine, so a cancel
// always comes first; a call that ignored the cancel still ends within kCallEnds.
constexpr Duration kDeadline = 60s;
// This is 15 s longer than kDeadline, so a call that only its deadline ends still finishes inside
// the wait and then fails on its error value, not on the wait.
constexpr int kCallEndsMs = 75'000;
// Half of kDeadline: a request that takes this long to arrive still leaves 30 s in which the
// cancel comes before the deadline.
constexpr int kArrivesMs = 30'000;
using Reply = RecordingHttpServer::Reply;
using Upload = tl::expected<CloudSpeechSession::Transcript, SttFailure>;

namespace {

// The 44-byte header of 16 kHz mono 16-bit PCM, written out field by field.
QByteArray wavHeader(quint32 dataBytes) {
    // Every replace below swaps in text of the same length, so the array stays at 44 bytes and the
    // offsets used by u32 and u16 stay inside it. Together the writes cover all 44 bytes.
    QByteArray h(44, '\0');
    auto u32 = [&h](int at, quint32 v) { qToLittleEndian<quint32>(v, h.data() + at); };
    auto u16 = [&h](int at, quint16 v) { qToLittleEndian<quint16>(v, h.data() + at); };
    h.replace(0, 4, "RIFF");
    // The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36 header bytes plus the audio, so
    // 4000 bytes of PCM give 4036.
    u32(4, 36 + dataBytes);
    h.replace(8, 8, "WAVEfmt ");
    // The format block is 16 bytes long, from offset 20 to 35. The two ones that follow stand for
    // uncompressed PCM and a single channel.
    u32(16, 16);
    u16(20, 1);
    u16(22, 1);
    u32(24, 16000);
    // Bytes per second: 16000 samples of 2 bytes on one channel. The 2 at offset 32 is the size of
    // one such sample frame, and must change along with this value if the format does.
    u32(28, 32000);
    u16(32, 2);
    u16(34, 16);
    h.replace(36, 4, "data");
    u32(40, dataBytes);
    return h;
}

// Builds the whole body independently of the session, so that one comparison covers part order,
// line ends and audio. The order is fixed: the model, then the key terms as given, then the file.
// The boundary differs between requests, so callers read it from the request with boundaryOf.
QByteArray expectedBody(const QByteArray& boundary, const QList<QByteArray>& keyterms,
                        const QByteArray& pcm) {
    // Each part ends with its own CR LF, which puts the next "--boundary" at the start of a line.
    auto field = [&boundary](const QByteArray& name, const QByteArray& value) {
        return "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name +
               "\"\r\n\r\n" + value + "\r\n";
    };
    QByteArray body = field("model", "grok-voice-transcribe-2.0");
    for (const QByteArray& term : keyterms) body += field("keyterm", term);
    // The file comes last, and the two extra dashes after the final boundary close the body.
    body += "--" + boundary +
            "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"speech.wav\"\r\n"
            "Content-Type: audio/wav\r\n\r\n" +
            wavHeader(quint32(pcm.size())) + pcm + "\r\n--" + boundary + "--\r\n";
    return body;
}

// Gives an empty array when the type is not multipart form data, so the comparison with
// expectedBody then fails instead of matching by chance.
QByteArray boundaryOf(const RecordingHttpServer::Request& request) {
    const QByteArray type = request.header("Content-Type");
    const QByteArray prefix = "multipart/form-data; boundary=";
    return type.startsWith(prefix) ? type.mid(prefix.size()) : QByteArray();
}

// Runs one upload to its end, with the event loop turning meanwhile. Services without a scheduler
// count as not given and are replaced by the fixture's, so a caller passing its own must start
// from f.services(), as the refused connection test does.
Upload upload(CloudFixture& f, const QByteArray& pcm, const QStringList& keyterms = {},
              bool verification = false, CloudServices services = {}) {
    if (!services.scheduler) services = f.services();
    return QCoro::waitFor(
        CloudSpeechSession::transcribeDetailed(services, pcm, keyterms, verification));
}

// Starts an upload and returns at its first suspension, so a test can act while the call is in
// flight. Services, audio and token are taken by value because the coroutine outlives the calling
// statement; out must stay valid until the call ends.
QCoro::Task<void> uploadInto(CloudServices services, QByteArray pcm, CancelToken cancel,
                             std::optional<Upload>* out) {
    auto uploading =
        CloudSpeechSession::transcribeDetailed(services, pcm, {}, false, {}, std::move(cancel));
    *out = co_await uploading;
}

// Wraps the error in the type that Upload carries, so that test rows and comparisons use the same
// type on both sides.
SttFailure cloud(const CloudSttError& error) {
    return SttFailure(error);
}

}  // namespace

// Lets an SttFailure be stored as a column of test data and fetched back by type.
Q_DECLARE_METATYPE(SttFailure)

class TestCloudSpeechUpload : public QObject {
    Q_OBJECT

  private slots:
    // A stored token that cannot be sent does not stop the upload: the request goes out as if
    // signed out, which is why the last two rows expect an empty session.
    void requestBytesAndHeaders_data() {
        QTest::addColumn<std::optional<QByteArray>>("storedSession");
        QTest::addColumn<QByteArray>("sentSession");
        QTest::newRow("signed out") << std::optional<QByteArray>() << QByteArray();
        QTest::newRow("signed in")
            << std::optional<QByteArray>("sess-4f1c.9Z") << QByteArray("sess-4f1c.9Z");
        // A token that would end the header and start another is never sent.
        QTest::newRow("token with CR LF")
            << std::optional<QByteArray>("sess\r\nX-Injected: 1") << QByteArray();
        // The byte 0xff occurs nowhere in valid UTF-8.
        QTest::newRow("token not UTF-8") << std::optional<QByteArray>("sess\xff") << QByteArray();
    }

    void requestBytesAndHeaders() {
        QFETCH(std::optional<QByteArray>, storedSession);
        QFETCH(QByteArray, sentSession);
        CloudFixture f;
        if (storedSession) f.storeSession(*storedSession);
        f.server.enqueue({200, R"({"text":"你好"})"});
        const QByteArray pcm = pcmOf(4000);

        const Upload result = upload(f, pcm);
        QVERIFY(result.has_value());
        QCOMPARE(result->text, QStringLiteral("你好"));

        // The fixture already has a credential, so no registration comes before the upload and the
        // first request is the speech itself.
        QCOMPARE(f.server.requests().size(), 1);
        const auto request = f.server.requests().first();
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.path, QByteArray("/api/stt"));
        const QByteArray boundary = boundaryOf(request);
        // "Orvel-" followed by an upper-case UUID without braces. The anchors at both ends also
        // reject quotes or parameters after the boundary.
        QVERIFY(QRegularExpression("^Orvel-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-"
                                   "[0-9A-F]{12}$")
                    .match(QString::fromLatin1(boundary))
                    .hasMatch());
        QCOMPARE(request.body, expectedBody(boundary, {}, pcm));
        QCOMPARE(request.header("Authorization"), QByteArray("Bearer cred-0123"));
        QCOMPARE(request.header("X-Orvel-Version"), Brand::version().toUtf8());
        // Comparing the value alone could not tell a header sent empty from one not sent, so its
        // presence is checked separately.
        QCOMPARE(request.hasHeader("X-Orvel-Session"), !sentSession.isEmpty());
        QCOMPARE(request.header("X-Orvel-Session"), sentSession);
        // This header would appear if the token's CR LF reached the wire unescaped.
        QVERIFY(!request.hasHeader("X-Injected"));
    }

    void keytermsOnlyWithVerification_data() {
        QTest::addColumn<QStringList>("keyterms");
        QTest::addColumn<bool>("verification");
        QTest::addColumn<QList<QByteArray>>("sent");
        const QString sixty = QString(60, u'k');
        // 49 letters, a thumb with its skin tone (one character, four UTF-16 units), then more.
        const QString emoji = QString(49, u'e') + QStringLiteral("👍🏽xyz");
        // Without verification the terms are left out of the body altogether, not sent in some
        // other form.
        QTest::newRow("terms without verification")
            << QStringList{"Orvel", "Grok"} << false << QList<QByteArray>{};
        QTest::newRow("60 characters cut to 50")
            << QStringList{sixty} << true << QList<QByteArray>{QString(50, u'k').toUtf8()};
        // The thumb is the 50th character but takes units 50 to 53. A cut at 50 UTF-16 units would
        // leave half a surrogate pair, so the limit has to count whole characters; only "xyz" is
        // dropped.
        QTest::newRow("cut keeps a whole character")
            << QStringList{emoji} << true
            << QList<QByteArray>{(QString(49, u'e') + QStringLiteral("👍🏽")).toUtf8()};
        // Four terms become two: the spaces around the first are trimmed, the empty one is
        // dropped, and "orvel" counts as a repeat of "Orvel", whose earlier spelling is kept.
        QTest::newRow("in order, after the policy")
            << QStringList{" 张三 ", "", "Orvel", "orvel"} << true
            << QList<QByteArray>{QByteArray("张三"), QByteArray("Orvel")};
    }

    void keytermsOnlyWithVerification() {
        QFETCH(QStringList, keyterms);
        QFETCH(bool, verification);
        QFETCH(QList<QByteArray>, sent);
        CloudFixture f;
        f.server.enqueue({200, R"({"text":"ok"})"});
        const QByteArray pcm = pcmOf(3300);
        QVERIFY(upload(f, pcm, keyterms, verification).has_value());
        QCOMPARE(f.server.requests().size(), 1);
        const auto request = f.server.requests().first();
        QCOMPARE(request.body, expectedBody(boundaryOf(request), sent, pcm));
    }

    // 3200 bytes are 0.1 s: too short to send. Without a credential, when the backend gives
    // none, no speech is sent either; too little audio is reported first, before any request.
    void nothingSentWithoutAudioOrCredential_data() {
        QTest::addColumn<int>("bytes");
        QTest::addColumn<std::optional<QByteArray>>("credential");
        QTest::addColumn<SttFailure>("expected");
        // The explicit type matters: a bare std::nullopt would not match the column's declared
        // type.
        const auto noCredential = std::optional<QByteArray>();
        QTest::newRow("3200 bytes")
            << 3200 << std::optional<QByteArray>("cred-0123") << cloud(CloudSttError::shortAudio());
        QTest::newRow("no credential")
            << 4000 << noCredential << cloud(CloudSttError::missingCredential());
        // A stored but empty credential is treated like none: the install tries to register.
        QTest::newRow("empty credential")
            << 4000 << std::optional<QByteArray>("") << cloud(CloudSttError::missingCredential());
        // Both conditions fail here, and the expected error shows which is checked first.
        QTest::newRow("short and no credential")
            << 3200 << noCredential << cloud(CloudSttError::shortAudio());
    }

    void nothingSentWithoutAudioOrCredential() {
        QFETCH(int, bytes);
        QFETCH(std::optional<QByteArray>, credential);
        QFETCH(SttFailure, expected);
        CloudFixture f(credential);
        // Answers the registration attempt with a failure, which is what turns a lacking
        // credential into missingCredential.
        f.server.setDefaultReply({500, R"({"error":"no registrations"})"});
        const Upload result = upload(f, pcmOf(bytes));
        QVERIFY(!result.has_value());
        QCOMPARE(result.error(), expected);
        // The result is ignored on purpose: this only gives a stray second request 200 ms to show
        // up before the count below.
        f.server.waitForRequests(2, 200);
        // Only the rows lacking a credential reach the network, with a single registration
        // request; the short recordings end before that, with none.
        const bool asked = expected == cloud(CloudSttError::missingCredential());
        QCOMPARE(f.server.requests().size(), asked ? 1 : 0);
        if (asked) QCOMPARE(f.server.requests().first().path, QByteArray("/api/install/register"));
    }

    // An install without a credential registers before its first upload and sends the
    // credential it got; the next upload needs no registration.
    void firstUploadRegistersTheInstall() {
        // The replies are used up in order, so the first must answer the registration and the
        // other two the uploads.
        CloudFixture f(std::nullopt);
        f.server.enqueue({200, R"({"credential":"srv-cred-9"})"});
        f.server.enqueue({200, R"({"text":"one"})"});
        f.server.enqueue({200, R"({"text":"two"})"});
        QCOMPARE(upload(f, pcmOf(4000))->text, QStringLiteral("one"));
        QCOMPARE(upload(f, pcmOf(4000))->text, QStringLiteral("two"));
        const auto requests = f.server.requests();
        QCOMPARE(requests.size(), 3);
        QCOMPARE(requests[0].path, QByteArray("/api/install/register"));
        // The second upload must carry the same credential without asking again, which shows that
        // the first one stored it.
        for (int i : {1, 2}) {
            QCOMPARE(requests[i].path, QByteArray("/api/stt"));
            QCOMPARE(requests[i].header("Authorization"), QByteArray("Bearer srv-cred-9"));
        }
    }

    // 3202 bytes are 1601 samples, one 16-bit sample over the 3200 bytes that are refused.
    void justLongEnoughIsSent() {
        CloudFixture f;
        f.server.enqueue({200, R"({"text":"ok"})"});
        QVERIFY(upload(f, pcmOf(3202)).has_value());
        QCOMPARE(f.server.requests().size(), 1);
        const QByteArray body = f.server.requests().first().body;
        const qsizetype wavStart = body.indexOf("RIFF");
        const qsizetype wavEnd = body.lastIndexOf("\r\n--");
        // 3202 bytes of audio plus the 44-byte header. The last CR LF followed by dashes starts
        // the closing boundary, so the difference is exactly the WAV file.
        QCOMPARE(wavEnd - wavStart, qsizetype(3246));
    }

    // 401, 429 and 503 have wordings of their own; the other statuses here share one form, made of
    // the status and the server's message. The message is looked for in error.message, error as
    // text, message, and then the plain body, with "HTTP" and the status as the last resort.
    void errorStatusMessages_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message");
        QTest::newRow("401") << 401 << QByteArray(R"({"error":{"message":"凭证无效"}})")
                             << QStringLiteral("Orvel 代付暂时不可用。凭证无效");
        QTest::newRow("429") << 429 << QByteArray(R"({"message":"slow down"})")
                             << QStringLiteral("请求太频繁，等几秒再试。slow down");
        // The two 503 rows differ only in the server's error text, which picks the wording but is
        // not itself shown to the user.
        QTest::newRow("503 without a key") << 503 << QByteArray(R"({"error":"no upstream key"})")
                                           << QStringLiteral("Orvel 代付还没配上 xAI Key。");
        QTest::newRow("503 busy or store out of reach")
            << 503 << QByteArray(R"({"error":"the store cannot be reached"})")
            << QStringLiteral("Orvel 代付暂时忙不过来，稍后再试。");
        QTest::newRow("500 nested error") << 500 << QByteArray(R"({"error":{"message":"M"}})")
                                          << QStringLiteral("Grok STT 500：M");
        QTest::newRow("502 empty body")
            << 502 << QByteArray() << QStringLiteral("Grok STT 502：HTTP 502");
        QTest::newRow("error as text")
            << 500 << QByteArray(R"({"error":"E"})") << QStringLiteral("Grok STT 500：E");
        // An empty nested message does not end the search: the outer one is used.
        QTest::newRow("first non-empty")
            << 500 << QByteArray(R"({"error":{"message":""},"message":"M2"})")
            << QStringLiteral("Grok STT 500：M2");
        QTest::newRow("plain text")
            << 400 << QByteArray("bad audio") << QStringLiteral("Grok STT 400：bad audio");
        // Bytes that cannot be decoded give the same fallback as an empty body.
        QTest::newRow("not UTF-8")
            << 504 << QByteArray("\xff\xfe") << QStringLiteral("Grok STT 504：HTTP 504");
    }

    void errorStatusMessages() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, message);
        CloudFixture f;
        f.server.enqueue({status, body, "application/json"});
        const Upload result = upload(f, pcmOf(4000));
        QVERIFY(!result.has_value());
        QCOMPARE(result.error(), cloud(CloudSttError::http(status, message)));
    }

    // One malformed word costs only that word, never the transcript. The second entry has a number
    // as its text, the third a string as its start, and the fourth is not an object, so two of
    // five remain. The text keeps its outer spaces.
    void wordsAreReadAndBadOnesSkipped() {
        CloudFixture f;
        f.server.enqueue({200, R"({"text":"  Hello, 世界 ","words":[
            {"text":"Hello","start":0,"end":0.42},
            {"text":5,"start":0.5,"end":0.9},
            {"text":"世界","start":"1","end":1.2},
            "loose",
            {"text":"end","start":1.25,"end":1.5}]})"});
        const Upload result = upload(f, pcmOf(4000));
        QVERIFY(result.has_value());
        QCOMPARE(result->text, QStringLiteral("  Hello, 世界 "));
        QCOMPARE(result->words, (QList<WordTiming>{{"Hello", 0, 0.42}, {"end", 1.25, 1.5}}));
    }

    void unreadableAnswers_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("no text") << 200 << QByteArray(R"({"words":[]})");
        QTest::newRow("text not a string") << 200 << QByteArray(R"({"text":12})");
        QTest::newRow("not JSON") << 200 << QByteArray("<html>ok</html>");
        QTest::newRow("array") << 200 << QByteArray(R"([{"text":"x"}])");
        // A success status with nothing in it counts as an unreadable answer, not as an HTTP
        // error.
        QTest::newRow("empty 204") << 204 << QByteArray();
    }

    void unreadableAnswers() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        CloudFixture f;
        f.server.enqueue({status, body});
        const Upload result = upload(f, pcmOf(4000));
        QVERIFY(!result.has_value());
        QCOMPARE(result.error(), cloud(CloudSttError::unreadable()));
    }

    void answerIsLogged() {
        CloudFixture f;
        // Must exist before the upload starts, or the lines it writes are missed.
        LogCapture log;
        f.server.enqueue({200, R"({"text":"ok"})"});
        QVERIFY(upload(f, pcmOf(4000)).has_value());
        QVERIFY(log.contains("[语] stt protocol=http/1.1"));
        // The 13 bytes are the length of the body {"text":"ok"}. The elapsed time varies from run
        // to run, so only its form with one decimal is checked.
        const QRegularExpression line(R"(^\[语\] stt http elapsed=\d+\.\d status=200 bytes=13$)");
        QCOMPARE(log.lines().filter(line).size(), 1);
    }

    // A server that never answers: the deadline ends the call as a timeout, whether or not the
    // request had reached the server by then (on a loaded machine it may not have), and the
    // call is not tried again.
    void stalledServerEndsAtTheDeadline() {
        CloudFixture f;
        LogCapture log;
        f.server.setDefaultReply({.stall = true});
        QElapsedTimer clock;
        clock.start();
        // 300 ms is short enough to wait out; the lower bound below shows that the call did not
        // give up before its deadline.
        const Upload result = upload(f, pcmOf(4000), {}, false, f.services(300ms));
        QVERIFY(!result.has_value());
        QCOMPARE(result.error(), cloud(CloudSttError::connectTimeout()));
        QVERIFY(clock.elapsed() >= 300);
        // Well short of the transport's own timeouts, which would end it otherwise.
        QVERIFY2(clock.elapsed() < 10'000, "the deadline did not end the call");
        // At most one request may have arrived; a second would be a retry.
        QVERIFY(!f.server.waitForRequests(2, 200));

        const QStringList lines = log.lines();
        // No answer came, so there is no protocol to name and a dash is logged in its place. Both
        // searches give -1 when the line is absent; the comparison below also requires this line
        // to come before the failure.
        const qsizetype protocol = lines.indexOf("[语] stt protocol=-");
        const QRegularExpression failed(
            R"(^\[语\] stt http failed elapsed=\d+\.\d 识别服务连不上$)");
        const qsizetype failure = lines.indexOf(failed);
        QVERIFY(protocol >= 0);
        QVERIFY(failure > protocol);
    }

    void refusedConnectionIsUrlError() {
        CloudFixture f;
        CloudServices services = f.services();
        // Only the address changes. The credential is still there, so the refused connection is
        // the upload's own and not a registration's.
        services.base = RecordingHttpServer::refusingUrl();
        const Upload result = upload(f, pcmOf(4000), {}, false, services);
        QVERIFY(!result.has_value());
        QCOMPARE(result.error(), cloud(CloudSttError::url(UrlErrorCode::cannotConnectToHost)));
    }

    // A cancel aborts the request on the wire and ends the call as cancelled, not as a
    // network failure; one that comes before the request is posted sends nothing.
    void cancelAbortsTheUpload_data() {
        QTest::addColumn<bool>("beforeTheCall");
        QTest::newRow("during the upload") << false;
        QTest::newRow("before the call") << true;
    }

    void cancelAbortsTheUpload() {
        QFETCH(bool, beforeTheCall);
        CloudFixture f;
        f.server.setDefaultReply({.stall = true});
        CancelToken cancel;
        // The call below gets a token that is already cancelled and must end without posting.
        if (beforeTheCall) cancel.cancel();
        std::optional<Upload> result;
        // Without the abort the stalled call would end at the deadline, as connectTimeout: the
        // call is never left running past the test.
        uploadInto(f.services(kDeadline), pcmOf(4000), cancel, &result);
        if (!beforeTheCall) {
            // Waiting for the arrival makes sure the cancel meets a request in flight; otherwise
            // this row could pass as the other one does.
            QVERIFY(f.server.waitForRequests(1, kArrivesMs));
            QVERIFY(!result);
            // The upload holds a copy of this token, and cancelling here still reaches it.
            cancel.cancel();
        }
        QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), kCallEndsMs);
        QVERIFY(!result->has_value());
        QCOMPARE(result->error(), SttFailure(TaskCancelled{}));
        if (!beforeTheCall) QVERIFY(f.server.waitForAbandoned(1, kArrivesMs));
        // Cancelled beforehand, not even a first request may arrive; cancelled midway, the first
        // has arrived and a second would be a retry.
        QVERIFY(!f.server.waitForRequests(beforeTheCall ? 1 : 2, 200));
    }

    // The hook runs after everything is built and before anything is sent.
    void beforePostFailureSendsNothing() {
        CloudFixture f;
        int calls = 0;
        // The failure the hook returns becomes the result of the call. Capturing by reference
        // works because waitFor finishes the call before these locals go away.
        CloudSpeechSession::BeforePost hook = [&f, &calls]() -> std::optional<SttFailure> {
            ++calls;
            f.secureInput.setEnabled(true);
            return SttFailure(BlockedBySecureInput{});
        };
        const Upload result = QCoro::waitFor(
            CloudSpeechSession::transcribeDetailed(f.services(), pcmOf(4000), {}, false, hook));
        // A second call of the hook would mean that the blocked upload was tried again.
        QCOMPARE(calls, 1);
        QVERIFY(!result.has_value());
        QCOMPARE(result.error(), SttFailure(BlockedBySecureInput{}));
        QVERIFY(!f.server.waitForRequests(1, 200));
    }
};

// Runs without a GUI but with an application object, whose event loop the network replies and
// waitFor depend on.
QTEST_GUILESS_MAIN(TestCloudSpeechUpload)
#include "TestCloudSpeechUpload.moc"
