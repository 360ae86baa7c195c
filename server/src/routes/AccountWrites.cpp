#include "AccountWrites.h"

#include "http/JsonReply.h"

namespace orvel::server {

namespace {

// About the time a large dictionary merge takes.
constexpr double kCrowdedRetrySeconds = 2;

}  // namespace

AccountWrites::Turn::~Turn() {
    if (writes_ != nullptr) writes_->end(accountId_);
}

bool AccountWrites::crowded(const std::string& accountId) {
    const std::lock_guard lock(mutex_);
    const auto it = accounts_.find(accountId);
    return it != accounts_.end() && int(it->second.running) + it->second.waiting >= 2;
}

void AccountWrites::refuseCrowded(HttpResponse& res) {
    res.setHeader("Retry-After", RateLimiter::retryAfter(kCrowdedRetrySeconds));
    replyError(res, 429, "another write of this account is in progress, try again shortly");
}

std::optional<AccountWrites::Turn> AccountWrites::begin(const std::string& accountId,
                                                        std::size_t rows, HttpResponse& res,
                                                        std::chrono::milliseconds patience) {
    std::unique_lock lock(mutex_);
    Account& account = accounts_[accountId];
    if (int(account.running) + account.waiting >= 2) {
        lock.unlock();
        refuseCrowded(res);
        return std::nullopt;
    }
    // Charged before waiting: a write that waits has been let in.
    if (const double wait = rows_.acquire(accountId, double(rows)); wait > 0) {
        if (!account.running && account.waiting == 0) accounts_.erase(accountId);
        lock.unlock();
        res.setHeader("Retry-After", RateLimiter::retryAfter(wait));
        replyError(
            res, 429,
            "too many entries synced: at most " + std::to_string(rows_.limit()) + " per minute");
        return std::nullopt;
    }
    // A history push is short; a large dictionary is what could hold the store for long.
    const bool large = rows > kMaxSmallRows;
    const auto free = [&] { return !account.running && (!large || running_ < kMaxRunning); };
    if (!free()) {
        if (large && waiting_ >= kMaxWaiting) {
            if (!account.running && account.waiting == 0) accounts_.erase(accountId);
            lock.unlock();
            res.setHeader("Retry-After", RateLimiter::retryAfter(kCrowdedRetrySeconds));
            replyError(res, 503, "the server is busy, try again shortly");
            return std::nullopt;
        }
        ++account.waiting;
        waiting_ += int(large);
        const bool turn = ended_.wait_for(lock, patience, free);
        --account.waiting;
        waiting_ -= int(large);
        if (!turn) {
            if (!account.running && account.waiting == 0) accounts_.erase(accountId);
            lock.unlock();
            refuseCrowded(res);
            return std::nullopt;
        }
    }
    account.running = true;
    account.large = large;
    running_ += int(large);
    return Turn(this, accountId);
}

void AccountWrites::end(const std::string& accountId) {
    {
        const std::lock_guard lock(mutex_);
        const auto it = accounts_.find(accountId);
        if (it == accounts_.end()) return;
        it->second.running = false;
        running_ -= int(it->second.large);
        if (it->second.waiting == 0) accounts_.erase(it);
    }
    ended_.notify_all();
}

}  // namespace orvel::server
