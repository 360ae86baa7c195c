/*
 * Hands out reservations from one total of bytes and takes them back when a BodyReservation is
 * reset or destroyed. reserve() checks the shares of the two holders and the total; when the total
 * is short, reclaimLocked picks bodies still being read that must give way. The accounting in
 * used_, held_ and reading_ changes under mutex_, which callers of the Locked helpers must already
 * hold. Bytes come back either through release() or through a reclaim, which marks the body as
 * ended so that they are not given back twice.
 */
#include "BodyBudget.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace orvel::server {

BodyBudget::BodyBudget(Limits limits) : limits_(limits) {}

std::size_t BodyBudget::heldLocked(const std::string& key) const {
    // An empty key stands for no holder: it is not charged and has no share to exceed.
    if (key.empty()) return 0;
    const auto it = held_.find(key);
    return it == held_.end() ? 0 : it->second;
}

bool BodyBudget::hasRoomLocked(const std::string& key, std::size_t share, std::size_t bytes) const {
    if (key.empty()) return true;
    // Subtracting after the first test avoids overflow. With a share of 100 and 30 bytes, the
    // holder may have at most 70 already.
    return bytes <= share && heldLocked(key) <= share - bytes;
}

void BodyBudget::chargeLocked(const Holders& holders, std::size_t bytes) {
    if (!holders.identity.empty()) held_[holders.identity] += bytes;
    // When both keys are the same the bytes count once; dischargeLocked applies the same rule, or
    // the sums would drift apart.
    if (!holders.network.empty() && holders.network != holders.identity) {
        held_[holders.network] += bytes;
    }
}

void BodyBudget::dischargeKeyLocked(const std::string& key, std::size_t bytes) {
    if (key.empty()) return;
    const auto it = held_.find(key);
    if (it == held_.end()) return;
    // Clamped so that the count cannot wrap below zero. Empty entries are erased, which keeps the
    // map to holders that have bytes now.
    it->second -= std::min(it->second, bytes);
    if (it->second == 0) held_.erase(it);
}

void BodyBudget::dischargeLocked(const Holders& holders, std::size_t bytes) {
    dischargeKeyLocked(holders.identity, bytes);
    if (holders.network != holders.identity) dischargeKeyLocked(holders.network, bytes);
}

// Only plans: nothing is changed here, and an empty set means that not enough can be freed. The
// caller must have found used_ > limit - length, or the subtraction for need would wrap.
std::unordered_set<BodyBudget::Held*> BodyBudget::reclaimLocked(std::size_t length,
                                                                std::size_t limit,
                                                                const Holders& holders) {
    std::unordered_set<Held*> plan;
    if (length > limit) return plan;
    // Example: with limit 100, length 30 and 90 in use, 20 bytes have to be freed.
    const std::size_t need = used_ - (limit - length);
    // A holder gives way only while it holds more than the newcomer's would with this body.
    const std::size_t newcomerHolds =
        length +
        (isSmall(length) ? 0 : std::max(heldLocked(holders.identity), heldLocked(holders.network)));
    // What the plan already takes from each holder, so that each round ranks holders by what they
    // would have left.
    std::unordered_map<std::string, std::size_t> taken;
    const auto holds = [&](const std::string& key) {
        const auto it = taken.find(key);
        return heldLocked(key) - (it == taken.end() ? 0 : it->second);
    };
    const auto now = Clock::now();
    std::size_t freed = 0;
    while (freed < need) {
        const std::string* top = nullptr;
        std::size_t topHolds = 0;
        for (Held* held : reading_) {
            if (plan.contains(held)) continue;
            for (const std::string* key : {&held->holders.identity, &held->holders.network}) {
                if (key->empty()) continue;
                const std::size_t h = holds(*key);
                if (h > topHolds) {
                    top = key;
                    topHolds = h;
                }
            }
        }
        // Gives up on the whole plan, so no body is ended unless enough room results. A holder
        // with exactly as much as the newcomer is spared too.
        if (top == nullptr || topHolds <= newcomerHolds) return {};
        const std::string holder = *top;
        // Of its bodies, the one that has arrived slowest for its age; a body not yet a second
        // old is judged as if it were one.
        Held* slowest = nullptr;
        double slowestRate = 0;
        for (Held* held : reading_) {
            if (plan.contains(held) ||
                (held->holders.identity != holder && held->holders.network != holder)) {
                continue;
            }
            const double age =
                std::max(1.0, std::chrono::duration<double>(now - held->start).count());
            // A body of 50000 bytes after 10 seconds rates 5000; one with 2000 bytes after 0.1
            // seconds rates 2000, not 20000.
            const double rate = double(held->received.load()) / age;
            if (slowest == nullptr || rate < slowestRate) {
                slowest = held;
                slowestRate = rate;
            }
        }
        // slowest is set here: the body that made its holder the top one is itself a match. Each
        // round adds one body, so the loop ends.
        plan.insert(slowest);
        freed += slowest->length;
        taken[slowest->holders.identity] += slowest->length;
        if (slowest->holders.network != slowest->holders.identity) {
            taken[slowest->holders.network] += slowest->length;
        }
    }
    return plan;
}

// nullopt means refused. A body of length 0 gets an empty reservation instead, which holds nothing
// and counts as complete.
std::optional<BodyReservation> BodyBudget::reserve(std::size_t length, const Holders& holders,
                                                   std::function<void()> end,
                                                   std::optional<Clock::time_point> since) {
    if (length == 0) return BodyReservation();
    const bool small = isSmall(length);
    // Large bodies must leave the floor free: with a total of 100 and a floor of 20 they stop at
    // 80, while small ones may go up to 100. The min keeps a floor above the total from wrapping;
    // the limit is then 0.
    const std::size_t limit =
        small ? limits_.totalBytes
              : limits_.totalBytes - std::min(limits_.totalBytes, limits_.floorBytes);
    std::vector<std::function<void()>> ends;
    auto held = std::make_shared<Held>();
    {
        const std::lock_guard lock(mutex_);
        // Has to come before limit - length is computed below, which would wrap otherwise.
        if (length > limit) return std::nullopt;
        // Small bodies are charged to the budget alone: the floor is theirs, and one of them is
        // too small to matter to a holder's share.
        if (!small) {
            if (!hasRoomLocked(holders.identity, limits_.perIdentityBytes, length)) {
                return std::nullopt;
            }
            if (holders.network != holders.identity &&
                !hasRoomLocked(holders.network, limits_.perNetworkBytes, length)) {
                return std::nullopt;
            }
        }
        if (used_ > limit - length) {
            const auto plan = reclaimLocked(length, limit, holders);
            if (plan.empty()) return std::nullopt;
            for (Held* taken : plan) {
                // Tells the owner's later calls that the bytes are gone: complete() answers false,
                // and release() and resize() leave the accounting alone.
                taken->ended = true;
                taken->reading = false;
                used_ -= std::min(used_, taken->length);
                dischargeLocked(taken->holders, taken->length);
                ends.push_back(std::move(taken->end));
                reading_.erase(taken);
            }
        }
        held->length = length;
        held->holders = holders;
        // An earlier start makes the body older, which lowers the rate by which reclaimLocked
        // judges it.
        held->start = since.value_or(Clock::now());
        if (!small) chargeLocked(holders, length);
        used_ += length;
        // Without an end callback there is no way to stop the body, so it is not offered for
        // reclaiming. reading_ keeps a bare pointer, which finishReading() or a reclaim removes.
        if (!small && end) {
            held->reading = true;
            held->end = std::move(end);
            reading_.insert(held.get());
        }
    }
    // Called after the lock is dropped: a callback that resets its reservation comes back through
    // release(), which locks mutex_ itself.
    for (auto& ending : ends) {
        if (ending) ending();
    }
    return BodyReservation(this, std::move(held));
}

std::size_t BodyBudget::used() {
    const std::lock_guard lock(mutex_);
    return used_;
}

bool BodyBudget::finishReading(Held& held) {
    // Declared before the lock, so the callback and whatever it captured are destroyed after
    // mutex_ is free again.
    std::function<void()> end;
    const std::lock_guard lock(mutex_);
    if (held.reading) {
        held.reading = false;
        end = std::move(held.end);
        reading_.erase(&held);
    }
    return !held.ended;
}

void BodyBudget::release(Held& held) {
    // Takes and drops mutex_ itself, so it must run before the lock below. Once it returns, the
    // body is out of reading_ and no reclaim can pick it in between.
    finishReading(held);
    const std::lock_guard lock(mutex_);
    if (held.ended) return;  // given back when it was taken
    used_ -= std::min(used_, held.length);
    if (!isSmall(held.length)) dischargeLocked(held.holders, held.length);
}

// Replaces the old length without checking any limit, so growing can push used_ past the total.
// Smallness is judged for each length separately, as a body that crosses that border starts or
// stops counting against its holders.
void BodyBudget::resize(Held& held, std::size_t length) {
    const std::lock_guard lock(mutex_);
    if (held.ended || length == held.length) return;
    const bool wasSmall = isSmall(held.length);
    used_ = used_ - std::min(used_, held.length) + length;
    if (!wasSmall) dischargeLocked(held.holders, held.length);
    held.length = length;
    if (!isSmall(length)) chargeLocked(held.holders, length);
}

BodyReservation& BodyReservation::operator=(BodyReservation&& other) noexcept {
    if (this != &other) {
        // Gives back the bytes held so far before taking over the other's; the other is left
        // empty, so its destructor returns nothing.
        reset();
        budget_ = std::exchange(other.budget_, nullptr);
        held_ = std::move(other.held_);
    }
    return *this;
}

BodyReservation::~BodyReservation() {
    reset();
}

// Clearing both members makes a second call harmless.
void BodyReservation::reset() {
    if (budget_ != nullptr && held_) budget_->release(*held_);
    budget_ = nullptr;
    held_.reset();
}

// Takes the total received so far, not an increment. It is stored without mutex_, and
// reclaimLocked loads it to work out the rate.
void BodyReservation::progress(std::size_t received) {
    if (held_) held_->received = received;
}

void BodyReservation::resize(std::size_t length) {
    if (budget_ != nullptr && held_) budget_->resize(*held_, length);
}

// False means that the bytes went to another body while this one was being read. After true, the
// body can no longer be reclaimed.
bool BodyReservation::complete() {
    return budget_ == nullptr || !held_ || budget_->finishReading(*held_);
}

}  // namespace orvel::server
