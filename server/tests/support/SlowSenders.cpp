/*
 * Each thread repeats one upload: connect, send a head that declares a large body, then add a
 * small chunk every tick until the server reacts, a send fails or the stop flag is set. The flag
 * and both counters are atomics, because the threads and the test use them at the same time.
 * Destruction sets the flag and joins every thread.
 */
#include "SlowSenders.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

#include "LoopbackSocket.h"

namespace orvel::server::test {

SlowSenders::SlowSenders(Plan plan) : plan_(std::move(plan)) {
    for (const auto& holder : plan_.holders) {
        for (int i = 0; i < plan_.connectionsPerHolder; ++i) {
            // The holder is captured by reference into plan_, which is constant and outlives the
            // threads, since the destructor joins them first.
            threads_.emplace_back([this, &holder] { run(holder); });
        }
    }
}

SlowSenders::~SlowSenders() {
    stop_ = true;
    for (auto& thread : threads_) thread.join();
}

void SlowSenders::run(const Holder& holder) {
    using namespace std::chrono;
    constexpr auto kTick = milliseconds(100);
    // Ten ticks make a second: 20480 bytes per second become chunks of 2048.
    const std::size_t perTick = plan_.bytesPerSecond / 10;
    const std::string head =
        "POST /api/stt HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + holder.credential +
        "\r\nX-Orvel-Version: 0.1.0\r\nContent-Type: multipart/form-data; "
        "boundary=Orvel-6F1E0C3A-7B2D-4E59-9A10-3C8D5E7F9B21\r\nContent-Length: " +
        std::to_string(plan_.declaredBytes) + "\r\n\r\n";
    const std::string trickle(perTick, 'z');
    while (!stop_) {
        const int fd = LoopbackSocket::connectFrom(holder.source, plan_.port);
        if (fd < 0) {
            std::this_thread::sleep_for(kTick);
            continue;
        }
        ++started_;
        bool counted = false;
        if (::send(fd, head.data(), head.size(), MSG_NOSIGNAL) == ssize_t(head.size())) {
            std::size_t sent = 0;
            auto next = steady_clock::now();
            // Stops before a chunk would reach the declared size, so the body is never completed.
            while (!stop_ && sent + perTick < plan_.declaredBytes) {
                // Anything back (a refusal, a 408, a close) ends this upload.
                pollfd state{fd, POLLIN | POLLRDHUP, 0};
                if (::poll(&state, 1, 0) != 0) break;
                // Counted only after a second's worth has gone out with no answer: ten chunks at
                // the default rate.
                if (!counted && sent >= plan_.bytesPerSecond) {
                    counted = true;
                    ++reading_;
                }
                if (::send(fd, trickle.data(), trickle.size(), MSG_NOSIGNAL) <= 0) break;
                sent += trickle.size();
                // Advances from the planned time rather than from now, so that time spent sending
                // does not lower the rate.
                next += kTick;
                std::this_thread::sleep_until(next);
            }
        }
        if (counted) --reading_;
        ::close(fd);
        std::this_thread::sleep_for(kTick);  // and back at once
    }
}

}  // namespace orvel::server::test
