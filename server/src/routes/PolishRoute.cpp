/*
 * Turns a polish request into one upstream chat call and hands back the answer only when it passes
 * the contract check. The body is first read into a PolishRequest, so a malformed request ends
 * with 400 before the upstream is touched. Text, original text and candidates travel as one JSON
 * user message, while the mode picks the prompt. The reply is then checked against the same mode
 * and candidates that were sent, and wrapped in the chat-completion shape.
 */
#include "PolishRoute.h"

#include "Log.h"
#include "PolishAnswer.h"
#include "Utf8.h"
#include "http/JsonInput.h"
#include "http/JsonReply.h"
#include "upstream/ChatCompletion.h"
#include "upstream/Prompts.h"

namespace orvel::server {

namespace {

constexpr const char* kPolishService = "polish service";

struct PolishRequest {
    std::string text;
    std::string originalText;
    std::string mode;
    std::vector<PolishAnswer::Candidate> candidates;
};

// Stops at the first broken rule, so the error names one problem. The member pointers point into
// the local JSON, which dies on return, hence the copies into the request.
tl::expected<PolishRequest, std::string> readRequest(const std::string& body) {
    const auto json = parseJsonObject(body);
    if (!json) return tl::make_unexpected("expected a JSON object");
    PolishRequest request;

    const auto version = integerMember(*json, "contract_version");
    if (!version || *version != 2) return tl::make_unexpected("contract_version must be 2");
    const std::string* mode = stringMember(*json, "mode");
    if (!mode || (*mode != "clean" && *mode != "organize" && *mode != "answer")) {
        return tl::make_unexpected("mode must be clean, organize or answer");
    }
    request.mode = *mode;
    const std::string* text = stringMember(*json, "text");
    // Text of white space alone counts as empty, yet accepted text is stored untrimmed.
    // original_text below only has to be a string.
    if (!text || trimSpace(*text).empty())
        return tl::make_unexpected("text must be a non-empty string");
    request.text = *text;
    const std::string* original = stringMember(*json, "original_text");
    if (!original) return tl::make_unexpected("original_text must be a string");
    request.originalText = *original;

    const nlohmann::json* candidates = arrayMember(*json, "candidates");
    if (!candidates) return tl::make_unexpected("candidates must be an array");
    // Tested before any candidate is read: 12 pass, 13 are refused. The message spells the number
    // out, so it must change together with kMaxCandidates.
    if (candidates->size() > PolishRoute::kMaxCandidates) {
        return tl::make_unexpected("at most 12 candidates");
    }
    for (const auto& candidate : *candidates) {
        const std::string* heard =
            candidate.is_object() ? stringMember(candidate, "heard") : nullptr;
        const std::string* canonical =
            candidate.is_object() ? stringMember(candidate, "canonical") : nullptr;
        const auto confidence =
            candidate.is_object() ? candidate.find("confidence") : candidate.end();
        // For an element that is not an object heard is null, and the short circuit ends the test
        // before stringMember looks for source in it.
        if (!heard || heard->empty() || !canonical || canonical->empty() ||
            !stringMember(candidate, "source") || confidence == candidate.end() ||
            !confidence->is_number()) {
            return tl::make_unexpected(
                "each candidate needs heard, canonical, source and confidence");
        }
        // Source and confidence are demanded but dropped here; neither the model nor the answer
        // check sees them.
        request.candidates.push_back({*heard, *canonical});
    }
    return request;
}

}  // namespace

void PolishRoute::handle(const HttpRequest&, const std::string& body, HttpResponse& res) {
    const auto request = readRequest(body);
    if (!request) return replyError(res, 400, request.error());
    // Comes after the body check, so a malformed request gets 400 even on a server without a key.
    if (upstream_ == nullptr) return replyError(res, 503, "no upstream key");

    nlohmann::json candidates = nlohmann::json::array();
    for (const auto& candidate : request->candidates) {
        candidates.push_back({{"heard", candidate.heard}, {"canonical", candidate.canonical}});
    }
    const nlohmann::json user = {{"text", request->text},
                                 {"original_text", request->originalText},
                                 {"candidates", std::move(candidates)}};
    auto outcome = ChatCompletion::run(*upstream_, model_, Prompts::polish(request->mode),
                                       user.dump(), kPolishService);
    if (!outcome) return replyError(res, outcome.error().status, outcome.error().message);

    const auto checked = PolishAnswer::check(*outcome, request->mode, request->candidates);
    if (!checked) {
        // The log gets the mode and the broken rule; the client gets only a general 502.
        logLine("polish: the model's answer broke the contract (" + request->mode +
                "): " + checked.error());
        return replyError(res, 502, "polish service answered outside its contract");
    }
    // With the default error handler dump throws on invalid UTF-8; replace puts U+FFFD there
    // instead. The indent of -1 keeps the JSON on one line.
    const std::string content =
        checked->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    // The content is JSON text inside a JSON string, so the client has to parse twice.
    replyJson(
        res, 200,
        nlohmann::json{
            {"choices", nlohmann::json::array(
                            {{{"message", {{"role", "assistant"}, {"content", content}}}}})}});
}

}  // namespace orvel::server
