// POST api/stt over loopback against the fake upstream: the multipart and WAV checks, the
// forwarded request, the answer passed on, and upstream trouble mapped to the statuses and
// messages the application reads.

#include <httplib.h>

#include <QElapsedTimer>
#include <QtTest>
#include <nlohmann/json.hpp>
#include <string>

#include "TestRequests.h"
#include "UpstreamRig.h"

using namespace orvel::server;
using namespace orvel::server::test;

namespace {

// Sends speech uploads through a running server and checks both ends: what the client gets back
// and what the fake upstream recorded. One rig, built before the first test, holds the upstream,
// the server and a credential, and the tests share it. A test first scripts the upstream's answer,
// then posts a body, then compares. The record of calls outlives a test, so counts are compared
// with one taken just before the request. Tests that need another configuration copy the rig's and
// start a second server from the copy.
constexpr const char* kKey = "test-upstream-key-7Hq2";

// With exceptions off, a body that is not JSON becomes a discarded value, which equals no expected
// object, so the comparison fails instead of the parser throwing.
nlohmann::json jsonOf(const std::string& body) {
    return nlohmann::json::parse(body, nullptr, false);
}

// The header of a 16 kHz mono WAV with one field changed.
std::string wavWithField(std::size_t offset, std::uint32_t value, int bytes) {
    // 6400 bytes of samples are twice the 3200 that are refused as too short, so length is not
    // what gets these files refused.
    std::string wav = wavOf(tonePcm(6400));
    // WAV numbers are little-endian, so the low byte goes first: 8000 (0x1F40) in four bytes at
    // offset 24 becomes 40 1F 00 00. The offset is not checked and has to lie inside the header.
    for (int i = 0; i < bytes; ++i) wav[offset + i] = char((value >> (8 * i)) & 0xFF);
    return wav;
}

}  // namespace

// Qt Test runs the private slots as tests and feeds a slot from the one of the same name ending in
// _data. Helpers such as upload() stay in a plain private section so that they are not run as
// tests.
class TestSpeechRoute : public QObject {
    Q_OBJECT

  private:
    // The result is empty when no HTTP answer arrived, so callers check it before they read the
    // status. uploadIsValidated posts by itself because it needs content types that do not fit the
    // body.
    httplib::Result upload(httplib::Client& client, const std::string& credential,
                           const Multipart& body) {
        return client.Post(
            "/api/stt", {{"Authorization", "Bearer " + credential}, {"X-Orvel-Version", "0.1.0"}},
            body.body, body.contentType());
    }

  private slots:
    void initTestCase() {
        // The model name set here differs from the one clients send, which lets the forwarding
        // test tell a replaced model from one passed through.
        rig_ = std::make_unique<UpstreamRig>(
            kKey, [](ServerConfig& config) { config.upstreamSpeechModel = "upstream-stt-model"; });
        // A failed check in initTestCase makes Qt Test skip the tests, which could not get past
        // authorization without a credential.
        QVERIFY(!rig_->credential().empty());
    }

    // Takes the rig down while Qt Test is still running, not later with the test object.
    void cleanupTestCase() { rig_.reset(); }

    void forwardsTheUploadAndPassesTheAnswerOn() {
        // Of the five words only the first and last come through: the second has a number as text,
        // the third has no end and the fourth is not an object. The language and the confidence
        // are dropped as well.
        rig_->upstream().queue("/v1/stt", {200, R"({"text":"你好 world","language":"zh","words":[
                              {"text":"你好","start":0,"end":0.42,"confidence":0.9},
                              {"text":5,"start":0.5,"end":0.6},
                              {"text":"world","start":0.7},
                              "stray",
                              {"text":"world","start":0.7,"end":1.25}]})"});
        const auto calls = rig_->upstream().calls().size();
        const std::string wav = wavOf(tonePcm(32000));
        auto client = rig_->server().client();
        const auto res = upload(client, rig_->credential(), speechUpload(wav, {"Orvel", "張三"}));
        QVERIFY(res);
        QCOMPARE(res->status, 200);
        QCOMPARE(jsonOf(res->body), nlohmann::json::parse(R"({"text":"你好 world","words":[
                     {"text":"你好","start":0.0,"end":0.42},
                     {"text":"world","start":0.7,"end":1.25}]})"));

        // A local copy of the record, which has to stay alive while call refers to its last
        // element.
        const auto all = rig_->upstream().calls();
        QCOMPARE(all.size(), calls + 1);
        const auto& call = all.back();
        QCOMPARE(call.path, std::string("/v1/stt"));
        // The upstream gets the server's key, not the credential the client sent.
        QCOMPARE(call.authorization, std::string("Bearer ") + kKey);
        QVERIFY(call.contentType.starts_with("multipart/form-data; boundary="));
        // The fields in the order the upstream expects, the model replaced by ours, the file
        // last and byte for byte.
        const auto at = [&](const std::string& needle) { return call.body.find(needle); };
        // The needles include the line breaks around the value, so a longer value that merely
        // contains the expected one does not match.
        const auto model = at("name=\"model\"\r\n\r\nupstream-stt-model\r\n");
        const auto first = at("name=\"keyterm\"\r\n\r\nOrvel\r\n");
        const auto second = at("name=\"keyterm\"\r\n\r\n張三\r\n");
        const auto file = at("name=\"file\"; filename=\"speech.wav\"\r\nContent-Type: audio/wav");
        // This check has to come before the order check: npos is the largest position, so a
        // missing file part would still count as coming after the second keyterm.
        QVERIFY(model != std::string::npos && first != std::string::npos &&
                second != std::string::npos && file != std::string::npos);
        QVERIFY(model < first && first < second && second < file);
        // The search starts at the file part's header and compares the whole WAV, zero bytes
        // included, as std::string goes by length.
        QVERIFY(call.body.find(wav, file) != std::string::npos);
        QVERIFY(call.body.find("grok-voice-transcribe") == std::string::npos);
        // The answer must not give the upstream key away to the client.
        QVERIFY(res->body.find(kKey) == std::string::npos);
    }

    void uploadIsValidated_data() {
        // The error column holds a fragment to look for in the message. It is empty for accepted
        // uploads, where it is not read.
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("error");

        const auto row = [](const char* name, const Multipart& upload, int status,
                            const char* error) {
            QTest::newRow(name) << QByteArray::fromStdString(upload.contentType())
                                << QByteArray::fromStdString(upload.body) << status
                                << QString::fromUtf8(error);
        };
        const std::string wav = wavOf(tonePcm(6400));

        // Together with the row of 3200 bytes this pins the limit: 3200 is still too short, and
        // one 16-bit sample more is enough.
        row("shortest accepted audio", speechUpload(wavOf(tonePcm(3202))), 200, "");
        std::string fiftyChars;
        // The character takes three bytes in UTF-8, so the term is 150 bytes but 50 characters
        // long. The row passes only if the limit counts characters. It also uses the full eight
        // terms.
        for (int i = 0; i < 50; ++i) fiftyChars += "語";
        row("eight keyterms of 50 characters",
            speechUpload(wav, std::vector<std::string>(8, fiftyChars)), 200, "");
        row("audio of 3200 bytes", speechUpload(wavOf(tonePcm(3200))), 400, "too short");
        row("nine keyterms", speechUpload(wav, std::vector<std::string>(9, "term")), 400,
            "more than 8");
        row("keyterm of 51 characters", speechUpload(wav, {std::string(51, 'k')}), 400,
            "longer than 50");
        // The term is a single space, so blank text counts as empty although it has a length.
        row("empty keyterm", speechUpload(wav, {" "}), 400, "keyterm is empty");
        row("keyterm with a control character", speechUpload(wav, {"a\x01"}), 400,
            "not plain text");
        row("unknown model", Multipart().field("model", "other-model").file(wav).close(), 400,
            "unknown model");
        // Each part is valid by itself; only the order is wrong.
        row("model not first",
            Multipart()
                .field("keyterm", "x")
                .field("model", "grok-voice-transcribe-2.0")
                .file(wav)
                .close(),
            400, "first field");
        row("no file", Multipart().field("model", "grok-voice-transcribe-2.0").close(), 400,
            "\"file\" is missing");
        // The calls change the named object, so the keyterm added in the next statement lands
        // behind the file.
        Multipart late;
        late.field("model", "grok-voice-transcribe-2.0").file(wav);
        row("field after the file", late.field("keyterm", "late").close(), 400, "must come last");
        row("unknown field before the file",
            Multipart()
                .field("model", "grok-voice-transcribe-2.0")
                .field("lang", "en")
                .file(wav)
                .close(),
            400, "unexpected field");
        row("file not WAV typed",
            Multipart()
                .field("model", "grok-voice-transcribe-2.0")
                .file(wav, "speech.wav", "application/octet-stream")
                .close(),
            400, "audio/wav");
        // In a WAV header the channel count is at offset 22, the sample rate at 24 and the size of
        // the data at 40. The third row declares 100 bytes while 6400 follow.
        row("stereo", speechUpload(wavWithField(22, 2, 2)), 400, "16 kHz mono");
        row("8 kHz", speechUpload(wavWithField(24, 8000, 4)), 400, "16 kHz mono");
        row("data size differs", speechUpload(wavWithField(40, 100, 4)), 400, "does not match");
        // Adding one changes the lowest byte, which is written first, so the file starts with
        // SIFF.
        row("not RIFF", speechUpload(wavWithField(0, 0x46464952 + 1, 4)), 400, "not a WAV");
        // close() is left out, so the body ends without the final delimiter.
        Multipart unclosed;
        row("no closing boundary", unclosed.field("model", "grok-voice-transcribe-2.0").file(wav),
            400, "malformed");

        Multipart plain = speechUpload(wav);
        // These rows bypass the helper because their content type deliberately disagrees with the
        // body, while the helper takes both from one Multipart.
        QTest::newRow("not multipart")
            << QByteArray("audio/wav") << QByteArray::fromStdString(wav) << 400 << "multipart";
        QTest::newRow("no boundary") << QByteArray("multipart/form-data")
                                     << QByteArray::fromStdString(plain.body) << 400 << "boundary";
        QTest::newRow("other boundary")
            << QByteArray("multipart/form-data; boundary=Other")
            << QByteArray::fromStdString(plain.body) << 400 << "boundary";
    }

    void uploadIsValidated() {
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QString, error);

        // The upstream would answer any of these uploads, so an unchanged call count further down
        // shows that the server refused the body before forwarding it.
        rig_->upstream().setDefault("/v1/stt", {200, R"({"text":"ok"})"});
        const auto calls = rig_->upstream().callCount();
        auto client = rig_->server().client();
        const auto res =
            client.Post("/api/stt", {{"Authorization", "Bearer " + rig_->credential()}},
                        body.toStdString(), contentType.toStdString());
        QVERIFY(res);
        QCOMPARE(res->status, status);
        // An accepted upload is forwarded exactly once and has no error to compare.
        if (status == 200) {
            QCOMPARE(rig_->upstream().callCount(), calls + 1);
            return;
        }
        QCOMPARE(rig_->upstream().callCount(), calls);
        const auto answer = jsonOf(res->body);
        QVERIFY(answer["error"].is_string());
        QVERIFY2(answer["error"].get<std::string>().find(error.toStdString()) != std::string::npos,
                 res->body.c_str());
    }

    // What the application shows is "error" of the body; a 503 body is not shown at all.
    void upstreamTroubleMapsToTheContract_data() {
        QTest::addColumn<int>("upstreamStatus");
        QTest::addColumn<QString>("upstreamBody");
        QTest::addColumn<int>("delayMs");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("error");

        QTest::newRow("upstream 500")
            << 500 << R"({"error":"boom at /srv/x.py"})" << 0 << 502 << "speech service failed";
        QTest::newRow("upstream 503") << 503 << "" << 0 << 502 << "speech service failed";
        // The refused key is the server's own, so the client sees a 502; a 401 would read as if
        // its own credential were bad.
        QTest::newRow("upstream refuses our key")
            << 401 << R"({"error":"bad key"})" << 0 << 502 << "speech service failed";
        QTest::newRow("upstream rate limit") << 429 << "{}" << 0 << 429 << "busy";
        // A 200 from the upstream is not enough: without usable text the client gets a 502.
        QTest::newRow("answer without text")
            << 200 << R"({"words":[]})" << 0 << 502 << "unknown form";
        QTest::newRow("answer not JSON") << 200 << "<html>" << 0 << 502 << "unknown form";
        QTest::newRow("upstream too slow")
            << 200 << R"({"text":"late"})" << 3000 << 504 << "speech service timed out";
    }

    void upstreamTroubleMapsToTheContract() {
        QFETCH(int, upstreamStatus);
        QFETCH(QString, upstreamBody);
        QFETCH(int, delayMs);
        QFETCH(int, status);
        QFETCH(QString, error);

        rig_->upstream().queue("/v1/stt", {upstreamStatus, upstreamBody.toStdString(),
                                           std::chrono::milliseconds(delayMs)});
        auto client = rig_->server().client();
        // The limit of 2000 ms checked at the end lies below the 3000 ms delay of the slow row, so
        // a server that waited for the upstream would fail.
        QElapsedTimer timer;
        timer.start();
        const auto res = upload(client, rig_->credential(), speechUpload(wavOf(tonePcm(6400))));
        QVERIFY(res);
        QCOMPARE(res->status, status);
        const auto answer = jsonOf(res->body);
        // The error is the only member, so no upstream field slips through beside it.
        QCOMPARE(answer.size(), size_t(1));
        QVERIFY2(answer["error"].get<std::string>().find(error.toStdString()) != std::string::npos,
                 res->body.c_str());
        QVERIFY(res->body.find("/srv/x.py") == std::string::npos);  // upstream text stays there
        QVERIFY(timer.elapsed() < 2000);  // the configured 400 ms, not the upstream's delay
    }

    void unreachableUpstreamIs502() {
        // Works on a copy, so the shared rig keeps its address. Nothing normally listens on port 9
        // of the loopback address, so the connection itself fails.
        auto unreachable = rig_->config();
        unreachable.upstreamUrl = "http://127.0.0.1:9";
        InProcessServer server(unreachable);
        auto client = server.client();
        const auto res =
            upload(client, registerInstall(client), speechUpload(wavOf(tonePcm(6400))));
        QVERIFY(res);
        QCOMPARE(res->status, 502);
        QCOMPARE(jsonOf(res->body), (nlohmann::json{{"error", "speech service unavailable"}}));
    }

    void withoutKeySpeechIs503() {
        auto noKey = rig_->config();
        noKey.upstreamKey.clear();
        InProcessServer server(noKey);
        auto client = server.client();
        const auto calls = rig_->upstream().callCount();
        // The credential is registered with this server first, so the 503 comes from the missing
        // key and not from authorization.
        const auto res =
            upload(client, registerInstall(client), speechUpload(wavOf(tonePcm(6400))));
        QVERIFY(res);
        QCOMPARE(res->status, 503);
        // The copied configuration still points at the fake upstream, so a forwarded request would
        // show up in this count.
        QCOMPARE(rig_->upstream().callCount(), calls);
    }

  private:
    // Set from initTestCase until cleanupTestCase; the tests use it without a null check.
    std::unique_ptr<UpstreamRig> rig_;
};

// Supplies a main() with an event loop but no GUI, so no display is needed. The moc file is
// included below because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestSpeechRoute)
#include "TestSpeechRoute.moc"
