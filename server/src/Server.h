#pragma once

#include <httplib.h>

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <tl/expected.hpp>

#include "Failure.h"
#include "InstallRoute.h"
#include "LocalRecognizer.h"
#include "PolishRoute.h"
#include "RateLimiter.h"
#include "ReportRoute.h"
#include "RequestGuard.h"
#include "ResultRoute.h"
#include "ServerConfig.h"
#include "SiteRoute.h"
#include "SpeechRoute.h"
#include "SpellReviewRoute.h"
#include "Store.h"
#include "UpstreamClient.h"

namespace orvel::server {

// The HTTP side of orvel-server: owns the listener and its thread pool, the store, the upstream
// client, the routes with their guards, the JSON error answers and the access log.
class Server {
  public:
    // The largest request body any route takes: a speech upload with its multipart framing.
    // Routes that take JSON enforce their own, smaller bound.
    static constexpr std::size_t kMaxPayloadBytes = std::size_t{128} * 1024 * 1024;
    // The bound of the JSON routes that carry texts.
    static constexpr std::size_t kMaxJsonBytes = std::size_t{4} * 1024 * 1024;

    // Opens the store in config.dataDir (which must exist) and, for the local speech engine,
    // loads the speech model; a failure when either cannot be used.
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

    // Stops accepting connections; run() returns once the requests in progress are answered.
    // Callable from any thread, also before run() has started.
    void stop();

  private:
    Server(ServerConfig config, std::unique_ptr<Store> store,
           std::unique_ptr<LocalRecognizer> recognizer);
    void installHooks();
    void registerRoutes();

    ServerConfig config_;
    std::unique_ptr<Store> store_;
    std::unique_ptr<UpstreamClient> upstream_;     // null without an upstream key
    std::unique_ptr<LocalRecognizer> recognizer_;  // set for the local speech engine
    RateLimiter speechLimiter_;
    RateLimiter polishLimiter_;
    RateLimiter registrationLimiter_;
    RequestGuard guard_;
    InstallRoute installRoute_;
    SpeechRoute speechRoute_;
    PolishRoute polishRoute_;
    SpellReviewRoute spellReviewRoute_;
    ResultRoute resultRoute_;
    ReportRoute reportRoute_;
    SiteRoute siteRoute_;
    httplib::Server http_;

    std::mutex stateMutex_;
    bool stopRequested_ = false;  // guarded by stateMutex_
    bool runEntered_ = false;     // guarded by stateMutex_
    std::atomic<bool> runFinished_{false};
};

}  // namespace orvel::server
