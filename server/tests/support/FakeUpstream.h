#pragma once

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace orvel::server::test {

// A stand-in for the upstream speech and chat APIs on 127.0.0.1: each path answers from a
// queue of scripted answers, then with its default answer, optionally after a delay, and every
// call is recorded. Used by the tests and the load tool; no network beyond loopback.
class FakeUpstream {
  public:
    struct Answer {
        int status = 200;
        std::string body = "{}";
        std::chrono::milliseconds delay{0};
    };

    struct Call {
        std::string path;
        std::string authorization;
        std::string contentType;
        std::string body;  // empty when bodies are not recorded
    };

    FakeUpstream();  // listening on return
    ~FakeUpstream();
    FakeUpstream(const FakeUpstream&) = delete;
    FakeUpstream& operator=(const FakeUpstream&) = delete;

    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

    void queue(const std::string& path, Answer answer);
    void setDefault(const std::string& path, Answer answer);
    // Bodies of large uploads need not be kept when only their number matters.
    void recordBodies(bool on);

    std::vector<Call> calls() const;
    std::size_t callCount() const;

    // A chat-completions answer whose first choice carries `content`.
    static std::string chatAnswer(const std::string& content);

  private:
    void answer(const httplib::Request& req, httplib::Response& res,
                const httplib::ContentReader& reader);

    httplib::Server http_;
    std::thread thread_;
    int port_ = 0;

    mutable std::mutex mutex_;
    std::condition_variable stopping_;  // wakes delayed answers when the fake shuts down
    bool stopped_ = false;              // guarded by mutex_
    bool recordBodies_ = true;          // guarded by mutex_
    std::map<std::string, std::deque<Answer>> queued_;  // guarded by mutex_
    std::map<std::string, Answer> defaults_;            // guarded by mutex_
    std::vector<Call> calls_;                           // guarded by mutex_
    std::size_t callCount_ = 0;                         // guarded by mutex_
};

}  // namespace orvel::server::test
