#pragma once

#include <signal.h>

#include <atomic>
#include <functional>
#include <thread>

namespace orvel::server {

// Turns SIGTERM and SIGINT into a call on a thread of its own, so that stopping the server runs
// as ordinary code rather than inside a signal handler.
class SignalWatcher {
  public:
    // Blocks SIGTERM and SIGINT in the calling thread. Construct it before any other thread
    // starts: threads inherit the mask, so only the watcher ever takes these signals.
    SignalWatcher();
    ~SignalWatcher();
    SignalWatcher(const SignalWatcher&) = delete;
    SignalWatcher& operator=(const SignalWatcher&) = delete;

    // Calls onSignal(signal) at the first signal. A second signal ends the process at once, for
    // the operator who does not want to wait for slow requests.
    void start(std::function<void(int)> onSignal);

    // Ends the watcher thread; safe to call more than once.
    void stop();

  private:
    void watch();

    sigset_t signals_{};
    std::function<void(int)> onSignal_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

}  // namespace orvel::server
