/*
 * Keeps one token bucket per key and runs no timer: tokens are worked out from the time elapsed
 * when a bucket is next looked at. acquire refuses a cost the bucket cannot cover, while charge
 * takes it regardless and owed tells how long the debt lasts. The map is read and changed under
 * mutex_, which the methods ending in Locked expect to be held already.
 */
#include "RateLimiter.h"

#include <algorithm>
#include <cmath>

#include "RetryAfter.h"

namespace orvel::server {

// Raising both to at least 1 keeps perSecond above zero, and the waits are divided by it.
RateLimiter::RateLimiter(int limit, std::chrono::seconds period, Now now)
    : limit_(std::max(limit, 1)),
      period_(std::max(period, std::chrono::seconds(1))),
      now_(std::move(now)) {}

std::string RateLimiter::retryAfter(double seconds) {
    const auto wait = static_cast<long>(std::ceil(std::max(1.0, seconds)));
    // A wait of 10 gives a value from 10 to 12, a wait of 2 one from 2 to 3.
    return retryAfterSeconds(wait, wait + std::max(1L, wait / 4));
}

double RateLimiter::refilled(const Bucket& bucket, Clock::time_point now) const {
    const double elapsed = std::chrono::duration<double>(now - bucket.updated).count();
    // Callers read the clock before taking the lock, so another thread may have stamped the bucket
    // later than now; such a negative span counts as zero.
    return std::min<double>(limit_, bucket.tokens + std::max(0.0, elapsed) * perSecond());
}

void RateLimiter::makeRoomLocked(Clock::time_point now) {
    // A full bucket behaves just like a new one, so dropping it changes no answer.
    std::erase_if(buckets_,
                  [&](const auto& entry) { return refilled(entry.second, now) >= limit_; });
    // Still full: every key is mid-burst. Forgetting some of them only makes the limit looser
    // for those keys, never stricter for anyone.
    while (buckets_.size() >= kMaxKeys) buckets_.erase(buckets_.begin());
}

std::size_t RateLimiter::trackedKeys() {
    const std::lock_guard lock(mutex_);
    return buckets_.size();
}

bool RateLimiter::tryAcquire(const std::string& key) {
    return acquire(key, 1.0) == 0;
}

double RateLimiter::perSecond() const {
    return limit_ / std::chrono::duration<double>(period_).count();
}

RateLimiter::Bucket& RateLimiter::bucketLocked(const std::string& key, Clock::time_point now) {
    auto it = buckets_.find(key);
    if (it == buckets_.end()) {
        if (buckets_.size() >= kMaxKeys) makeRoomLocked(now);
        it = buckets_.emplace(key, Bucket{double(limit_), now}).first;
    }
    Bucket& bucket = it->second;
    bucket.tokens = refilled(bucket, now);
    bucket.updated = now;
    return bucket;
}

double RateLimiter::acquire(const std::string& key, double cost) {
    cost = std::clamp(cost, 0.0, double(limit_));
    const auto now = now_();
    const std::lock_guard lock(mutex_);
    Bucket& bucket = bucketLocked(key, now);
    // At 60 per 60 seconds, a cost of 1 against 0.25 tokens gives 0.75 seconds. The floor keeps a
    // refusal from being 0, which tryAcquire reads as success.
    if (bucket.tokens < cost) return std::max((cost - bucket.tokens) / perSecond(), 1e-3);
    bucket.tokens -= cost;
    return 0;
}

double RateLimiter::owed(const std::string& key) {
    const auto now = now_();
    const std::lock_guard lock(mutex_);
    const auto it = buckets_.find(key);
    if (it == buckets_.end()) return 0;
    const double tokens = refilled(it->second, now);
    return tokens >= 1 ? 0 : std::max((1 - tokens) / perSecond(), 1e-3);
}

void RateLimiter::charge(const std::string& key, double cost) {
    cost = std::clamp(cost, 0.0, double(limit_));
    if (cost == 0) return;
    const auto now = now_();
    const std::lock_guard lock(mutex_);
    // With a limit of 10 per 10 seconds and 2 tokens left, a charge of 5 leaves -3, and owed then
    // answers 4 seconds.
    bucketLocked(key, now).tokens -= cost;
}

}  // namespace orvel::server
