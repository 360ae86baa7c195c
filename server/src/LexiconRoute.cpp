/*
 * Syncs an account's dictionary in one exchange: the client's entries are parsed, merged into the
 * store, and the merged result goes back as the reply.
 */
#include "LexiconRoute.h"

#include "AccountJson.h"
#include "JsonInput.h"
#include "JsonReply.h"
#include "Log.h"

namespace orvel::server {

void LexiconRoute::sync(const HttpRequest& req, const std::string& body, HttpResponse& res) {
    const auto json = parseJsonObject(body);
    if (!json) return replyError(res, 400, "expected a JSON object");
    auto incoming = AccountJson::lexicon(*json);
    if (!incoming) return replyError(res, 400, incoming.error());
    auto merged = store_.mergeLexicon(req.accountId, *incoming);
    if (!merged) {
        // The store's reason goes to the log alone; the client gets a general text and may try
        // again.
        logLine("lexicon sync: " + merged.error().message);
        return replyError(res, 500, "the dictionary could not be stored, try again later");
    }
    replyJson(res, 200, AccountJson::lexiconJson(*merged));
}

}  // namespace orvel::server
