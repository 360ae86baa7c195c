// POST api/polish and POST api/verify-correction over loopback against the fake upstream: the
// request checks, the prompt and request sent upstream, the answer's content decoded under the
// application's rules for each mode, and upstream trouble.

#include <httplib.h>

#include <QtTest>
#include <nlohmann/json.hpp>
#include <string>

#include "TestRequests.h"
#include "UpstreamRig.h"

using namespace orvel::server;
using namespace orvel::server::test;
using nlohmann::json;

namespace {

// Given to the rig as the upstream key and later compared with the Authorization header that the
// fake upstream received.
constexpr const char* kKey = "test-upstream-key-Zp4";

json jsonOf(const std::string& body) {
    // With exceptions off, bad input gives a discarded value that fails every is_object() check,
    // so callers get a failed check instead of a parse exception.
    return json::parse(body, nullptr, false);
}

std::string trimmed(const std::string& text) {
    const auto begin = text.find_first_not_of(" \t\r\n");
    // Text made only of blanks becomes empty, which is what the answer mode check below relies on.
    if (begin == std::string::npos) return {};
    return text.substr(begin, text.find_last_not_of(" \t\r\n") - begin + 1);
}

// The application's reading of a polish answer, written from its rules rather than from the
// server's code: the first choice's content, a ```json fence removed, the required keys with
// their types, and the checks against the mode and the candidates sent. Empty when accepted,
// otherwise why not.
std::string clientRefusal(const std::string& body, const std::string& mode,
                          const json& candidates) {
    // The reply is const, and operator[] on a const json must not be given a missing key, so each
    // level is tested before the next one is opened.
    const json answer = jsonOf(body);
    if (!answer.is_object() || !answer.contains("choices") || !answer["choices"].is_array() ||
        answer["choices"].empty() || !answer["choices"][0].is_object() ||
        !answer["choices"][0].contains("message") || !answer["choices"][0]["message"].is_object() ||
        !answer["choices"][0]["message"].contains("content") ||
        !answer["choices"][0]["message"]["content"].is_string()) {
        return "unreadable";
    }
    std::string content = trimmed(answer["choices"][0]["message"]["content"].get<std::string>());
    // Strips the opening backticks, any language word, one newline and the closing backticks. From
    // ```json, a newline, {...}, a newline and ``` this leaves {...} and a newline, which the last
    // trim removes.
    if (content.starts_with("```")) {
        content.erase(0, 3);
        while (!content.empty() && std::isalpha(static_cast<unsigned char>(content[0]))) {
            content.erase(0, 1);
        }
        if (!content.empty() && content[0] == '\n') content.erase(0, 1);
        if (content.ends_with("```")) content.erase(content.size() - 3);
        content = trimmed(content);
    }
    const json result = jsonOf(content);
    // Extra keys are tolerated and prompt_version may be absent, but a present one must be a
    // string. removed_fillers must be a JSON integer: 3.0 parses as a float and is refused here.
    if (!result.is_object() || !result.contains("text") || !result["text"].is_string() ||
        !result.contains("applied_aliases") || !result["applied_aliases"].is_array() ||
        !result.contains("removed_fillers") || !result["removed_fillers"].is_number_integer() ||
        !result.contains("reordered") || !result["reordered"].is_boolean() ||
        !result.contains("answered") || !result["answered"].is_boolean() ||
        (result.contains("prompt_version") && !result["prompt_version"].is_string())) {
        return "not structured";
    }
    // Repeats are allowed as long as the total stays within the number of candidates: with two
    // sent, the same alias may appear twice but not three times.
    if (result["applied_aliases"].size() > candidates.size()) return "too many aliases";
    for (const auto& alias : result["applied_aliases"]) {
        bool sent = false;
        for (const auto& candidate : candidates) {
            // Both halves must match the same candidate. Taking "from" of one and "to" of another
            // is refused even though both strings were sent.
            sent = sent || (alias.value("from", "") == candidate["heard"] &&
                            alias.value("to", "") == candidate["canonical"]);
        }
        if (!sent) return "alias not sent";
    }
    if (result["removed_fillers"].get<long long>() < 0) return "negative fillers";
    const bool reordered = result["reordered"];
    const bool answered = result["answered"];
    // Clean allows neither flag, organize may reorder but not answer, and answer must answer with
    // text that is not blank. Empty text is therefore fine in the first two modes, and reordering
    // is fine in answer mode.
    if (mode == "clean" && (reordered || answered)) return "clean mode broken";
    if (mode == "organize" && answered) return "organize mode broken";
    if (mode == "answer" && (!answered || trimmed(result["text"]).empty())) {
        return "answer mode broken";
    }
    return {};
}

// Two entries, so the alias limit in these tests is two. The second one takes non-ASCII text
// through the whole path, and source and confidence are there to show that they are not forwarded
// upstream.
const json kCandidates = json::parse(R"([
    {"heard":"or vel","canonical":"Orvel","source":"approved_alias","confidence":1.0},
    {"heard":"张山","canonical":"张三","source":"approved_alias","confidence":1.0}])");

// A request that passes every check, so a test that changes one field knows which rule it hit. The
// nested pairs become a JSON object because each one starts with a string.
json polishRequest(const std::string& mode, const json& candidates = kCandidates) {
    return {{"text", "um so or vel is uh great"},
            {"original_text", "um so or vel is uh great"},
            {"candidates", candidates},
            {"mode", mode},
            {"contract_version", 2}};
}

}  // namespace

// All tests share one server, one fake upstream and one credential through rig_. A test queues the
// upstream's reply first and posts afterwards, and compares call counts with a value taken before
// the request, since earlier tests have left calls behind.
class TestPolishRoute : public QObject {
    Q_OBJECT

  private:
    // Sends valid JSON with the rig's credential, using a new client each time. Tests that need a
    // malformed body post it themselves, because dump() would turn any string into valid JSON.
    httplib::Result post(const char* path, const json& body) {
        auto client = rig_->server().client();
        return client.Post(path, {{"Authorization", "Bearer " + rig_->credential()}}, body.dump(),
                           "application/json");
    }

  private slots:
    void initTestCase() {
        rig_ = std::make_unique<UpstreamRig>(kKey, [](ServerConfig& config) {
            config.upstreamChatModel = "upstream-chat-model";
            // Every test spends requests from the same credential, so an ordinary limit could make
            // later tests fail with an unrelated status.
            config.hostedRequestsPerMinute = 10000;  // the limit has its own test
        });
        // A failure in initTestCase makes Qt Test skip the remaining tests, which would otherwise
        // all fail for want of a credential.
        QVERIFY(!rig_->credential().empty());
    }

    // Ends the rig when the tests are done instead of leaving it to the destructor of the test
    // object.
    void cleanupTestCase() { rig_.reset(); }

    // Each row is a model answer that the server must accept, with the text expected after
    // decoding.
    void answerDecodesUnderTheContract_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("text");

        QTest::newRow("clean")
            << "clean"
            << R"({"text":"So Orvel is great.","applied_aliases":[{"from":"or vel","to":"Orvel"}],"removed_fillers":2,"reordered":false,"answered":false})"
            << "So Orvel is great.";
        // Covers two things at once: the ```json fence has to be removed, and the unknown "note"
        // key must not reach the application.
        QTest::newRow("organize in a fence")
            << "organize"
            << "```json\n{\"text\":\"- Orvel\\n- "
               "great\",\"applied_aliases\":[],\"removed_fillers\":0,\"reordered\":true,"
               "\"answered\":false,\"note\":\"extra\"}\n```"
            << "- Orvel\n- great";
        // The same alias twice is exactly the limit for two candidates. The model's own
        // prompt_version must be overwritten, not passed through.
        QTest::newRow("answer, own prompt version replaced")
            << "answer"
            << R"({"text":"Yes, it is.","applied_aliases":[{"from":"张山","to":"张三"},{"from":"张山","to":"张三"}],"removed_fillers":1,"reordered":false,"answered":true,"prompt_version":"model-says"})"
            << "Yes, it is.";
        // Empty text is valid here, while the same text in answer mode would be refused.
        QTest::newRow("clean, empty text")
            << "clean"
            << R"({"text":"","applied_aliases":[],"removed_fillers":0,"reordered":false,"answered":false})"
            << "";
        // 3.0 is a float in JSON and clientRefusal accepts only integers, so this passes only if
        // the server writes the count back as an integer.
        QTest::newRow("whole-number filler count")
            << "clean"
            << R"({"text":"Fine.","applied_aliases":[],"removed_fillers":3.0,"reordered":false,"answered":false})"
            << "Fine.";
    }

    void answerDecodesUnderTheContract() {
        QFETCH(QString, mode);
        QFETCH(QString, content);
        QFETCH(QString, text);

        // The reply has to be queued before the post, which triggers the upstream call and waits
        // for its result.
        rig_->upstream().queue("/v1/chat/completions",
                               {200, FakeUpstream::chatAnswer(content.toStdString())});
        const auto res = post("/api/polish", polishRequest(mode.toStdString()));
        QVERIFY(res);
        QCOMPARE(res->status, 200);
        // Runs the application's reading first, so the lines below may index the answer without
        // checking each level again.
        QCOMPARE(clientRefusal(res->body, mode.toStdString(), kCandidates), std::string());
        // The content is a string holding JSON, hence the second parse. No fence is removed here,
        // so the server must return bare JSON.
        const json result = jsonOf(jsonOf(res->body)["choices"][0]["message"]["content"]);
        QCOMPARE(result["text"].get<std::string>(), text.toStdString());
        // The server's own version is expected in every row, whether the model sent one or not.
        QCOMPARE(result["prompt_version"], json("orvel-polish-1"));
        QVERIFY(!result.contains("note"));
    }

    // Each mode's prompt must state the flag rule that the decoder enforces for that mode, or the
    // model would be refused for breaking a rule it was never told.
    void requestSentUpstreamCarriesPromptAndCandidates_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("rule");
        QTest::newRow("clean") << "clean"
                               << R"("reordered" and "answered" are always false)";
        QTest::newRow("organize") << "organize"
                                  << R"("answered" is always false)";
        QTest::newRow("answer") << "answer"
                                << R"("answered" is always true)";
    }

    void requestSentUpstreamCarriesPromptAndCandidates() {
        QFETCH(QString, mode);
        QFETCH(QString, rule);
        // Only the outgoing request matters here, so the reply can be a plain failure.
        rig_->upstream().queue("/v1/chat/completions", {500, "{}"});
        const auto before = rig_->upstream().calls().size();
        QVERIFY(post("/api/polish", polishRequest(mode.toStdString())));
        const auto calls = rig_->upstream().calls();
        // Exactly one new call, which also shows that the server does not repeat a request after a
        // 500.
        QCOMPARE(calls.size(), before + 1);
        const auto& call = calls.back();
        QCOMPARE(call.path, std::string("/v1/chat/completions"));
        // Upstream must get the server's key, not the credential that the client sent.
        QCOMPARE(call.authorization, std::string("Bearer ") + kKey);
        const json sent = jsonOf(call.body);
        QCOMPARE(sent["model"], json("upstream-chat-model"));
        QCOMPARE(sent["response_format"], json({{"type", "json_object"}}));
        // One system message with the rules, then one user message with the data.
        QCOMPARE(sent["messages"].size(), size_t(2));
        const std::string system = sent["messages"][0]["content"];
        QVERIFY(system.find(rule.toStdString()) != std::string::npos);
        QVERIFY(system.find(R"("applied_aliases")") != std::string::npos);
        // The heading lines the application strips from polished text never appear.
        for (const char* heading : {"词库（专有名词按此拼写）", "拼写校对用（禁止出现在输出里）",
                                    "当前这句话命中的用户私有纠错"}) {
            QVERIFY(system.find(heading) == std::string::npos);
        }
        // The user message is itself JSON, so the dictated text stays a quoted value apart from
        // the instructions.
        const json user = jsonOf(sent["messages"][1]["content"]);
        QCOMPARE(user["text"], json("um so or vel is uh great"));
        // Only heard and canonical are forwarded; source and confidence from the request are gone.
        QCOMPARE(user["candidates"], json::parse(R"([{"heard":"or vel","canonical":"Orvel"},
                                 {"heard":"张山","canonical":"张三"}])"));
    }

    // Most rows take an acceptable answer and break one rule, so each points at a single check.
    void answerBreakingTheContractIs502_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("upstreamBody");

        // Wraps the content in a well-formed chat reply, leaving the content as the only thing
        // wrong. The last two rows skip it because there the reply itself is broken.
        const auto chat = [](const char* content) {
            return QString::fromStdString(FakeUpstream::chatAnswer(content));
        };
        QTest::newRow("clean reordered")
            << "clean"
            << chat(
                   R"({"text":"x","applied_aliases":[],"removed_fillers":0,"reordered":true,"answered":false})");
        QTest::newRow("organize answered")
            << "organize"
            << chat(
                   R"({"text":"x","applied_aliases":[],"removed_fillers":0,"reordered":false,"answered":true})");
        QTest::newRow("answer not answered")
            << "answer"
            << chat(
                   R"({"text":"x","applied_aliases":[],"removed_fillers":0,"reordered":false,"answered":false})");
        // The answered flag is right and the text is two spaces, so only the check for blank text
        // can refuse it.
        QTest::newRow("answer empty")
            << "answer"
            << chat(
                   R"({"text":"  ","applied_aliases":[],"removed_fillers":0,"reordered":false,"answered":true})");
        QTest::newRow("alias never sent")
            << "clean"
            << chat(
                   R"({"text":"x","applied_aliases":[{"from":"a","to":"b"}],"removed_fillers":0,"reordered":false,"answered":false})");
        // Both strings were sent, but in different candidates; a server that looked up each half
        // separately would let this through.
        QTest::newRow("alias halves of two candidates")
            << "clean"
            << chat(
                   R"({"text":"x","applied_aliases":[{"from":"or vel","to":"张三"}],"removed_fillers":0,"reordered":false,"answered":false})");
        // Each alias is valid by itself, so only the count of three against two candidates fails.
        QTest::newRow("more aliases than candidates")
            << "clean"
            << chat(
                   R"({"text":"x","applied_aliases":[{"from":"or vel","to":"Orvel"},{"from":"or vel","to":"Orvel"},{"from":"or vel","to":"Orvel"}],"removed_fillers":0,"reordered":false,"answered":false})");
        QTest::newRow("negative fillers")
            << "clean"
            << chat(
                   R"({"text":"x","applied_aliases":[],"removed_fillers":-1,"reordered":false,"answered":false})");
        // The counterpart of the accepted 3.0: a fraction has no integer form and must be refused,
        // not rounded.
        QTest::newRow("fractional fillers")
            << "clean"
            << chat(
                   R"({"text":"x","applied_aliases":[],"removed_fillers":1.5,"reordered":false,"answered":false})");
        QTest::newRow("missing answered")
            << "clean"
            << chat(R"({"text":"x","applied_aliases":[],"removed_fillers":0,"reordered":false})");
        QTest::newRow("content not JSON") << "clean" << chat("Sure! Here is the text.");
        QTest::newRow("no choices") << "clean"
                                    << R"({"id":"x"})";
        QTest::newRow("body not JSON") << "clean"
                                       << "<html>";
    }

    void answerBreakingTheContractIs502() {
        QFETCH(QString, mode);
        QFETCH(QString, upstreamBody);
        // The application itself would refuse this answer: the server must not pass it on.
        QVERIFY(
            !clientRefusal(upstreamBody.toStdString(), mode.toStdString(), kCandidates).empty());
        // Upstream reports 200, so the expected 502 can come only from the server's check of the
        // body.
        rig_->upstream().queue("/v1/chat/completions", {200, upstreamBody.toStdString()});
        const auto res = post("/api/polish", polishRequest(mode.toStdString()));
        QVERIFY(res);
        QCOMPARE(res->status, 502);
        QVERIFY(jsonOf(res->body)["error"].is_string());
        QVERIFY(res->body.size() < 180);  // the application shows the first 180 characters
    }

    void badRequestsAre400_data() {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("error");
        // Changes one field of a valid request. A null value means "remove the key", so this
        // helper cannot build a request that holds an explicit null.
        const auto with = [](const char* key, const json& value) {
            json request = polishRequest("clean");
            if (value.is_null()) {
                request.erase(key);
            } else {
                request[key] = value;
            }
            return QString::fromStdString(request.dump());
        };
        json thirteen = json::array();
        // One more than the limit of 12. The entries are identical, so repeats count towards the
        // limit.
        for (int i = 0; i < 13; ++i) thirteen.push_back(kCandidates[0]);
        // Works on a copy because kCandidates is shared. The second entry is the broken one, so
        // checking only the first would not be enough.
        json noCanonical = kCandidates;
        noCanonical[1].erase("canonical");

        QTest::newRow("not JSON") << "text=hi"
                                  << "JSON object";
        QTest::newRow("raw mode") << with("mode", "raw") << "mode";
        QTest::newRow("old contract") << with("contract_version", 1) << "contract_version";
        QTest::newRow("no contract version")
            << with("contract_version", nullptr) << "contract_version";
        // Not empty, but only whitespace, so the server has to trim before it tests.
        QTest::newRow("blank text") << with("text", " \n ") << "text";
        QTest::newRow("text not a string") << with("text", 5) << "text";
        QTest::newRow("no original text") << with("original_text", nullptr) << "original_text";
        QTest::newRow("13 candidates") << with("candidates", thirteen) << "at most 12";
        QTest::newRow("candidate without canonical")
            << with("candidates", noCanonical) << "each candidate";
        QTest::newRow("candidates not a list") << with("candidates", "x") << "candidates";
    }

    void badRequestsAre400() {
        QFETCH(QString, body);
        QFETCH(QString, error);
        const auto calls = rig_->upstream().callCount();
        auto client = rig_->server().client();
        const auto res =
            client.Post("/api/polish", {{"Authorization", "Bearer " + rig_->credential()}},
                        body.toStdString(), "application/json");
        QVERIFY(res);
        QCOMPARE(res->status, 400);
        // The message must name the field at fault; the status alone would not show that the
        // intended check fired.
        QVERIFY2(jsonOf(res->body)["error"].get<std::string>().find(error.toStdString()) !=
                     std::string::npos,
                 res->body.c_str());
        // A bad request is refused before any upstream call is made.
        QCOMPARE(rig_->upstream().callCount(), calls);
    }

    void upstreamTroubleMapsToStatuses_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("upstreamStatus");
        QTest::addColumn<int>("delayMs");
        QTest::addColumn<int>("status");
        QTest::newRow("polish, upstream 500") << "/api/polish" << 500 << 0 << 502;
        // The reply would be a 200, but it comes only after 3000 ms; the row depends on the server
        // giving up sooner.
        QTest::newRow("polish, upstream too slow") << "/api/polish" << 200 << 3000 << 504;
        // The upstream limit keeps its status, unlike a 500, which becomes 502.
        QTest::newRow("polish, upstream limit") << "/api/polish" << 429 << 0 << 429;
        QTest::newRow("review, upstream 500") << "/api/verify-correction" << 500 << 0 << 502;
        QTest::newRow("review, upstream too slow")
            << "/api/verify-correction" << 200 << 3000 << 504;
    }

    void upstreamTroubleMapsToStatuses() {
        QFETCH(QString, path);
        QFETCH(int, upstreamStatus);
        QFETCH(int, delayMs);
        QFETCH(int, status);
        rig_->upstream().queue("/v1/chat/completions",
                               {upstreamStatus, "{}", std::chrono::milliseconds(delayMs)});
        // Each path needs a body that passes its own validation, otherwise the answer would be 400
        // and upstream would never be asked. For the review that means two different texts and a
        // list, even an empty one.
        const json body =
            path == "/api/polish"
                ? polishRequest("clean")
                : json{{"original", "a"}, {"corrected", "b"}, {"protected", json::array()}};
        const auto res = post(path.toUtf8().constData(), body);
        QVERIFY(res);
        QCOMPARE(res->status, status);
        QVERIFY(jsonOf(res->body)["error"].is_string());
    }

    void withoutKeyPolishAndReviewAre503() {
        // A copy of the rig's settings that differs only in the key, so the missing key is what
        // causes the 503.
        auto noKey = rig_->config();
        noKey.upstreamKey.clear();
        InProcessServer server(noKey);
        auto client = server.client();
        // This is a separate server, so the test registers an install with it instead of using the
        // rig's credential.
        const std::string credential = registerInstall(client);
        const auto calls = rig_->upstream().callCount();
        // Both bodies are valid, which keeps a 400 from hiding the answer under test.
        for (const auto& [path, body] :
             {std::pair{"/api/polish", polishRequest("answer")},
              std::pair{
                  "/api/verify-correction",
                  json{{"original", "a"}, {"corrected", "b"}, {"protected", json::array()}}}}) {
            const auto res = client.Post(path, {{"Authorization", "Bearer " + credential}},
                                         body.dump(), "application/json");
            QVERIFY(res);
            QCOMPARE(res->status, 503);
            QCOMPARE(jsonOf(res->body), (json{{"error", "no upstream key"}}));
        }
        QCOMPARE(rig_->upstream().callCount(), calls);
    }

    void reviewKeepsOnlyUsableIssues() {
        // Two of the eight entries survive. Dropped are the two protected words in another case,
        // the entry that is not an object, the empty "wrong", the word found nowhere in the text
        // and the one whose "right" equals its "wrong". The ÄPFEL entry needs case folding beyond
        // ASCII.
        const json issues = json::parse(R"({"issues":[
            {"wrong":"orvel","right":"Orvel!","why":"protected, whatever the case"},
            "not an object",
            {"wrong":"","right":"x"},
            {"wrong":"teh","right":"the"},
            {"wrong":"recieve","right":"receive","why":"spelling"},
            {"wrong":"nowhere","right":"in the text"},
            {"wrong":"same","right":"same"},
            {"wrong":"ÄPFEL","right":"Äpfel"}]})");
        // The review answer may come in a fence as well, so the server has to remove it here too.
        rig_->upstream().queue(
            "/v1/chat/completions",
            {200, FakeUpstream::chatAnswer("```json\n" + issues.dump() + "\n```")});
        // Index of the call this test is about to cause, used further down to pick it out of the
        // shared list.
        const auto before = rig_->upstream().calls().size();
        const auto res =
            post("/api/verify-correction", {{"original", "  Orvel will recieve teh same äpfel "},
                                            {"corrected", "ORVEL will recieve teh same ÄPFEL"},
                                            {"protected", {"ORVEL", "äpfel"}}});
        QVERIFY(res);
        QCOMPARE(res->status, 200);
        // The order is kept, and a missing "why" stays missing instead of being filled in.
        QCOMPARE(jsonOf(res->body), json::parse(R"({"issues":[
                     {"wrong":"teh","right":"the"},
                     {"wrong":"recieve","right":"receive","why":"spelling"}]})"));

        const json user =
            jsonOf(jsonOf(rig_->upstream().calls().at(before).body)["messages"][1]["content"]);
        // Upstream gets the text without its outer spaces, while the protected words keep the case
        // they were sent in.
        QCOMPARE(user["original"], json("Orvel will recieve teh same äpfel"));
        QCOMPARE(user["protected"], json({"ORVEL", "äpfel"}));
    }

    void reviewRequestsAreValidated_data() {
        QTest::addColumn<QString>("body");
        // The texts differ only in outer spaces, so the comparison has to come after trimming.
        QTest::newRow("equal after trimming")
            << R"({"original":" same ","corrected":"same","protected":[]})";
        QTest::newRow("empty corrected") << R"({"original":"a","corrected":"  ","protected":[]})";
        // The list is required even when there is nothing to protect; an empty one is accepted, an
        // absent one is not.
        QTest::newRow("no protected") << R"({"original":"a","corrected":"b"})";
        // Being a list is not enough: its entries must be strings.
        QTest::newRow("protected number") << R"({"original":"a","corrected":"b","protected":[1]})";
        QTest::newRow("original not a string")
            << R"({"original":1,"corrected":"b","protected":[]})";
    }

    void reviewRequestsAreValidated() {
        QFETCH(QString, body);
        const auto calls = rig_->upstream().callCount();
        auto client = rig_->server().client();
        const auto res = client.Post("/api/verify-correction",
                                     {{"Authorization", "Bearer " + rig_->credential()}},
                                     body.toStdString(), "application/json");
        QVERIFY(res);
        QCOMPARE(res->status, 400);
        // As with polish, a refused request must not cost an upstream call.
        QCOMPARE(rig_->upstream().callCount(), calls);
    }

  private:
    // Created in initTestCase and released in cleanupTestCase, so it is set for every test in
    // between.
    std::unique_ptr<UpstreamRig> rig_;
};

// Runs the tests on a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestPolishRoute)
#include "TestPolishRoute.moc"
