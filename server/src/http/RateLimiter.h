#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>

namespace orvel::server {

// Allows each key (a credential, a client address) `limit` requests per `period`, refilled
// continuously, so a burst of `limit` is allowed after a quiet period. Thread-safe.
class RateLimiter {
  public:
    using Clock = std::chrono::steady_clock;
    using Now = std::function<Clock::time_point()>;

    // The most keys kept at once; past it, keys whose allowance is whole again are forgotten
    // first, so memory stays bounded whatever clients do.
    static constexpr std::size_t kMaxKeys = 100'000;

    RateLimiter(int limit, std::chrono::seconds period, Now now = Clock::now);

    // True when the key may make one more request now; the request is then counted.
    bool tryAcquire(const std::string& key);

    // Charges `cost` units (a request's rows, say) to the key when its allowance holds them: 0
    // then; otherwise nothing is charged and the seconds until it would hold them. A cost above
    // the limit is charged as the limit.
    double acquire(const std::string& key, double cost);

    // For work charged after it is done: the seconds until the key's allowance holds one unit
    // again, 0 when it does now. Nothing is charged.
    double owed(const std::string& key);
    // Charges `cost` units done (a push's rows written) whatever is left: the allowance may go
    // below nothing, and the key then waits (owed) until the debt is refilled. A cost above the
    // limit is charged as the limit.
    void charge(const std::string& key, double cost);

    // How many keys are remembered now.
    std::size_t trackedKeys();

    // A Retry-After value for a wait of `seconds`: whole seconds, never less than the wait, with
    // up to a quarter more (at least one second) added at random, so that clients refused
    // together do not all come back in the same second.
    static std::string retryAfter(double seconds);

    int limit() const { return limit_; }
    std::chrono::seconds period() const { return period_; }

  private:
    struct Bucket {
        double tokens = 0;
        Clock::time_point updated;
    };

    double refilled(const Bucket& bucket, Clock::time_point now) const;
    double perSecond() const;
    // The key's bucket, refilled up to now; created full when new.
    Bucket& bucketLocked(const std::string& key, Clock::time_point now);
    void makeRoomLocked(Clock::time_point now);

    const int limit_;
    const std::chrono::seconds period_;
    const Now now_;
    std::mutex mutex_;
    std::unordered_map<std::string, Bucket> buckets_;  // guarded by mutex_
};

}  // namespace orvel::server
