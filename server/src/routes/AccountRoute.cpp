/*
 * Answers the requests of a signed-in account and turns store failures into HTTP statuses. The
 * handlers rely on the account and session fields already set in the request and do not check them
 * again. A failure is logged with its detail, while the client gets a fixed message. An
 * unreachable database is told apart from other errors, since only the former gets 503 with a time
 * to retry.
 */
#include "AccountRoute.h"

#include "Log.h"
#include "http/JsonInput.h"
#include "http/JsonReply.h"
#include "http/RateLimiter.h"

namespace orvel::server {

// Answers from the request alone, without asking the store, so it works even while the database is
// down.
void AccountRoute::account(const HttpRequest& req, const std::string&, HttpResponse& res) {
    replyJson(res, 200, nlohmann::json{{"account", {{"email", req.accountEmail}}}});
}

// Ends only the session this request came with, found by its hash.
void AccountRoute::signOut(const HttpRequest& req, const std::string&, HttpResponse& res) {
    if (auto ended = store_.endSession(req.sessionHash); !ended) {
        logFailure("sign-out", ended.error());
        if (ended.error().kind == Failure::Kind::Unavailable) {
            return replyUnavailable(res, "sign-out failed, try again later");
        }
        return replyError(res, 500, "sign-out failed, try again later");
    }
    replyJson(res, 200, nlohmann::json{{"ok", true}});
}

// A body that is not a JSON object, a missing key and a wrong word all end in the same 400. The
// match is exact, so "delete" does not pass.
void AccountRoute::deleteAccount(const HttpRequest& req, const std::string& body,
                                 HttpResponse& res) {
    const auto json = parseJsonObject(body);
    const std::string* confirm = json ? stringMember(*json, "confirm") : nullptr;
    if (confirm == nullptr || *confirm != "DELETE") {
        return replyError(res, 400, "confirm must be \"DELETE\"");
    }
    // The audio goes inside the deletion's transaction: a failure leaves everything for the next
    // attempt, and no upload can store audio between the two.
    const std::string accountId = req.accountId;
    if (auto deleted = store_.deleteAccountData(
            accountId,
            [this, &accountId](SqlSession& db) { return audio_.removeAccount(db, accountId); });
        !deleted) {
        logFailure("account delete", deleted.error());
        if (deleted.error().kind == Failure::Kind::Unavailable) {
            return replyUnavailable(res, "the account could not be deleted, try again later");
        }
        return replyError(res, 500, "the account could not be deleted, try again later");
    }
    logLine("account delete: done");
    replyJson(res, 200, nlohmann::json{{"ok", true}});
}

// Each kind except Error answers inside the switch; Error leaves it for the logged 500 at the end.
// The text in `what` also reaches the client there, so it must read as a noun: "history push"
// gives "the history push failed, try again later".
void AccountRoute::refuseWrite(HttpResponse& res, const Failure& failure, const std::string& full,
                               const char* what) {
    switch (failure.kind) {
        case Failure::Kind::SessionEnded:
            return replyError(res, 401, "the session is no longer valid");
        case Failure::Kind::QuotaExceeded:
            // The store's own message goes to the log, and the client sees only `full`.
            logLine(std::string(what) + ": " + failure.message);
            return replyError(res, 507, full);
        case Failure::Kind::UnknownRecord:
            return replyError(res, 409, "push the history record before its audio");
        case Failure::Kind::Unavailable:
            // Logged by the store, once for the whole outage.
            return replyUnavailable(res, "the account service is unavailable, try again later");
        case Failure::Kind::Error:
            break;
    }
    logFailure(what, failure);
    replyError(res, 500, std::string("the ") + what + " failed, try again later");
}

void AccountRoute::replyUnavailable(HttpResponse& res, std::string_view message) {
    res.setHeader("Retry-After", RateLimiter::retryAfter(kStoreRetrySeconds));
    replyError(res, 503, message);
}

}  // namespace orvel::server
