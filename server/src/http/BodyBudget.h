#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace orvel::server {

class BodyReservation;

// The request bodies held in memory. A body is admitted whole from its head: its declared
// length is reserved before any of it is read, so that a holder's parallel uploads never starve
// each other halfway; one that does not fit is refused before it is sent. Each body is charged
// to its holders (the credential or account that sent it, and the client's network), and no
// holder may hold more than its share, so that a few clients cannot take the budget from
// everyone. The last part of the budget is kept for small bodies, which no upload can take.
//
// A reservation lasts only while its body keeps pace (the listener ends one that falls behind),
// and a body refused for room takes it from the holder holding the most: that holder's body
// that has arrived slowest for its age is ended. So slow senders cannot keep the budget from
// others by re-reserving as fast as their bodies are ended. Thread-safe.
class BodyBudget {
  public:
    using Clock = std::chrono::steady_clock;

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

    // Reserves a whole body of `length` bytes; nullopt, taking nothing, when one of its holders'
    // shares has no room for it, or the budget has none and none can be taken back. `end`, when
    // set, makes the body one that may be ended for a newcomer while it is being read: it is
    // called (without the budget's lock, on the newcomer's thread) once its reservation is taken
    // back. `since` is when what the reservation serves began (a piece of a longer answer is
    // judged by the progress of the whole answer); now when unset.
    std::optional<BodyReservation> reserve(std::size_t length, const Holders& holders,
                                           std::function<void()> end = {},
                                           std::optional<Clock::time_point> since = {});

    // What is reserved now, for tests.
    std::size_t used();

  private:
    friend class BodyReservation;
    struct Held {
        std::size_t length = 0;
        Holders holders;
        Clock::time_point start;
        std::atomic<std::size_t> received{0};
        bool reading = false;            // may be ended; guarded by mutex_
        std::atomic<bool> ended{false};  // taken back for a newcomer
        std::function<void()> end;
    };

    bool isSmall(std::size_t length) const { return length <= limits_.smallBodyBytes; }
    std::size_t heldLocked(const std::string& key) const;
    bool hasRoomLocked(const std::string& key, std::size_t share, std::size_t bytes) const;
    void chargeLocked(const Holders& holders, std::size_t bytes);
    void dischargeLocked(const Holders& holders, std::size_t bytes);
    void dischargeKeyLocked(const std::string& key, std::size_t bytes);
    // The bodies to end so that `length` more fits, or an empty set when that cannot be done.
    std::unordered_set<Held*> reclaimLocked(std::size_t length, std::size_t limit,
                                            const Holders& holders);
    void release(Held& held);
    void resize(Held& held, std::size_t length);
    // False when the reservation was taken back.
    bool finishReading(Held& held);

    const Limits limits_;
    std::mutex mutex_;
    std::size_t used_ = 0;                               // guarded by mutex_
    std::unordered_map<std::string, std::size_t> held_;  // guarded by mutex_
    // The reservations that may be ended; their reservations own them.
    std::unordered_set<Held*> reading_;  // guarded by mutex_
};

// The part of the budget one request body holds; released when it goes.
class BodyReservation {
  public:
    BodyReservation() = default;
    BodyReservation(BodyReservation&& other) noexcept = default;
    BodyReservation& operator=(BodyReservation&& other) noexcept;
    BodyReservation(const BodyReservation&) = delete;
    BodyReservation& operator=(const BodyReservation&) = delete;
    ~BodyReservation();

    // How much of the body has arrived (of an answer: has been sent).
    void progress(std::size_t received);
    // Charges the real size of what is held, once it is known: what was reserved was a bound.
    // Unchecked, since the bytes are already held; nothing once it was taken back.
    void resize(std::size_t length);
    // The body is whole: from now on it is never ended for room. False when it was ended
    // first.
    bool complete();
    // Taken back for a newcomer: the body is to be ended unread.
    bool ended() const { return held_ && held_->ended; }

  private:
    friend class BodyBudget;
    BodyReservation(BodyBudget* budget, std::shared_ptr<BodyBudget::Held> held)
        : budget_(budget), held_(std::move(held)) {}
    void reset();

    BodyBudget* budget_ = nullptr;
    std::shared_ptr<BodyBudget::Held> held_;
};

}  // namespace orvel::server
