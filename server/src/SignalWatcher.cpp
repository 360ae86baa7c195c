/*
 * Takes SIGTERM and SIGINT synchronously on a separate thread: the constructor blocks both,
 * start() launches the waiting loop, and stop() raises a flag and joins.
 */
#include "SignalWatcher.h"

#include <pthread.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "Log.h"

namespace orvel::server {

SignalWatcher::SignalWatcher() {
    sigemptyset(&signals_);
    sigaddset(&signals_, SIGTERM);
    sigaddset(&signals_, SIGINT);
    pthread_sigmask(SIG_BLOCK, &signals_, nullptr);
}

SignalWatcher::~SignalWatcher() {
    stop();
}

void SignalWatcher::start(std::function<void(int)> onSignal) {
    onSignal_ = std::move(onSignal);
    thread_ = std::thread([this] { watch(); });
}

void SignalWatcher::stop() {
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
}

void SignalWatcher::watch() {
    bool seen = false;
    while (!stopping_) {
        // A short timeout lets stop() end the thread without sending it a signal.
        const timespec timeout{0, 100'000'000};
        const int signal = sigtimedwait(&signals_, nullptr, &timeout);
        if (signal < 0) continue;
        if (!seen) {
            seen = true;
            // Runs on the watcher thread, so the callback must not call stop(): a thread cannot
            // join itself.
            onSignal_(signal);
            continue;
        }
        logLine("orvel-server: second signal, exiting without waiting for requests");
        // 128 plus the signal number follows the shell convention: SIGINT, 2, gives 130. _Exit
        // runs no destructors.
        std::_Exit(128 + signal);
    }
}

}  // namespace orvel::server
