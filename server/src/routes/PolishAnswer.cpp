/*
 * Turns a model's raw answer into a checked JSON object, or into a short reason why it cannot be
 * used. The text is first freed of a Markdown code fence, then parsed, then held against the
 * candidates that were offered and the mode that was asked for. The first rule broken ends the
 * check, so a result is either complete or absent.
 */
#include "PolishAnswer.h"

#include <algorithm>

#include "Utf8.h"
#include "http/JsonInput.h"

namespace orvel::server {

// Works on views only, so the result points into content and is valid no longer than it. For
// "```json\n{}\n```" the opening backticks, the letters "json", the newline and the closing
// backticks go in turn, leaving "{}". A missing closing fence is tolerated.
std::string_view PolishAnswer::unwrapFence(std::string_view content) {
    std::string_view s = trimSpace(content);
    if (!s.starts_with("```")) return s;
    s.remove_prefix(3);
    while (!s.empty() &&
           ((s.front() >= 'a' && s.front() <= 'z') || (s.front() >= 'A' && s.front() <= 'Z'))) {
        s.remove_prefix(1);
    }
    if (!s.empty() && s.front() == '\n') s.remove_prefix(1);
    if (s.ends_with("```")) s.remove_suffix(3);
    return trimSpace(s);
}

tl::expected<nlohmann::json, std::string> PolishAnswer::check(
    std::string_view content, std::string_view mode, const std::vector<Candidate>& candidates) {
    const auto answer = parseJsonObject(unwrapFence(content));
    if (!answer) return tl::make_unexpected("not a JSON object");

    const std::string* text = stringMember(*answer, "text");
    const nlohmann::json* applied = arrayMember(*answer, "applied_aliases");
    const auto removedFillers = integerMember(*answer, "removed_fillers");
    const auto reordered = boolMember(*answer, "reordered");
    const auto answered = boolMember(*answer, "answered");
    if (!text || !applied || !removedFillers || !reordered || !answered) {
        return tl::make_unexpected("a required key is missing or of the wrong type");
    }
    const auto version = answer->find("prompt_version");
    if (version != answer->end() && !version->is_string()) {
        return tl::make_unexpected("prompt_version is not a string");
    }

    // Bounds the loop below before any entry is looked at: with 2 candidates, 3 applied aliases
    // fail here.
    if (applied->size() > candidates.size()) {
        return tl::make_unexpected("more applied aliases than candidates");
    }
    nlohmann::json appliedOut = nlohmann::json::array();
    for (const auto& alias : *applied) {
        const std::string* from = alias.is_object() ? stringMember(alias, "from") : nullptr;
        const std::string* to = alias.is_object() ? stringMember(alias, "to") : nullptr;
        if (!from || !to) return tl::make_unexpected("an applied alias is malformed");
        // Both halves must match one and the same candidate exactly: given a to A and b to B, an
        // alias from a to B is refused.
        const bool sent = std::any_of(candidates.begin(), candidates.end(), [&](const auto& c) {
            return c.heard == *from && c.canonical == *to;
        });
        if (!sent) return tl::make_unexpected("an applied alias was not among the candidates");
        appliedOut.push_back({{"from", *from}, {"to", *to}});
    }
    if (*removedFillers < 0) return tl::make_unexpected("removed_fillers is negative");

    // The modes loosen step by step: clean allows neither flag, organize allows reordering, and
    // answer demands the answered flag together with text that is not blank.
    if (mode == "clean" && (*reordered || *answered)) {
        return tl::make_unexpected("clean mode must neither reorder nor answer");
    }
    if (mode == "organize" && *answered)
        return tl::make_unexpected("organize mode must not answer");
    if (mode == "answer" && (!*answered || trimSpace(*text).empty())) {
        return tl::make_unexpected("answer mode must answer with text");
    }

    // Built anew from the checked values, so extra keys in the answer are dropped. The
    // prompt_version is the server's own constant, whatever string the answer carried.
    return nlohmann::json{
        {"text", *text},
        {"applied_aliases", std::move(appliedOut)},
        {"removed_fillers", *removedFillers},
        {"reordered", *reordered},
        {"answered", *answered},
        {"prompt_version", kPromptVersion},
    };
}

}  // namespace orvel::server
