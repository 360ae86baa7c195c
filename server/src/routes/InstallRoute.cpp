/*
 * Registers an installation by handing it a fresh credential, of which the store receives only the
 * SHA-256 hash. The request is checked first, then the network's hourly allowance is spent, and
 * only then is a credential made and recorded.
 */
#include "InstallRoute.h"

#include "AccountJson.h"
#include "Log.h"
#include "Tokens.h"
#include "UnixTime.h"
#include "http/JsonInput.h"
#include "http/JsonReply.h"
#include "http/RateLimiter.h"

namespace orvel::server {

void InstallRoute::handle(const HttpRequest& req, const std::string& body, HttpResponse& res) {
    const auto json = parseJsonObject(body);
    if (!json) return replyError(res, 400, "expected a JSON object");
    const std::string* installId = stringMember(*json, "install_id");
    if (installId == nullptr || !AccountJson::isUuid(*installId)) {
        return replyError(res, 400, "install_id must be a lower-case UUID");
    }
    // Malformed requests have been turned away above and cost nothing, but a registration that
    // fails further down has already spent its share. The prefix keeps this count under a key of
    // its own, and 3600 is the hour in seconds.
    const auto allowed = store_.spendAllowance("register:" + clientNetwork(req.clientAddress),
                                               perHour_, 3600, unixTime());
    if (!allowed) {
        logFailure("install register", allowed.error());
        return replyError(res, 500, "registration failed, try again later");
    }
    if (!*allowed) {
        res.setHeader("Retry-After", RateLimiter::retryAfter(3600));
        return replyError(res, 429,
                          "too many requests: at most " + std::to_string(perHour_) + " per hour");
    }
    // The token comes out of the chain only once its hash is stored; a failure in either step
    // leaves the error in its place, so no client gets a credential the store did not accept.
    const auto credential = Tokens::newCredential().and_then([&](std::string token) {
        return store_.addInstallCredential(*installId, Tokens::sha256Hex(token), unixTime())
            .map([&] { return std::move(token); });
    });
    if (!credential) {
        logFailure("install register", credential.error());
        return replyError(res, 500, "registration failed, try again later");
    }
    replyJson(res, 200, nlohmann::json{{"credential", *credential}});
}

}  // namespace orvel::server
