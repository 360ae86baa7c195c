// The local speech engine: pocketsphinx with Debian's English model on a recording that ships
// with pocketsphinx, directly and through api/stt on a server without an upstream key.

#include <httplib.h>

#include <QtTest>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "TestRequests.h"
#include "upstream/LocalRecognizer.h"

using namespace orvel::server;
using namespace orvel::server::test;

namespace {

// 16 kHz mono 16-bit little-endian PCM of someone saying "go forward ten meters".
std::string goForward() {
    std::ifstream in(ORVEL_POCKETSPHINX_TESTDATA "/goforward.raw", std::ios::binary);
    std::ostringstream pcm;
    pcm << in.rdbuf();
    return pcm.str();
}

}  // namespace

class TestLocalRecognizer : public QObject {
    Q_OBJECT

  private slots:
    void recognisesTheGoldenRecordingWithWordTimes() {
        const std::string pcm = goForward();
        QVERIFY(pcm.size() > 80000);
        auto loaded = LocalRecognizer::load(ORVEL_DEFAULT_SPEECH_MODEL_DIR);
        QVERIFY2(loaded, loaded ? "" : loaded.error().message.c_str());
        LocalRecognizer& recognizer = **loaded;
        const auto result = recognizer.recognize(pcm);
        QVERIFY(result);
        QCOMPARE(result->text, std::string("go forward ten meters"));

        QStringList words;
        double previousEnd = 0;
        for (const auto& word : result->words) {
            words << QString::fromStdString(word.text);
            QVERIFY(word.start >= previousEnd - 1e-9);
            QVERIFY(word.end > word.start);
            previousEnd = word.end;
        }
        QCOMPARE(words, QStringList({"go", "forward", "ten", "meters"}));
        QVERIFY(previousEnd <= double(pcm.size()) / 32000.0 + 0.01);

        // The decoder is reused: a second run gives the same answer.
        QCOMPARE(recognizer.recognize(pcm)->text, result->text);
    }

    void missingModelIsReported() {
        const auto loaded = LocalRecognizer::load("/nonexistent/model");
        QVERIFY(!loaded);
        QVERIFY(loaded.error().message.starts_with("the speech model is missing"));
    }

    void speechRouteAnswersTheContractWithoutAKey() {
        ServerConfig config;
        config.sttEngine = SttEngine::Local;
        InProcessServer server(config);
        auto client = server.client();
        const std::string credential = registerInstall(client);
        const auto upload = speechUpload(wavOf(goForward()), {"meters"});
        const auto res = client.Post("/api/stt", {{"Authorization", "Bearer " + credential}},
                                     upload.body, upload.contentType());
        QVERIFY(res);
        QCOMPARE(res->status, 200);
        const auto answer = nlohmann::json::parse(res->body);
        QCOMPARE(answer["text"], nlohmann::json("go forward ten meters"));
        QCOMPARE(answer["words"].size(), size_t(4));
        for (const auto& word : answer["words"]) {
            QVERIFY(word["text"].is_string());
            QVERIFY(word["start"].is_number() && word["end"].is_number());
        }

        // Without a key the chat routes say so; the application handles 503.
        const auto polish = client.Post(
            "/api/polish", {{"Authorization", "Bearer " + credential}},
            R"({"text":"hi","original_text":"hi","candidates":[],"mode":"clean","contract_version":2})",
            "application/json");
        QVERIFY(polish);
        QCOMPARE(polish->status, 503);
    }
};

QTEST_GUILESS_MAIN(TestLocalRecognizer)
#include "TestLocalRecognizer.moc"
