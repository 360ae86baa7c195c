#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace orvel::server::test {

// A mail relay on 127.0.0.1 that speaks just enough SMTP for libcurl: it offers no STARTTLS and
// no login, keeps what it is sent, and can refuse every recipient.
class FakeSmtp {
  public:
    struct Mail {
        std::string from;
        std::string to;
        std::string data;  // the message as sent, without the final "."
    };

    FakeSmtp();
    ~FakeSmtp();
    FakeSmtp(const FakeSmtp&) = delete;
    FakeSmtp& operator=(const FakeSmtp&) = delete;

    std::string url() const { return "smtp://127.0.0.1:" + std::to_string(port_); }
    void refuseRecipients(bool refuse) { refuse_ = refuse; }
    std::vector<Mail> mails();

  private:
    void serve(int client);

    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> refuse_{false};
    std::atomic<bool> stopping_{false};
    std::mutex mutex_;
    std::vector<Mail> mails_;  // guarded by mutex_
    std::thread thread_;
};

}  // namespace orvel::server::test
