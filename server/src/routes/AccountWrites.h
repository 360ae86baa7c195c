#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include "http/HttpMessage.h"
#include "http/RateLimiter.h"

namespace orvel::server {

// The history and dictionary writes of each account: at most one runs at a time in this process,
// and one more of each kind may wait for it, so that one account's flood holds one worker and one
// store connection, and its dictionary pushes never turn away its history. Pushes whose work is
// large (the rows they merge and the dictionary their answer reads) run at most kMaxRunning at a
// time across accounts, so that however many accounts rewrite their dictionaries the store keeps
// connections for health checks, registrations and sign-ins; their places go round the accounts
// in turn, one at a time per account. A push is charged the rows it wrote against the account's
// row rate once it has run; one refused or turned away costs nothing. Thread-safe.
class AccountWrites {
  public:
    enum class Kind { History, Dictionary };

    // The longest a write waits for its turn.
    static constexpr std::chrono::seconds kPatience{20};
    // Work (rows merged, and rows of the dictionary its answer reads) up to which a push is
    // small: a few short statements. A history push (at most 40 records) always is.
    static constexpr std::size_t kMaxSmallWork = 256;
    // Large writes of all accounts running at once: as many as the store's own pool has threads.
    static constexpr int kMaxRunning = 4;
    // Accounts whose large write waits for a place, each holding a worker of the large pool:
    // past it, one is refused with 503 and Retry-After rather than take workers from speech and
    // polish.
    static constexpr int kMaxWaiting = 8;
    // Accounts whose dictionary size is remembered.
    static constexpr std::size_t kMaxRemembered = 100'000;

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

        // Charges the rows the write changed to the account's row rate.
        void wrote(std::size_t rows) const;
        // After a dictionary push: about how many rows the account's dictionary holds, which
        // sizes the work of its next push.
        void holds(std::size_t rows) const;

      private:
        AccountWrites* writes_;
        std::string accountId_;
    };

    explicit AccountWrites(RateLimiter& rows) : rows_(rows) {}

    // Whether a write of this kind now would find the account's place for it taken; such a
    // write is refused at its head.
    bool crowded(const std::string& accountId, Kind kind);

    // Takes the account's turn for a write of `kind` carrying `rows`, waiting up to `patience`.
    // Without a turn, `res` holds the refusal: 429 or 503, with Retry-After.
    std::optional<Turn> begin(const std::string& accountId, Kind kind, std::size_t rows,
                              HttpResponse& res, std::chrono::milliseconds patience = kPatience);

    // The refusal of a write of an account whose place for it is taken.
    static void refuseCrowded(HttpResponse& res);

  private:
    struct Waiter {
        Kind kind;
        bool large;
        bool queued = false;   // in queue_
        bool refused = false;  // found the queue full when its account's turn came
    };
    struct Account {
        bool running = false;
        bool large = false;           // the running one
        std::deque<Waiter*> waiting;  // in the order they came
    };

    bool isLarge(const std::string& accountId, Kind kind, std::size_t rows) const;
    bool mayRun(const Account& account, const Waiter& waiter) const;
    // Puts the account's next write, when it is large and its account is free, in the queue for
    // a place, or refuses it when the queue is full.
    void promote(Account& account);
    void leave(const std::string& accountId, Account& account, Waiter& waiter);
    void end(const std::string& accountId);
    void remember(const std::string& accountId, std::size_t rows);

    RateLimiter& rows_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::unordered_map<std::string, Account> accounts_;  // guarded by mutex_; only busy ones
    std::deque<Waiter*> queue_;  // large writes free to run once a place is; by mutex_
    int running_ = 0;            // large ones; guarded by mutex_
    std::unordered_map<std::string, std::size_t> dictionaryRows_;  // guarded by mutex_
};

}  // namespace orvel::server
