#pragma once

#include <string>
#include <vector>

namespace orvel::server::test {

// Requests whose answers are never read: each is sent on a connection of its own with a small
// receive buffer, and only the status line of its answer is taken, so that the rest stays with
// the server until the connection goes. The connections close when the object goes.
class UnreadAnswers {
  public:
    explicit UnreadAnswers(int port) : port_(port) {}
    ~UnreadAnswers();
    UnreadAnswers(const UnreadAnswers&) = delete;
    UnreadAnswers& operator=(const UnreadAnswers&) = delete;

    // Sends `request` from the loopback address `source` and waits for the status of its
    // answer: the status code, or 0 when none came. The connection is kept.
    int ask(const std::string& source, const std::string& request);
    std::size_t held() const { return fds_.size(); }

  private:
    const int port_;
    std::vector<int> fds_;
};

}  // namespace orvel::server::test
