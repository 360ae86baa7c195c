/*
 * Answers a speech upload with its text and timed words, from the local recognizer when there is
 * one and otherwise from the upstream client. The upload is parsed first, so neither of them is
 * given a request that SpeechUpload refuses. Both paths end in the same JSON shape, while a
 * failure keeps its origin in the status: 400 for the upload, 500 for the local decoder, 503
 * without an upstream client and 502 for an upstream answer in an unknown form.
 */
#include "SpeechRoute.h"

#include <variant>
#include <vector>

#include "Log.h"
#include "SpeechUpload.h"
#include "WavCheck.h"
#include "http/JsonInput.h"
#include "http/JsonReply.h"
#include "upstream/UpstreamFailure.h"

namespace orvel::server {

namespace {

constexpr const char* kSpeechService = "speech service";

// The contract's answer from the upstream one: "text" as it came, and the words that have a
// text, a start and an end. Everything else upstream sends stays here.
std::optional<nlohmann::json> contractAnswer(const std::string& upstreamBody) {
    const auto answer = parseJsonObject(upstreamBody);
    const std::string* text = answer ? stringMember(*answer, "text") : nullptr;
    if (text == nullptr) return std::nullopt;
    nlohmann::json words = nlohmann::json::array();
    // A missing list is no failure: the answer then carries an empty "words" array beside its
    // text.
    if (const nlohmann::json* list = arrayMember(*answer, "words")) {
        for (const auto& word : *list) {
            if (!word.is_object()) continue;
            const std::string* wordText = stringMember(word, "text");
            const auto start = word.find("start");
            const auto end = word.find("end");
            if (wordText == nullptr || start == word.end() || !start->is_number() ||
                end == word.end() || !end->is_number()) {
                // One incomplete word is dropped alone, so the text and the other words still
                // reach the client.
                continue;
            }
            words.push_back({{"text", *wordText},
                             {"start", start->get<double>()},
                             {"end", end->get<double>()}});
        }
    }
    return nlohmann::json{{"text", *text}, {"words", std::move(words)}};
}

}  // namespace

void SpeechRoute::handle(const HttpRequest& req, const std::string& body, HttpResponse& res) {
    // upload.wav is a view into body, so body must stay unchanged until the recognizer or postForm
    // has taken the audio.
    const auto parsed = SpeechUpload::parse(req.header("Content-Type"), body);
    if (!parsed) return replyError(res, 400, parsed.error());
    const SpeechUpload& upload = *parsed;

    // The local recognizer wins even when an upstream client is set too. It gets the bare samples
    // only; the keyterms are checked but not passed on.
    if (recognizer_ != nullptr) {
        const auto result = recognizer_->recognize(WavCheck::pcm(upload.wav));
        if (!result) {
            logLine("local speech: the decoder failed");
            return replyError(res, 500, "local speech recognition failed");
        }
        nlohmann::json words = nlohmann::json::array();
        for (const auto& word : result->words) {
            words.push_back({{"text", word.text}, {"start", word.start}, {"end", word.end}});
        }
        return replyJson(res, 200, nlohmann::json{{"text", result->text}, {"words", words}});
    }

    if (upstream_ == nullptr) return replyError(res, 503, "no upstream key");

    std::vector<UpstreamFormField> fields;
    fields.push_back({"model", upstreamModel_, {}, {}});
    // Each keyterm becomes a form field of its own under the same name, in the order the client
    // sent them.
    for (const auto& term : upload.keyterms) fields.push_back({"keyterm", term, {}, {}});
    fields.push_back({"file", upload.wav, "speech.wav", "audio/wav"});
    const auto reply = upstream_->postForm("/v1/stt", fields);
    if (auto failure = UpstreamFailure::of(reply, kSpeechService)) {
        return replyError(res, failure->status, failure->message);
    }
    auto answer = contractAnswer(reply.body);
    if (!answer) {
        logLine("upstream speech service: 2xx answer without a text");
        return replyError(res, 502, "speech service answered in an unknown form");
    }
    replyJson(res, 200, *answer);
}

}  // namespace orvel::server
