#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <unordered_map>

namespace orvel::server {

// The request bodies held in memory, counted as their bytes arrive rather than as their heads
// declare, so that a slow upload holds only what it has sent. Each body is charged to its
// holders (the credential or account that sent it, and the client's network), and no holder may
// hold more than its share, so that a few clients cannot take the budget from everyone. The last
// part of the budget is kept for small bodies, which no upload can take. Thread-safe.
class BodyBudget {
  public:
    struct Limits {
        std::size_t totalBytes = 0;
        // Only bodies of at most smallBodyBytes may take the last floorBytes of totalBytes.
        std::size_t floorBytes = 0;
        std::size_t smallBodyBytes = 0;
        std::size_t perHolderBytes = 0;
    };

    // Who a body is charged to; an empty key charges nobody.
    struct Holders {
        std::string identity;  // an install credential's installation or an account
        std::string network;   // the client's address, an IPv6 client's /64
    };

    explicit BodyBudget(Limits limits);

    // Takes `bytes` more for a body that declared `declaredLength`; false, taking nothing, when
    // the budget or one of its holders' shares would be exceeded.
    bool tryReserve(std::size_t bytes, std::size_t declaredLength, const Holders& holders);
    // Gives back what tryReserve took for a body of the same declared length.
    void release(std::size_t bytes, std::size_t declaredLength, const Holders& holders);

  private:
    bool isSmall(std::size_t declaredLength) const {
        return declaredLength <= limits_.smallBodyBytes;
    }
    bool holderHasRoomLocked(const std::string& key, std::size_t bytes) const;
    void chargeLocked(const std::string& key, std::size_t bytes);
    void dischargeLocked(const std::string& key, std::size_t bytes);

    const Limits limits_;
    std::mutex mutex_;
    std::size_t used_ = 0;                               // guarded by mutex_
    std::unordered_map<std::string, std::size_t> held_;  // guarded by mutex_
};

// The part of the budget one request body holds; released when it goes.
class BodyReservation {
  public:
    BodyReservation() = default;
    BodyReservation(BodyBudget* budget, BodyBudget::Holders holders, std::size_t declaredLength)
        : budget_(budget), holders_(std::move(holders)), declared_(declaredLength) {}
    BodyReservation(BodyReservation&& other) noexcept;
    BodyReservation& operator=(BodyReservation&& other) noexcept;
    BodyReservation(const BodyReservation&) = delete;
    BodyReservation& operator=(const BodyReservation&) = delete;
    ~BodyReservation();

    // Takes `bytes` more; false when the budget has no room for them.
    bool grow(std::size_t bytes);

  private:
    BodyBudget* budget_ = nullptr;
    BodyBudget::Holders holders_;
    std::size_t declared_ = 0;
    std::size_t bytes_ = 0;
};

}  // namespace orvel::server
