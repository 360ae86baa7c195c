/*
 * Signs a user in with a mailed code in two separate requests that share nothing but the store.
 * The first makes a code, records its hash and mails the plain text; the second hashes what the
 * user typed and lets the store judge it under the same policy. The outcome the store returns is
 * then turned into a status and a word for the client. Codes and session tokens reach the store
 * only as SHA-256 hashes, so the plain code exists in the mail and the plain session in the reply.
 */
#include "LoginRoute.h"

#include "AccountJson.h"
#include "Log.h"
#include "Tokens.h"
#include "UnixTime.h"
#include "http/JsonInput.h"
#include "http/JsonReply.h"

namespace orvel::server {

namespace {

// The code as the client cleans it: upper-case letters and digits only.
bool isCodeForm(const std::string& code) {
    if (code.size() != LoginRoute::kCodeLength) return false;
    for (const char c : code) {
        // Plain range checks, free of the locale: "AB12CD34" passes, while "ab12cd34" fails at its
        // first letter, as nothing is folded to upper case here.
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
    }
    return true;
}

void redeemError(HttpResponse& res, int status, const char* word) {
    replyJson(res, status, nlohmann::json{{"error", word}});
}

}  // namespace

void LoginRoute::request(const HttpRequest&, const std::string& body, HttpResponse& res) {
    const auto json = parseJsonObject(body);
    if (!json) return replyError(res, 400, "expected a JSON object");
    const std::string* raw = stringMember(*json, "email");
    const auto email = raw != nullptr ? AccountJson::email(*raw) : std::nullopt;
    // A word the application tells apart from other refusals: the address itself is wrong.
    if (!email) return replyError(res, 400, "invalid_email");
    // Keyed by the address as AccountJson::email returned it, the same value the store and the
    // mailer get below. A request refused here makes no code and touches neither of them.
    if (!perAddress_.tryAcquire(*email)) {
        res.setHeader("Retry-After", RateLimiter::retryAfter(60));
        return replyError(res, 429, "too many sign-in requests for this address");
    }

    auto code = Tokens::loginCode(kCodeLength);
    if (!code) {
        logLine("login request: " + code.error().message);
        return replyError(res, 500, "sign-in failed, try again later");
    }
    const std::string codeHash = Tokens::sha256Hex(*code);
    // The hash is stored before the mail goes out, so a code that reaches the user is already
    // known to the store.
    auto issued = store_.issueLoginCode(*email, codeHash, unixTime(), policy_);
    if (!issued) {
        logFailure("login request", issued.error());
        return replyError(res, 500, "sign-in failed, try again later");
    }
    // A false inside a successful result is the policy holding back, not an error: the code just
    // made is dropped unsent and the client gets a 200 that says so.
    if (!*issued) {
        logLine("login request: throttled");
        return replyJson(res, 200, nlohmann::json{{"throttled", true}});
    }
    if (auto sent = mailer_.sendLoginCode(*email, *code); !sent) {
        logLine("login request: mail not sent: " + sent.error().message);
        // The code never reached its owner, so it is taken back by its hash. If that fails too, it
        // is only logged, and the client gets the same 502.
        if (auto withdrawn = store_.withdrawLoginCode(codeHash); !withdrawn) {
            logFailure("login request", withdrawn.error());
        }
        return replyError(res, 502, "the sign-in mail could not be sent");
    }
    logLine("login request: code mailed");
    replyJson(res, 200, nlohmann::json{{"sent", true}});
}

void LoginRoute::redeem(const HttpRequest& req, const std::string& body, HttpResponse& res) {
    const auto json = parseJsonObject(body);
    if (!json) return redeemError(res, 400, "invalid_token");
    const std::string* code = stringMember(*json, "code");
    const std::string* installId = stringMember(*json, "install_id");
    if (installId == nullptr || !AccountJson::isUuid(*installId)) {
        return replyError(res, 400, "install_id must be a lower-case UUID");
    }
    if (code == nullptr) return redeemError(res, 400, "invalid_token");

    // Made before the outcome is known, since the store takes the session's hash and the account
    // id in the same call that judges the code. On any outcome but Redeemed the session is simply
    // discarded.
    auto session = Tokens::newCredential();
    auto accountId = Tokens::randomHex(16);
    if (!session || !accountId) {
        logLine("login redeem: no random bytes");
        return replyError(res, 500, "sign-in failed, try again later");
    }
    // A code of the wrong form, such as "AB-12", still goes to the store, as nullopt, so the store
    // sees the attempt along with its installation and network. A request with no code at all was
    // answered above without asking it.
    const auto codeHash =
        isCodeForm(*code) ? std::optional<std::string>(Tokens::sha256Hex(*code)) : std::nullopt;
    const double now = unixTime();
    auto outcome = store_.redeemLoginCode(codeHash, *installId, clientNetwork(req.clientAddress),
                                          Tokens::sha256Hex(*session), *accountId, now, policy_);
    if (!outcome) {
        logFailure("login redeem", outcome.error());
        return replyError(res, 500, "sign-in failed, try again later");
    }
    using Kind = RedeemOutcome::Kind;
    // Each case returns and there is no default, so a kind added to RedeemOutcome needs its own
    // case here, or the request ends with no reply written.
    switch (outcome->kind) {
        case Kind::Redeemed:
            logLine("login redeem: signed in");
            return replyJson(res, 200,
                             nlohmann::json{{"session", *session},
                                            {"account", {{"email", outcome->account.email}}}});
        // Answered with the same word as a missing code or a body that is not JSON; the log line
        // is what sets a wrong code apart.
        case Kind::Unknown:
            logLine("login redeem: wrong code");
            return redeemError(res, 400, "invalid_token");
        case Kind::Expired:
            return redeemError(res, 400, "expired");
        case Kind::AlreadyUsed:
            return redeemError(res, 400, "already_used");
        case Kind::TooManyAttempts:
            logLine("login redeem: locked out after wrong codes");
            res.setHeader("Retry-After", RateLimiter::retryAfter(outcome->retryAfter));
            return redeemError(res, 429, "too_many_attempts");
        case Kind::GuessingSpent:
            // Networks with a clean record are still served, so an attack cannot lock out new
            // sign-ins; the ones it guessed from wait until their wrong codes no longer count.
            logLine(
                "login redeem: wrong codes from all clients past their bound (an attack?); "
                "refusing a network that guessed wrong");
            // The client sees the same status and word as for TooManyAttempts, with the wait the
            // store worked out; only the log tells the two apart.
            res.setHeader("Retry-After", RateLimiter::retryAfter(outcome->retryAfter));
            return redeemError(res, 429, "too_many_attempts");
    }
}

}  // namespace orvel::server
