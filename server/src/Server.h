#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <tl/expected.hpp>
#include <vector>

#include "Failure.h"
#include "ServerConfig.h"
#include "http/HttpListener.h"
#include "http/RateLimiter.h"
#include "mail/Mailer.h"
#include "routes/AccountRoute.h"
#include "routes/HistoryAudioRoute.h"
#include "routes/HistoryRoute.h"
#include "routes/InstallRoute.h"
#include "routes/LexiconRoute.h"
#include "routes/LoginRoute.h"
#include "routes/PolishRoute.h"
#include "routes/ReportRoute.h"
#include "routes/RequestGuard.h"
#include "routes/ResultRoute.h"
#include "routes/SiteRoute.h"
#include "routes/SpeechRoute.h"
#include "routes/SpellReviewRoute.h"
#include "store/AudioStore.h"
#include "store/Store.h"
#include "upstream/LocalRecognizer.h"
#include "upstream/UpstreamClient.h"

namespace orvel::server {

// orvel-server's routes behind its HTTP listener: owns the store, the upstream client, the
// routes with their guards and limits, and the JSON error answers.
class Server {
  public:
    // A speech upload with its multipart framing: the application sends at most about 1.8 MB.
    static constexpr std::size_t kMaxSpeechBytes = std::size_t{8} * 1024 * 1024;
    // The bound of the JSON routes that carry texts.
    static constexpr std::size_t kMaxJsonBytes = std::size_t{1} * 1024 * 1024;

    // Opens the store (PostgreSQL at config.databaseUrl, else SQLite in config.dataDir, which
    // must exist) and, for the local speech engine, loads the speech model; a failure when
    // either cannot be used.
    static tl::expected<std::unique_ptr<Server>, Failure> create(ServerConfig config);
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    const ServerConfig& config() const { return config_; }

    // Opens the listening socket. Returns the bound port (the one the system chose when the
    // configured port is 0), or -1 when the address cannot be used.
    int bind();

    // Serves on the bound socket until stop(). Returns false when the listener failed rather
    // than being stopped.
    bool run();

    // Stops accepting connections; run() returns once the requests in progress are answered,
    // or at the latest after the configured shutdown time. Callable from any thread, also
    // before run() has started.
    void stop();

    // Where sign-in mail goes, for the start line: never the relay's credentials.
    std::string mailDescription() const;
    // "SQLite" or "PostgreSQL", for the start line: never the database URL.
    std::string storeDescription() const;

  private:
    // A route: its guard policy (with its method) and its handler.
    struct Route {
        RoutePolicy policy;
        std::function<void(HttpRequest& req, HttpResponse& res)> handle;
        // For an account route, after its guard: whether the body the head declares may be
        // read; false with the refusal in `res`.
        std::function<bool(const HttpRequest& req, std::size_t length, HttpResponse& res)>
            admitBody;
    };

    Server(ServerConfig config, std::unique_ptr<Store> store, std::unique_ptr<AudioStore> audio,
           std::unique_ptr<Mailer> mailer, std::unique_ptr<LocalRecognizer> recognizer,
           TrustedProxies proxies);

    HttpListener::HeadDecision judgeHead(HttpRequest& req, std::size_t length, HttpResponse& res);
    // The guard of a route whose scheme needs the database (account sessions), in a worker.
    HttpListener::HeadDecision checkHead(HttpRequest& req, std::size_t length, HttpResponse& res);
    void handleBody(HttpRequest& req, HttpResponse& res);
    // The route of the path and method; `pathKnown` tells whether any method has the path.
    const Route* routeFor(const std::string& method, const std::string& path,
                          bool* pathKnown = nullptr) const;

    ServerConfig config_;
    std::unique_ptr<Store> store_;
    std::unique_ptr<Mailer> mailer_;
    std::unique_ptr<AudioStore> audio_;            // uses store_
    std::unique_ptr<UpstreamClient> upstream_;     // null without an upstream key
    std::unique_ptr<LocalRecognizer> recognizer_;  // set for the local speech engine
    RateLimiter speechLimiter_;
    RateLimiter polishLimiter_;
    RateLimiter reviewLimiter_;
    RateLimiter resultLimiter_;
    RateLimiter reportLimiter_;
    RateLimiter registrationLimiter_;
    RateLimiter loginLimiter_;       // code requests per client address
    RateLimiter redeemLimiter_;      // redemptions per client address
    RateLimiter loginEmailLimiter_;  // code requests per e-mail address
    RateLimiter syncLimiter_;        // history and dictionary calls per account
    RateLimiter audioLimiter_;       // history audio per account
    RateLimiter accountLimiter_;     // profile, sign-out and deletion per account
    RateLimiter syncRowLimiter_;     // history records and dictionary entries per account
    AccountWrites accountWrites_;
    RequestGuard guard_;
    InstallRoute installRoute_;
    SpeechRoute speechRoute_;
    PolishRoute polishRoute_;
    SpellReviewRoute spellReviewRoute_;
    ResultRoute resultRoute_;
    ReportRoute reportRoute_;
    SiteRoute siteRoute_;
    LoginRoute loginRoute_;
    AccountRoute accountRoute_;
    HistoryRoute historyRoute_;
    HistoryAudioRoute historyAudioRoute_;
    LexiconRoute lexiconRoute_;
    std::vector<Route> routes_;
    HttpListener listener_;
};

}  // namespace orvel::server
