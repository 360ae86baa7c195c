#pragma once

#include <httplib.h>

#include <atomic>
#include <cstddef>
#include <mutex>

#include "ServerConfig.h"

namespace orvel::server {

// The HTTP side of orvel-server: owns the listener and its thread pool, the routes, the JSON
// error answers and the access log.
class Server {
  public:
    // The largest request body any route takes: a speech upload with its multipart framing.
    // Routes that take JSON enforce their own, smaller bound.
    static constexpr std::size_t kMaxPayloadBytes = std::size_t{128} * 1024 * 1024;

    explicit Server(ServerConfig config);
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
    void installHooks();
    void registerRoutes();

    ServerConfig config_;
    httplib::Server http_;

    std::mutex stateMutex_;
    bool stopRequested_ = false;  // guarded by stateMutex_
    bool runEntered_ = false;     // guarded by stateMutex_
    std::atomic<bool> runFinished_{false};
};

}  // namespace orvel::server
