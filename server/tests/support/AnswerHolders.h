#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <string>
#include <thread>
#include <vector>

namespace orvel::server::test {

// Clients that hold answers by not reading them. Each holder keeps `perHolder` requests going
// from its own loopback address, each sent on a connection of its own with a small receive
// buffer and never read, and sends it again on a fresh connection once the old one is
// `reopenAfter` old, as a client that gives up and asks again would. Runs on a thread of its own
// until the object goes.
class AnswerHolders {
  public:
    struct Holder {
        std::string source;   // a loopback address
        std::string request;  // the whole request, head and body
    };

    AnswerHolders(int port, std::vector<Holder> holders, int perHolder,
                  std::chrono::milliseconds reopenAfter);
    ~AnswerHolders();
    AnswerHolders(const AnswerHolders&) = delete;
    AnswerHolders& operator=(const AnswerHolders&) = delete;

    // A whole request as a holder sends it: the head with the session's credential, and a JSON
    // body when there is one.
    static std::string request(const std::string& method, const std::string& path,
                               const std::string& session, const std::string& body = {});

    // Requests sent so far.
    std::size_t sent() const { return sent_; }

  private:
    using Clock = std::chrono::steady_clock;
    struct Slot {
        std::size_t holder = 0;
        int fd = -1;
        Clock::time_point opened;
    };

    void run();
    void open(Slot& slot);

    const int port_;
    const std::vector<Holder> holders_;
    const int perHolder_;
    const std::chrono::milliseconds reopenAfter_;
    std::atomic<bool> stop_{false};
    std::atomic<std::size_t> sent_{0};
    std::thread thread_;
};

}  // namespace orvel::server::test
