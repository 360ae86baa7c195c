#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <string>
#include <thread>
#include <vector>

namespace orvel::server::test {

// Silent connections to 127.0.0.1:port from many loopback addresses (127.77.x.y, each one
// client network to the server), each opened again as soon as the server closes it: a crowd
// that keeps a connection table full. One thread of its own; everything is closed when it goes.
// The caller raises its descriptor limit first.
class ConnectionFlood {
  public:
    // Clients `firstAddress` to `firstAddress` + `addresses` - 1 (see addressOf); with
    // `connectsPerSecond`, connections are opened again at most that often.
    ConnectionFlood(int port, int addresses, int perAddress, int firstAddress = 0,
                    double connectsPerSecond = 0);
    ~ConnectionFlood();
    ConnectionFlood(const ConnectionFlood&) = delete;
    ConnectionFlood& operator=(const ConnectionFlood&) = delete;

    // Connections the server closed and this opened again.
    std::size_t reopened() const { return reopened_; }

    // The source address of the flood's n-th client.
    static std::string addressOf(int n);

  private:
    void run();
    // Opens slot `i`'s connection; false when it cannot be opened now.
    bool open(std::size_t i);

    const int port_;
    const int perAddress_;
    const int firstAddress_;
    const double connectsPerSecond_;
    int epoll_ = -1;
    std::vector<int> fds_;  // per slot; -1 while closed
    std::atomic<bool> stop_{false};
    std::atomic<std::size_t> reopened_{0};
    std::thread thread_;
};

}  // namespace orvel::server::test
