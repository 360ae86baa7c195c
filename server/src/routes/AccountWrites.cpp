/*
 * Decides when a write may run, using one mutex and one condition variable for all accounts. A
 * write calls begin, which lines it up behind its account's earlier writes and, if large, in a
 * queue shared by all accounts; the Turn it gets back frees the place when destroyed. The waiters
 * live on the stacks of the blocked threads and the deques hold bare pointers to them, so each
 * must be taken out of both before begin returns. A caller reports the rows through the Turn while
 * it still holds it.
 */
#include "AccountWrites.h"

#include <algorithm>

#include "http/JsonReply.h"

namespace orvel::server {

namespace {

// About the time a large dictionary merge takes.
constexpr double kCrowdedRetrySeconds = 2;

}  // namespace

// A Turn that was moved from has a null pointer, so the place is given back once, by the last
// holder.
AccountWrites::Turn::~Turn() {
    if (writes_ != nullptr) writes_->end(accountId_);
}

void AccountWrites::Turn::wrote(std::size_t rows) const {
    if (writes_ != nullptr) writes_->rows_.charge(accountId_, double(rows));
}

void AccountWrites::Turn::holds(std::size_t rows) const {
    if (writes_ != nullptr) writes_->remember(accountId_, rows);
}

// Gives a hint without reserving anything: the answer can be out of date once the lock is
// released, and begin tests again. A write that is already running does not count, only one that
// waits.
bool AccountWrites::crowded(const std::string& accountId, Kind kind) {
    const std::lock_guard lock(mutex_);
    const auto it = accounts_.find(accountId);
    return it != accounts_.end() &&
           std::any_of(it->second.waiting.begin(), it->second.waiting.end(),
                       [kind](const Waiter* waiter) { return waiter->kind == kind; });
}

void AccountWrites::refuseCrowded(HttpResponse& res) {
    res.setHeader("Retry-After", RateLimiter::retryAfter(kCrowdedRetrySeconds));
    replyError(res, 429, "another write of this account is in progress, try again shortly");
}

// Needs mutex_ held, as it reads dictionaryRows_. With 200 rows remembered, a push of 56 makes 256
// and is small, while one of 57 makes 257 and is large.
bool AccountWrites::isLarge(const std::string& accountId, Kind kind, std::size_t rows) const {
    if (kind == Kind::History) return rows > kMaxSmallWork;
    // The answer reads the account's dictionary beside the rows pushed; of an account not seen
    // yet, that is not known.
    const auto known = dictionaryRows_.find(accountId);
    return known == dictionaryRows_.end() || rows + known->second > kMaxSmallWork;
}

void AccountWrites::remember(const std::string& accountId, std::size_t rows) {
    const std::lock_guard lock(mutex_);
    if (dictionaryRows_.size() >= kMaxRemembered && !dictionaryRows_.contains(accountId)) {
        // Forgetting one only makes its next push count as large.
        dictionaryRows_.erase(dictionaryRows_.begin());
    }
    dictionaryRows_[accountId] = rows;
}

// The waiter must already be in account.waiting, or front() could be called on an empty deque. A
// small write needs only its account to be free; a large one must also lead the shared queue and
// find fewer than kMaxRunning running.
bool AccountWrites::mayRun(const Account& account, const Waiter& waiter) const {
    if (account.running || account.waiting.front() != &waiter) return false;
    return !waiter.large || (waiter.queued && queue_.front() == &waiter && running_ < kMaxRunning);
}

// Call it with mutex_ held after each change to the account's running flag or line. It does not
// wake anyone, so a caller that may have changed another thread's waiter must notify changed_
// afterwards.
void AccountWrites::promote(Account& account) {
    if (account.running || account.waiting.empty()) return;
    Waiter* next = account.waiting.front();
    if (!next->large || next->queued || next->refused) return;
    // One place in the queue per account at most, so the places go round the accounts.
    if (queue_.size() >= std::size_t(kMaxWaiting)) {
        next->refused = true;
        return;
    }
    queue_.push_back(next);
    next->queued = true;
}

// Removes a waiter that gives up. Its departure can bring the account's next write to the front,
// so that one is promoted before the idle check, and all threads are woken to look again.
void AccountWrites::leave(const std::string& accountId, Account& account, Waiter& waiter) {
    std::erase(account.waiting, &waiter);
    if (waiter.queued) std::erase(queue_, &waiter);
    promote(account);
    if (!account.running && account.waiting.empty()) accounts_.erase(accountId);
    changed_.notify_all();
}

std::optional<AccountWrites::Turn> AccountWrites::begin(const std::string& accountId, Kind kind,
                                                        std::size_t rows, HttpResponse& res,
                                                        std::chrono::milliseconds patience) {
    std::unique_lock lock(mutex_);
    Account& account = accounts_[accountId];
    // Drops the entry that the lookup above may have just created, so accounts_ keeps only busy
    // accounts, and releases the lock before the reply is written.
    const auto refuse = [&](auto&& reply) {
        if (!account.running && account.waiting.empty()) accounts_.erase(accountId);
        lock.unlock();
        reply();
        return std::nullopt;
    };
    if (std::any_of(account.waiting.begin(), account.waiting.end(),
                    [kind](const Waiter* waiter) { return waiter->kind == kind; })) {
        return refuse([&] { refuseCrowded(res); });
    }
    // The rows are charged once written; an account that wrote its allowance waits it out.
    if (const double wait = rows_.owed(accountId); wait > 0) {
        return refuse([&] {
            res.setHeader("Retry-After", RateLimiter::retryAfter(wait));
            replyError(res, 429,
                       "too many entries synced: at most " + std::to_string(rows_.limit()) +
                           " per minute");
        });
    }
    Waiter self{kind, isLarge(accountId, kind, rows)};
    account.waiting.push_back(&self);
    promote(account);
    // The lock is released while waiting. The condition is tested once more when the time runs
    // out, so a turn that comes at the last moment is still taken. The account reference stays
    // valid meanwhile: an entry with a waiter is not erased, and a rehash does not move it.
    const bool turn =
        self.refused || mayRun(account, self) ||
        changed_.wait_for(lock, patience, [&] { return self.refused || mayRun(account, self); });
    if (self.refused || !turn) {
        const bool busy = self.refused;
        leave(accountId, account, self);
        lock.unlock();
        if (!busy) {
            refuseCrowded(res);
        } else {
            res.setHeader("Retry-After", RateLimiter::retryAfter(kCrowdedRetrySeconds));
            replyError(res, 503, "the server is busy, try again shortly");
        }
        return std::nullopt;
    }
    // mayRun held under this same lock, so this waiter is at the front of its account's line and,
    // if queued, of the shared queue.
    account.waiting.pop_front();
    if (self.queued) queue_.pop_front();
    account.running = true;
    // Remembered so that end() lowers running_ by the same amount, even if the dictionary's size
    // is updated during the write.
    account.large = self.large;
    running_ += int(self.large);
    // The next in the queue may run too when a place is free.
    changed_.notify_all();
    return Turn(this, accountId);
}

void AccountWrites::end(const std::string& accountId) {
    {
        const std::lock_guard lock(mutex_);
        const auto it = accounts_.find(accountId);
        if (it == accounts_.end()) return;
        Account& account = it->second;
        account.running = false;
        running_ -= int(account.large);
        // Its next write goes to the back of the queue, behind the accounts already there.
        promote(account);
        if (account.waiting.empty()) accounts_.erase(it);
    }
    changed_.notify_all();
}

}  // namespace orvel::server
