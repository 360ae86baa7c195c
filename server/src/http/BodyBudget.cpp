#include "BodyBudget.h"

#include <utility>

namespace orvel::server {

BodyBudget::BodyBudget(Limits limits) : limits_(limits) {}

bool BodyBudget::holderHasRoomLocked(const std::string& key, std::size_t bytes) const {
    if (key.empty()) return true;
    const auto it = held_.find(key);
    const std::size_t held = it == held_.end() ? 0 : it->second;
    return bytes <= limits_.perHolderBytes && held <= limits_.perHolderBytes - bytes;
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

bool BodyBudget::tryReserve(std::size_t bytes, std::size_t declaredLength, const Holders& holders) {
    const bool small = isSmall(declaredLength);
    const std::size_t limit =
        small ? limits_.totalBytes
              : limits_.totalBytes - std::min(limits_.totalBytes, limits_.floorBytes);
    const std::lock_guard lock(mutex_);
    if (bytes > limit || used_ > limit - bytes) return false;
    // Small bodies are charged to the budget alone: the floor is theirs, and one of them is too
    // small to matter to a holder's share.
    if (!small) {
        if (!holderHasRoomLocked(holders.identity, bytes)) return false;
        if (holders.network != holders.identity && !holderHasRoomLocked(holders.network, bytes)) {
            return false;
        }
        chargeLocked(holders.identity, bytes);
        if (holders.network != holders.identity) chargeLocked(holders.network, bytes);
    }
    used_ += bytes;
    return true;
}

void BodyBudget::release(std::size_t bytes, std::size_t declaredLength, const Holders& holders) {
    const std::lock_guard lock(mutex_);
    used_ -= std::min(used_, bytes);
    if (isSmall(declaredLength)) return;
    dischargeLocked(holders.identity, bytes);
    if (holders.network != holders.identity) dischargeLocked(holders.network, bytes);
}

BodyReservation::BodyReservation(BodyReservation&& other) noexcept
    : budget_(std::exchange(other.budget_, nullptr)),
      holders_(std::move(other.holders_)),
      declared_(other.declared_),
      bytes_(std::exchange(other.bytes_, 0)) {}

BodyReservation& BodyReservation::operator=(BodyReservation&& other) noexcept {
    std::swap(budget_, other.budget_);
    std::swap(holders_, other.holders_);
    std::swap(declared_, other.declared_);
    std::swap(bytes_, other.bytes_);
    return *this;
}

BodyReservation::~BodyReservation() {
    if (budget_ != nullptr && bytes_ > 0) budget_->release(bytes_, declared_, holders_);
}

bool BodyReservation::grow(std::size_t bytes) {
    if (budget_ == nullptr) return false;
    if (bytes == 0) return true;
    if (!budget_->tryReserve(bytes, declared_, holders_)) return false;
    bytes_ += bytes;
    return true;
}

}  // namespace orvel::server
