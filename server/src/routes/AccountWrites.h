#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "http/HttpMessage.h"
#include "http/RateLimiter.h"

namespace orvel::server {

// The history and dictionary writes of each account: at most one runs at a time in this process
// and one more may wait for it, so that one account's flood holds one worker and one store
// connection, never the pool that health checks, registrations and sign-ins need. Each write is
// also charged its rows against the account's row rate. Thread-safe.
class AccountWrites {
  public:
    // The longest a write waits for the one before it.
    static constexpr std::chrono::seconds kPatience{20};

    // The right to write, held until destroyed.
    class Turn {
      public:
        Turn(AccountWrites* writes, std::string accountId)
            : writes_(writes), accountId_(std::move(accountId)) {}
        Turn(Turn&& other) noexcept
            : writes_(std::exchange(other.writes_, nullptr)),
              accountId_(std::move(other.accountId_)) {}
        Turn(const Turn&) = delete;
        Turn& operator=(const Turn&) = delete;
        Turn& operator=(Turn&&) = delete;
        ~Turn();

      private:
        AccountWrites* writes_;
        std::string accountId_;
    };

    explicit AccountWrites(RateLimiter& rows) : rows_(rows) {}

    // Whether a write of the account now would find one running and another waiting; such a
    // write is refused at its head.
    bool crowded(const std::string& accountId);

    // Charges `rows` and takes the account's turn, waiting up to `patience` for the write before
    // it. Without a turn, `res` holds the refusal: 429 with Retry-After.
    std::optional<Turn> begin(const std::string& accountId, std::size_t rows, HttpResponse& res,
                              std::chrono::milliseconds patience = kPatience);

    // The refusal of a write of an account that has one running and another waiting.
    static void refuseCrowded(HttpResponse& res);

  private:
    struct Account {
        bool running = false;
        int waiting = 0;
    };

    void end(const std::string& accountId);

    RateLimiter& rows_;
    std::mutex mutex_;
    std::condition_variable ended_;
    std::unordered_map<std::string, Account> accounts_;  // guarded by mutex_; only busy ones
};

}  // namespace orvel::server
