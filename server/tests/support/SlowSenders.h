#pragma once

#include <atomic>
#include <cstddef>
#include <string>
#include <thread>
#include <vector>

namespace orvel::server::test {

// Clients that declare large speech uploads and send them at a trickle, each starting again as
// soon as the server answers or closes: they try to keep the body budget held for as little as
// they send. One thread per connection; all end when it goes.
class SlowSenders {
  public:
    struct Holder {
        std::string source;      // the loopback address it connects from
        std::string credential;  // its install credential
    };
    struct Plan {
        int port = 0;
        std::vector<Holder> holders;
        int connectionsPerHolder = 8;
        std::size_t declaredBytes = std::size_t(7.8 * 1024 * 1024);
        std::size_t bytesPerSecond = 20 * 1024;
    };

    explicit SlowSenders(Plan plan);
    ~SlowSenders();
    SlowSenders(const SlowSenders&) = delete;
    SlowSenders& operator=(const SlowSenders&) = delete;

    // Uploads the server has let in and still reads (it sent nothing back yet).
    int reading() const { return reading_; }
    // Uploads begun in all.
    std::size_t started() const { return started_; }

  private:
    void run(const Holder& holder);

    const Plan plan_;
    std::atomic<bool> stop_{false};
    std::atomic<int> reading_{0};
    std::atomic<std::size_t> started_{0};
    std::vector<std::thread> threads_;
};

}  // namespace orvel::server::test
