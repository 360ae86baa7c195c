#pragma once

#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace orvel::server {

class BodyReservation;

// The request bodies held in memory. A body is admitted whole from its head: its declared
// length is reserved before any of it is read, so that an admitted upload always finishes and
// a holder's parallel uploads never starve each other halfway; one that does not fit is refused
// before it is sent. Each body is charged to its holders (the credential or account that sent
// it, and the client's network), and no holder may hold more than its share, so that a few
// clients cannot take the budget from everyone. The last part of the budget is kept for small
// bodies, which no upload can take. Thread-safe.
class BodyBudget {
  public:
    struct Limits {
        std::size_t totalBytes = 0;
        // Only bodies of at most smallBodyBytes may take the last floorBytes of totalBytes.
        std::size_t floorBytes = 0;
        std::size_t smallBodyBytes = 0;
        std::size_t perIdentityBytes = 0;
        std::size_t perNetworkBytes = 0;
    };

    // Who a body is charged to; an empty key charges nobody.
    struct Holders {
        std::string identity;  // an install credential's installation or an account
        std::string network;   // the client's address, an IPv6 client's /64
    };

    explicit BodyBudget(Limits limits);

    // Reserves a whole body of `length` bytes; nullopt, taking nothing, when the budget or one of
    // its holders' shares has no room for it.
    std::optional<BodyReservation> reserve(std::size_t length, const Holders& holders);

  private:
    friend class BodyReservation;

    bool isSmall(std::size_t length) const { return length <= limits_.smallBodyBytes; }
    bool hasRoomLocked(const std::string& key, std::size_t share, std::size_t bytes) const;
    void chargeLocked(const std::string& key, std::size_t bytes);
    void dischargeLocked(const std::string& key, std::size_t bytes);
    void release(std::size_t length, const Holders& holders);

    const Limits limits_;
    std::mutex mutex_;
    std::size_t used_ = 0;                               // guarded by mutex_
    std::unordered_map<std::string, std::size_t> held_;  // guarded by mutex_
};

// The part of the budget one request body holds; released when it goes.
class BodyReservation {
  public:
    BodyReservation() = default;
    BodyReservation(BodyReservation&& other) noexcept;
    BodyReservation& operator=(BodyReservation&& other) noexcept;
    BodyReservation(const BodyReservation&) = delete;
    BodyReservation& operator=(const BodyReservation&) = delete;
    ~BodyReservation();

  private:
    friend class BodyBudget;
    BodyReservation(BodyBudget* budget, BodyBudget::Holders holders, std::size_t length)
        : budget_(budget), holders_(std::move(holders)), length_(length) {}

    BodyBudget* budget_ = nullptr;
    BodyBudget::Holders holders_;
    std::size_t length_ = 0;
};

}  // namespace orvel::server
