#include "LexiconRoute.h"

#include "AccountJson.h"
#include "AccountRoute.h"
#include "Log.h"
#include "http/JsonInput.h"
#include "http/JsonReply.h"
#include "store/LexiconMerge.h"

namespace orvel::server {

void LexiconRoute::sync(const HttpRequest& req, const std::string& body, HttpResponse& res) {
    const auto json = parseJsonObject(body);
    if (!json) return replyError(res, 400, "expected a JSON object");
    auto incoming = AccountJson::lexicon(*json);
    if (!incoming) return replyError(res, 400, incoming.error());
    // A push of more live entries than the dictionary may hold could never be kept whole; the
    // deletions it carries beside them are bounded on their own.
    const auto entries = store_.quotas().lexiconEntries;
    std::int64_t deletions = 0;
    for (const auto& term : incoming->terms) deletions += term.deleted ? 1 : 0;
    for (const auto& alias : incoming->aliases) deletions += alias.deleted ? 1 : 0;
    const auto live = std::int64_t(incoming->terms.size() + incoming->aliases.size()) - deletions;
    if (live > entries) {
        return replyError(res, 400,
                          "a dictionary push may hold at most " + std::to_string(entries) +
                              " terms and aliases together");
    }
    if (deletions > LexiconMerge::kKeptTombstones) {
        return replyError(res, 400,
                          "a dictionary push may hold at most " +
                              std::to_string(LexiconMerge::kKeptTombstones) + " deletions");
    }
    const std::size_t pushed = incoming->terms.size() + incoming->aliases.size();
    const auto turn = writes_.begin(req.accountId, AccountWrites::Kind::Dictionary, pushed, res);
    if (!turn) return;
    std::size_t written = 0;
    auto merged = store_.mergeLexicon(req.accountId, req.sessionHash, *incoming, &written);
    turn->wrote(written);
    if (!merged) {
        return AccountRoute::refuseWrite(
            res, merged.error(),
            "the account's dictionary is full (" + std::to_string(store_.quotas().lexiconEntries) +
                " terms and aliases); new entries stay on this computer",
            "dictionary sync");
    }
    // What its next push's answer will read: the dictionary as it now stands.
    turn->holds((*merged)->accountRows());
    // Read from the store a step at a time as the client takes it: an answer not taken holds
    // one step's entries, never the dictionary.
    res.status = 200;
    res.contentType = "application/json";
    res.streamBlocks = true;
    res.streamPieceBytes = kAnswerPieceBytes;
    res.stream = [this, merge = std::move(*merged), begun = false, inAliases = false, first = true,
                  done = false]() mutable -> std::optional<std::string> {
        if (done) return std::string();
        std::string piece = begun ? "" : "{\"terms\":[";
        begun = true;
        const auto add = [&piece, &first](const nlohmann::json& entry) {
            if (!first) piece += ',';
            first = false;
            piece += entry.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        };
        // A part may hold nothing (every entry of a step was one the pusher sent as kept).
        for (;;) {
            auto part = store_.lexiconAnswer(*merge);
            if (!part) {
                logFailure("dictionary answer", part.error());
                return std::nullopt;
            }
            if (!*part) {
                piece += inAliases ? "]}" : "],\"aliases\":[]}";
                done = true;
                return piece;
            }
            for (const auto& term : (*part)->terms) add(AccountJson::termJson(term));
            if (!(*part)->aliases.empty() && !inAliases) {
                piece += "],\"aliases\":[";
                inAliases = true;
                first = true;
            }
            for (const auto& alias : (*part)->aliases) add(AccountJson::aliasJson(alias));
            if (!(*part)->terms.empty() || !(*part)->aliases.empty()) return piece;
        }
    };
}

}  // namespace orvel::server
