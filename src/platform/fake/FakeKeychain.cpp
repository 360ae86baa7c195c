/*
 * Holds secrets in a hash keyed by the pair of service and account, with one mutex held through
 * every method. Reads, writes and removals honour the unavailable flag; put(), stored() and
 * labelOf() reach the same hash past it and past the counters, so a test can seed or check items
 * at any time. Turning the store unavailable hides the items without dropping them.
 */
#include "FakeKeychain.h"

namespace orvel {
namespace {

KeychainError unavailableError() {
    return {KeychainError::Kind::unavailable, QStringLiteral("no secret store (fake)")};
}

}  // namespace

std::optional<QByteArray> FakeKeychain::read(const QString& service, const QString& account) {
    std::lock_guard lock(mutex_);
    ++reads_;
    // Unavailable and missing look the same to a caller here; only write() and remove() report an
    // error.
    if (unavailable_) return std::nullopt;
    const auto it = items_.constFind({service, account});
    if (it == items_.constEnd()) return std::nullopt;
    return it->value;
}

tl::expected<void, KeychainError> FakeKeychain::write(const QString& service,
                                                      const QString& account,
                                                      const QByteArray& value,
                                                      const QString& label) {
    std::lock_guard lock(mutex_);
    if (unavailable_) return tl::unexpected(unavailableError());
    // Inserting replaces the value and label of an existing pair, so two writes to one pair leave
    // one item and a count of 2.
    items_.insert({service, account}, Item{value, label});
    ++writes_;
    return {};
}

tl::expected<void, KeychainError> FakeKeychain::remove(const QString& service,
                                                       const QString& account) {
    std::lock_guard lock(mutex_);
    if (unavailable_) return tl::unexpected(unavailableError());
    // Removing a pair that is not stored succeeds as well.
    items_.remove({service, account});
    return {};
}

void FakeKeychain::setUnavailable(bool unavailable) {
    std::lock_guard lock(mutex_);
    unavailable_ = unavailable;
}

void FakeKeychain::put(const QString& service, const QString& account, const QByteArray& value,
                       const QString& label) {
    std::lock_guard lock(mutex_);
    items_.insert({service, account}, Item{value, label});
}

std::optional<QByteArray> FakeKeychain::stored(const QString& service,
                                               const QString& account) const {
    std::lock_guard lock(mutex_);
    const auto it = items_.constFind({service, account});
    if (it == items_.constEnd()) return std::nullopt;
    return it->value;
}

std::optional<QString> FakeKeychain::labelOf(const QString& service, const QString& account) const {
    std::lock_guard lock(mutex_);
    const auto it = items_.constFind({service, account});
    if (it == items_.constEnd()) return std::nullopt;
    return it->label;
}

int FakeKeychain::writes() const {
    std::lock_guard lock(mutex_);
    return writes_;
}

int FakeKeychain::reads() const {
    std::lock_guard lock(mutex_);
    return reads_;
}

}  // namespace orvel
