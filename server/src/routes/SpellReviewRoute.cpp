/*
 * Has the upstream model review a user's correction and passes on only those issues that hold up
 * against the request. The request is checked completely before the upstream client is needed, so
 * a bad request gets 400 even on a server without a key. The model's answer is treated as
 * unreliable: an answer without a list of issues gives 502, while a single unusable issue is left
 * out and the others are kept.
 */
#include "SpellReviewRoute.h"

#include <unordered_set>

#include "Log.h"
#include "PolishAnswer.h"
#include "Utf8.h"
#include "http/JsonInput.h"
#include "http/JsonReply.h"
#include "upstream/ChatCompletion.h"
#include "upstream/Prompts.h"

namespace orvel::server {

namespace {

constexpr const char* kSpellReviewService = "spell review service";

}  // namespace

void SpellReviewRoute::handle(const HttpRequest&, const std::string& body, HttpResponse& res) {
    const auto json = parseJsonObject(body);
    if (!json) return replyError(res, 400, "expected a JSON object");
    const std::string* original = stringMember(*json, "original");
    const std::string* corrected = stringMember(*json, "corrected");
    // The list must be present but may be empty, which protects nothing.
    const nlohmann::json* protectedTerms = arrayMember(*json, "protected");
    if (!original || !corrected || !protectedTerms) {
        return replyError(res, 400, "original, corrected and protected are required");
    }
    // Both trimmed texts are views into the strings held by json, which must live until the last
    // issue has been checked. Trimming first also means that texts differing only in outer white
    // space count as equal.
    const std::string_view originalText = trimSpace(*original);
    const std::string_view correctedText = trimSpace(*corrected);
    if (originalText.empty() || correctedText.empty()) {
        return replyError(res, 400, "original and corrected must not be empty");
    }
    if (originalText == correctedText) {
        return replyError(res, 400, "original and corrected must differ");
    }
    if (protectedTerms->size() > kMaxProtectedTerms) {
        return replyError(res, 400, "at most 2000 protected terms");
    }
    // The lowered copies serve the comparison below; upstream receives the terms as the client
    // wrote them.
    std::unordered_set<std::string> protectedLower;
    for (const auto& term : *protectedTerms) {
        if (!term.is_string()) return replyError(res, 400, "protected terms must be strings");
        protectedLower.insert(lowerCase(term.get<std::string>()));
    }
    if (upstream_ == nullptr) return replyError(res, 503, "no upstream key");

    const nlohmann::json user = {
        {"original", originalText}, {"corrected", correctedText}, {"protected", *protectedTerms}};
    auto outcome = ChatCompletion::run(*upstream_, model_, Prompts::spellReview(), user.dump(),
                                       kSpellReviewService);
    if (!outcome) return replyError(res, outcome.error().status, outcome.error().message);
    const auto answer = parseJsonObject(PolishAnswer::unwrapFence(*outcome));
    const nlohmann::json* issues = answer ? arrayMember(*answer, "issues") : nullptr;
    if (issues == nullptr) {
        logLine("spell review: the model's answer has no issues list");
        return replyError(res, 502, "spell review service answered in an unknown form");
    }

    nlohmann::json kept = nlohmann::json::array();
    for (const auto& issue : *issues) {
        if (!issue.is_object()) continue;
        const std::string* wrong = stringMember(issue, "wrong");
        const std::string* right = stringMember(issue, "right");
        if (!wrong || !right || wrong->empty() || right->empty() || *wrong == *right) continue;
        // The whole of "wrong" is compared regardless of case: a protected term drops an issue
        // that names exactly that term, not one whose "wrong" merely contains it.
        if (protectedLower.contains(lowerCase(*wrong))) continue;
        // Unlike the comparison above, this search minds the case, so "wrong" has to be quoted
        // just as it stands in the corrected text.
        if (correctedText.find(*wrong) == std::string_view::npos) continue;
        nlohmann::json out = {{"wrong", *wrong}, {"right", *right}};
        // The reason is optional; an issue without one is kept and sent without the member.
        if (const std::string* why = stringMember(issue, "why")) out["why"] = *why;
        kept.push_back(std::move(out));
    }
    replyJson(res, 200, nlohmann::json{{"issues", std::move(kept)}});
}

}  // namespace orvel::server
