/*
 * Answers requests about the account that is signed in. The handlers take the asker from the
 * request's accountEmail, sessionHash and accountId without checking them, so these must be filled
 * in beforehand. When the store or the audio fails, the detail goes to the log and the client gets
 * a general 500.
 */
#include "AccountRoute.h"

#include "JsonInput.h"
#include "JsonReply.h"
#include "Log.h"

namespace orvel::server {

void AccountRoute::account(const HttpRequest& req, const std::string&, HttpResponse& res) {
    replyJson(res, 200, nlohmann::json{{"account", {{"email", req.accountEmail}}}});
}

void AccountRoute::signOut(const HttpRequest& req, const std::string&, HttpResponse& res) {
    if (auto ended = store_.endSession(req.sessionHash); !ended) {
        logLine("sign-out: " + ended.error().message);
        return replyError(res, 500, "sign-out failed, try again later");
    }
    replyJson(res, 200, nlohmann::json{{"ok", true}});
}

void AccountRoute::deleteAccount(const HttpRequest& req, const std::string& body,
                                 HttpResponse& res) {
    const auto json = parseJsonObject(body);
    // A body that does not parse and one without the member both leave confirm null and get the
    // same 400 as a wrong word. The match is exact: "delete" is refused.
    const std::string* confirm = json ? stringMember(*json, "confirm") : nullptr;
    if (confirm == nullptr || *confirm != "DELETE") {
        return replyError(res, 400, "confirm must be \"DELETE\"");
    }
    // The audio goes first: a failure after it leaves rows that the next attempt removes, never
    // audio that no row points to.
    if (auto removed = audio_.removeAccount(req.accountId); !removed) {
        logLine("account delete: " + removed.error().message);
        return replyError(res, 500, "the account could not be deleted, try again later");
    }
    // This removes the account's sessions as well, so a successful delete also signs the client
    // out.
    if (auto deleted = store_.deleteAccountData(req.accountId); !deleted) {
        logLine("account delete: " + deleted.error().message);
        return replyError(res, 500, "the account could not be deleted, try again later");
    }
    logLine("account delete: done");
    replyJson(res, 200, nlohmann::json{{"ok", true}});
}

}  // namespace orvel::server
