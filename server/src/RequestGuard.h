#pragma once

#include <httplib.h>

#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "RateLimiter.h"
#include "Store.h"

namespace orvel::server {

enum class AuthScheme {
    None,
    Hosted,  // Authorization: Bearer <install credential>
    Ingest,  // Authorization: Bearer <report ingest token>
};

// How a route words its errors: {"error": m}, or {"ok": false, "error": m} for report uploads,
// whose client shows bodies without "ok" raw.
enum class ErrorShape { Plain, Report };

// What a POST route demands before its body may be read.
struct RoutePolicy {
    std::string path;
    AuthScheme auth = AuthScheme::None;
    std::size_t maxBodyBytes = 0;
    ErrorShape shape = ErrorShape::Plain;
    // Counted per install credential on hosted routes, per client address otherwise.
    RateLimiter* limiter = nullptr;
};

// Checks a request's credential, declared length and rate against its route while only its
// headers have been read, so that a refused request never has its body read or buffered.
class RequestGuard {
  public:
    // A refused body up to this size is read and dropped, so that the client surely reads the
    // refusal and can reuse the connection; a larger one is left unread and the connection is
    // closed after the refusal.
    static constexpr std::size_t kMaxDrainedBytes = 64 * 1024;

    enum class Verdict {
        Admitted,      // the handler may read the body
        RefusedDrain,  // `res` holds the refusal; the handler drops the body unread
        RefusedClose,  // `res` holds the refusal; answer at once and close the connection
    };

    // What the handler of the request may rely on.
    struct Admitted {
        const RoutePolicy* route = nullptr;  // null when the request was refused
        std::string installId;               // set on hosted routes
    };

    RequestGuard(Store& store, std::string ingestToken, std::string clientToken);

    void addRoute(RoutePolicy policy);

    // Judges a request from its headers. Paths without a policy are admitted.
    Verdict admit(const httplib::Request& req, httplib::Response& res);

    // The admission of the request that the calling thread is handling; httplib runs a request
    // on one thread from its headers to its answer.
    static const Admitted& current();

    // Writes an error in the shape of the route.
    static void refuse(httplib::Response& res, ErrorShape shape, int status,
                       std::string_view message);

  private:
    std::optional<std::string> installForToken(std::string_view token);

    Store& store_;
    const std::string ingestToken_;
    const std::string clientToken_;
    std::vector<RoutePolicy> routes_;  // fixed before the server starts

    // Credentials are never revoked, so a known credential can skip the database.
    static constexpr std::size_t kMaxCachedCredentials = 100'000;
    std::mutex cacheMutex_;
    std::unordered_map<std::string, std::string> installByHash_;  // guarded by cacheMutex_
};

}  // namespace orvel::server
