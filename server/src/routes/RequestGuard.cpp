/*
 * Decides from a request's head whether its body may be read, in a fixed order: credential,
 * declared length, waiting writes, rate. The credential step also picks the key for the later
 * steps: the installation, the account or, failing both, the client network. It fills the
 * request's identity fields on the way, which the handlers then rely on. Rate comes last, so that
 * a request refused for another reason uses up none of it. Installations found in the store are
 * cached by token hash, shared between threads under a mutex.
 */
#include "RequestGuard.h"

#include <algorithm>
#include <cctype>

#include "AccountRoute.h"
#include "Log.h"
#include "Tokens.h"
#include "http/JsonReply.h"

namespace orvel::server {

namespace {

// Holds for bearer and bare tokens alike, and is applied before a token is hashed or compared.
constexpr std::size_t kMaxTokenLength = 512;

// The token of "Authorization: Bearer <token>"; nullopt when the header is missing, repeated
// or of another form.
std::optional<std::string_view> bearerToken(const HttpRequest& req) {
    // Exactly one header is demanded, which is also why the search below can be dereferenced
    // without comparing it to end().
    if (req.headerCount("Authorization") != 1) return std::nullopt;
    const std::string_view value =
        std::find_if(req.headers.begin(), req.headers.end(), [](const auto& h) {
            return headerNameEquals(h.first, "Authorization");
        })->second;
    constexpr std::string_view kScheme = "bearer ";
    // At least one character has to follow the scheme and its space, so "Bearer " alone is
    // refused.
    if (value.size() <= kScheme.size()) return std::nullopt;
    for (std::size_t i = 0; i < kScheme.size(); ++i) {
        // kScheme is lower case, so "BEARER x" matches too. The cast is needed because tolower is
        // undefined for negative char values.
        if (std::tolower(static_cast<unsigned char>(value[i])) != kScheme[i]) return std::nullopt;
    }
    const std::string_view token = std::string_view(value).substr(kScheme.size());
    if (token.size() > kMaxTokenLength) return std::nullopt;
    for (const char c : token) {
        // Only visible ASCII passes. Space is 0x20, so "Bearer a b" is refused, and bytes from
        // 0x80 up fail whether char is signed or not.
        if (c < 0x21 || c > 0x7E) return std::nullopt;
    }
    return token;
}

// The same character rule as in bearerToken, plus a test for empty, since a bare header value has
// no scheme to guarantee a length.
bool isVisibleToken(std::string_view token) {
    if (token.empty() || token.size() > kMaxTokenLength) return false;
    for (const char c : token) {
        if (c < 0x21 || c > 0x7E) return false;
    }
    return true;
}

// The session of an account route: the Authorization value with or without "Bearer ", since
// the dictionary sync sends the bare token.
std::optional<std::string_view> sessionToken(const HttpRequest& req) {
    if (req.headerCount("Authorization") != 1) return std::nullopt;
    std::string_view value =
        std::find_if(req.headers.begin(), req.headers.end(), [](const auto& h) {
            return headerNameEquals(h.first, "Authorization");
        })->second;
    constexpr std::string_view kScheme = "bearer ";
    // Turns false at the first mismatch, which ends the loop and leaves the value whole. "abc" is
    // shorter than the scheme and is taken as a bare token; "Bearer " alone also stays whole and
    // then fails on its space.
    bool prefixed = value.size() > kScheme.size();
    for (std::size_t i = 0; prefixed && i < kScheme.size(); ++i) {
        prefixed = std::tolower(static_cast<unsigned char>(value[i])) == kScheme[i];
    }
    if (prefixed) value.remove_prefix(kScheme.size());
    if (!isVisibleToken(value)) return std::nullopt;
    return value;
}

// A limit of 30 reads "30 per hour" for 3600 seconds and "30 per 90 seconds" for 90.
std::string perPeriod(const RateLimiter& limiter) {
    const auto seconds = limiter.period().count();
    const char* unit = seconds == 3600 ? "hour" : seconds == 60 ? "minute" : nullptr;
    return std::to_string(limiter.limit()) + " per " +
           (unit ? unit : std::to_string(seconds) + " seconds");
}

}  // namespace

RequestGuard::RequestGuard(Store& store, std::string ingestToken, std::string clientToken)
    : store_(store), ingestToken_(std::move(ingestToken)), clientToken_(std::move(clientToken)) {}

void RequestGuard::refuse(HttpResponse& res, ErrorShape shape, int status,
                          std::string_view message) {
    if (shape == ErrorShape::Report) {
        replyJson(res, status, nlohmann::json{{"ok", false}, {"error", message}});
    } else {
        replyError(res, status, message);
    }
}

tl::expected<std::optional<std::string>, Failure> RequestGuard::installForToken(
    std::string_view token) {
    // Both the cache and the store are asked by hash, so the token itself is kept in neither the
    // map nor the query.
    const std::string hash = Tokens::sha256Hex(token);
    {
        const std::lock_guard lock(cacheMutex_);
        const auto it = installByHash_.find(hash);
        if (it != installByHash_.end()) return it->second;
    }
    // The lock is not held during the store call, so a slow lookup does not hold up requests that
    // hit the cache. Two threads may look up the same token at once; emplace then keeps the first
    // entry.
    auto install = store_.installForCredential(hash);
    if (!install) return install;
    // Only found installations are cached. An unknown token asks the store each time, so one
    // registered later is recognised at once.
    if (*install) {
        const std::lock_guard lock(cacheMutex_);
        // A full cache is emptied whole rather than entry by entry; the cost is only that known
        // tokens go back to the store once.
        if (installByHash_.size() >= kMaxCachedCredentials) installByHash_.clear();
        installByHash_.emplace(hash, **install);
    }
    return *install;
}

RequestGuard::Verdict RequestGuard::admit(const RoutePolicy& route, HttpRequest& req,
                                          std::size_t declaredLength, HttpResponse& res) {
    const auto refuse = [&](int status, std::string_view message) {
        RequestGuard::refuse(res, route.shape, status, message);
        return Verdict::Refused;
    };
    // The store could not answer: the request may well be good, so the client is told when to
    // come back.
    const auto unavailable = [&](std::string_view message) {
        res.setHeader("Retry-After", RateLimiter::retryAfter(AccountRoute::kStoreRetrySeconds));
        return refuse(503, message);
    };

    std::string installId;
    // Without a credential, a client is its network: an IPv6 subscriber has a whole /64.
    std::string rateKey = clientNetwork(req.clientAddress);
    if (route.auth == AuthScheme::Hosted) {
        const auto token = bearerToken(req);
        if (!token) return refuse(401, "missing install credential");
        // The client token ships inside every copy of the application, so it proves nothing.
        if (!clientToken_.empty() && Tokens::equalInConstantTime(*token, clientToken_)) {
            return refuse(401, "invalid install credential");
        }
        auto install = installForToken(*token);
        if (!install) {
            // A client told 401 takes its credential as refused; an outage must not look so.
            logFailure("credential lookup", install.error());
            return unavailable("the service is unavailable, try again later");
        }
        if (!*install) return refuse(401, "invalid install credential");
        installId = std::move(**install);
        // Copied, not moved, because installId is still needed for the request on admission.
        rateKey = installId;
    } else if (route.auth == AuthScheme::Session) {
        const auto token = sessionToken(req);
        if (!token) return refuse(401, "missing session");
        // Set before the session is known to exist; the account fields follow only once the store
        // has found it.
        req.sessionHash = Tokens::sha256Hex(*token);
        auto account = store_.accountForSession(req.sessionHash);
        if (!account) {
            logFailure("session lookup", account.error());
            return unavailable("the account service is unavailable, try again later");
        }
        if (!*account) return refuse(401, "invalid session");
        req.accountId = (*account)->id;
        req.accountEmail = (*account)->email;
        rateKey = req.accountId;
    } else if (route.auth == AuthScheme::Ingest) {
        // An empty ingest token closes the route. It is tested before the comparison, so nothing
        // is ever matched against an empty token.
        if (ingestToken_.empty()) return refuse(401, "this server takes no reports");
        const auto token = bearerToken(req);
        if (!token || !Tokens::equalInConstantTime(*token, ingestToken_)) {
            return refuse(401, "invalid report token");
        }
    }

    // A length equal to the limit passes. Since the credential came first, a caller without one
    // gets 401 even for an oversized body.
    if (declaredLength > route.maxBodyBytes) return refuse(413, "payload too large");

    // Placed before the limiter, so a write turned away because another waits costs no rate.
    if (route.writes != nullptr && route.writes->crowded(rateKey, route.writeKind)) {
        AccountWrites::refuseCrowded(res);
        return Verdict::Refused;
    }

    if (route.limiter != nullptr && !route.limiter->tryAcquire(rateKey)) {
        const auto& limiter = *route.limiter;
        // The average gap between requests: 3600 seconds at a limit of 30 gives 120. The period is
        // taken as double, so 60 seconds at 120 gives 0.5 instead of an integer 0.
        const double secondsPerRequest =
            std::chrono::duration<double>(limiter.period()).count() / limiter.limit();
        res.setHeader("Retry-After", RateLimiter::retryAfter(secondsPerRequest));
        return refuse(429, "too many requests: at most " + perPeriod(limiter));
    }

    // Set only on admission; empty on routes that are not hosted.
    req.installId = std::move(installId);
    return Verdict::Admitted;
}

}  // namespace orvel::server
