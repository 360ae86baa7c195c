#include "BodyBudget.h"

#include <algorithm>
#include <utility>

namespace orvel::server {

BodyBudget::BodyBudget(Limits limits) : limits_(limits) {}

bool BodyBudget::hasRoomLocked(const std::string& key, std::size_t share, std::size_t bytes) const {
    if (key.empty()) return true;
    const auto it = held_.find(key);
    const std::size_t held = it == held_.end() ? 0 : it->second;
    return bytes <= share && held <= share - bytes;
}

void BodyBudget::chargeLocked(const std::string& key, std::size_t bytes) {
    if (!key.empty()) held_[key] += bytes;
}

void BodyBudget::dischargeLocked(const std::string& key, std::size_t bytes) {
    if (key.empty()) return;
    const auto it = held_.find(key);
    if (it == held_.end()) return;
    it->second -= std::min(it->second, bytes);
    if (it->second == 0) held_.erase(it);
}

std::optional<BodyReservation> BodyBudget::reserve(std::size_t length, const Holders& holders) {
    if (length == 0) return BodyReservation();
    const bool small = isSmall(length);
    const std::size_t limit =
        small ? limits_.totalBytes
              : limits_.totalBytes - std::min(limits_.totalBytes, limits_.floorBytes);
    const std::lock_guard lock(mutex_);
    if (length > limit || used_ > limit - length) return std::nullopt;
    // Small bodies are charged to the budget alone: the floor is theirs, and one of them is too
    // small to matter to a holder's share.
    if (!small) {
        const bool ownNetwork = holders.network != holders.identity;
        if (!hasRoomLocked(holders.identity, limits_.perIdentityBytes, length)) return std::nullopt;
        if (ownNetwork && !hasRoomLocked(holders.network, limits_.perNetworkBytes, length)) {
            return std::nullopt;
        }
        chargeLocked(holders.identity, length);
        if (ownNetwork) chargeLocked(holders.network, length);
    }
    used_ += length;
    return BodyReservation(this, holders, length);
}

void BodyBudget::release(std::size_t length, const Holders& holders) {
    const std::lock_guard lock(mutex_);
    used_ -= std::min(used_, length);
    if (isSmall(length)) return;
    dischargeLocked(holders.identity, length);
    if (holders.network != holders.identity) dischargeLocked(holders.network, length);
}

BodyReservation::BodyReservation(BodyReservation&& other) noexcept
    : budget_(std::exchange(other.budget_, nullptr)),
      holders_(std::move(other.holders_)),
      length_(std::exchange(other.length_, 0)) {}

BodyReservation& BodyReservation::operator=(BodyReservation&& other) noexcept {
    std::swap(budget_, other.budget_);
    std::swap(holders_, other.holders_);
    std::swap(length_, other.length_);
    return *this;
}

BodyReservation::~BodyReservation() {
    if (budget_ != nullptr && length_ > 0) budget_->release(length_, holders_);
}

}  // namespace orvel::server
