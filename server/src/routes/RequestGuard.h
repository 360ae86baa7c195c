#pragma once

#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "AccountWrites.h"
#include "http/HttpMessage.h"
#include "http/RateLimiter.h"
#include "store/Store.h"

namespace orvel::server {

enum class AuthScheme {
    None,
    Hosted,   // Authorization: Bearer <install credential>
    Ingest,   // Authorization: Bearer <report ingest token>
    Session,  // Authorization: [Bearer ]<account session>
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
    // Counted per install credential on hosted routes, per account on account routes, per
    // client network (clientNetwork) otherwise.
    RateLimiter* limiter = nullptr;
    // The account's history and dictionary writes, on routes that make them: a write is
    // refused at its head while another of its kind waits.
    AccountWrites* writes = nullptr;
    AccountWrites::Kind writeKind = AccountWrites::Kind::History;
    // Where its handler runs.
    HandlerPool pool = HandlerPool::Upstream;
    std::string method = "POST";
};

// Checks a request's credential, declared length and rate against its route while only its
// head has been read, so that a refused request never has its body read or buffered.
class RequestGuard {
  public:
    enum class Verdict {
        Admitted,  // the body may be read; req.installId is set on hosted routes, the account
                   // fields on account routes
        Refused,   // `res` holds the refusal
    };

    RequestGuard(Store& store, std::string ingestToken, std::string clientToken);

    // Judges a request to `route` from its head and its declared body length.
    Verdict admit(const RoutePolicy& route, HttpRequest& req, std::size_t declaredLength,
                  HttpResponse& res);

    // Writes an error in the shape of the route.
    static void refuse(HttpResponse& res, ErrorShape shape, int status, std::string_view message);

  private:
    // The installation holding `token`; nullopt when none does, a failure when the store cannot
    // tell, which is no refusal of the credential.
    tl::expected<std::optional<std::string>, Failure> installForToken(std::string_view token);

    Store& store_;
    const std::string ingestToken_;
    const std::string clientToken_;

    // Credentials are never revoked, so a known credential can skip the database.
    static constexpr std::size_t kMaxCachedCredentials = 100'000;
    std::mutex cacheMutex_;
    std::unordered_map<std::string, std::string> installByHash_;  // guarded by cacheMutex_
};

}  // namespace orvel::server
