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
// connection; and at most kMaxRunning large writes of all accounts run at once, so that however
// many accounts rewrite their dictionaries, the store keeps connections for health checks,
// registrations and sign-ins. Each write is also charged its rows against the account's row
// rate. Thread-safe.
class AccountWrites {
  public:
    // The longest a write waits for the one before it.
    static constexpr std::chrono::seconds kPatience{20};
    // A write of more rows than a history push may carry is large.
    static constexpr std::size_t kMaxSmallRows = 40;
    // Large writes of all accounts running at once: as many as the store's own pool has threads.
    static constexpr int kMaxRunning = 4;
    // Large writes waiting for those at once, each holding a worker of the large pool: past it,
    // one is refused with 503 and Retry-After rather than take workers from speech and polish.
    static constexpr int kMaxWaiting = 8;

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

    // Whether a write of the account now would find two before it, running or waiting; such a
    // write is refused at its head.
    bool crowded(const std::string& accountId);

    // Charges `rows` and takes the account's turn, waiting up to `patience` for the write before
    // it. Without a turn, `res` holds the refusal: 429 or 503, with Retry-After.
    std::optional<Turn> begin(const std::string& accountId, std::size_t rows, HttpResponse& res,
                              std::chrono::milliseconds patience = kPatience);

    // The refusal of a write of an account that has one running and another waiting.
    static void refuseCrowded(HttpResponse& res);

  private:
    struct Account {
        bool running = false;
        bool large = false;  // the running one
        int waiting = 0;
    };

    void end(const std::string& accountId);

    RateLimiter& rows_;
    std::mutex mutex_;
    std::condition_variable ended_;
    std::unordered_map<std::string, Account> accounts_;  // guarded by mutex_; only busy ones
    int running_ = 0;                                    // large ones; guarded by mutex_
    int waiting_ = 0;                                    // large ones; guarded by mutex_
};

}  // namespace orvel::server
