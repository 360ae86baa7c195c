/*
 * Passes account queries and actions to the identity and AccountClient, and merges four of the
 * identity's signals into one. Without an identity, queries answer empty or false and actions
 * return a task that has already ended, so callers need no null check. The install id depends on
 * the install object alone.
 */
#include "app/account/AccountOperations.h"

#include "net/AccountClient.h"
#include "store/InstallIdentity.h"

namespace orvel {

namespace {

QCoro::Task<void> nothing() {
    co_return;
}

// Answers false, so a caller never takes a missing identity for a deleted account.
QCoro::Task<bool> notDeleted() {
    co_return false;
}

}  // namespace

AccountOperations::AccountOperations(AccountIdentity* identity, InstallIdentity* install,
                                     QObject* parent)
    : QObject(parent), identity_(identity), install_(install) {
    if (!identity) return;
    // The braced list needs one common pointer type, so a signal added here must have the same
    // signature as the others. Each is relayed separately: two properties changing give two
    // changed signals.
    for (auto signal : {&AccountIdentity::accountChanged, &AccountIdentity::awaitingCodeChanged,
                        &AccountIdentity::busyChanged, &AccountIdentity::lastErrorChanged}) {
        connect(identity, signal, this, &AccountOperations::changed);
    }
}

std::optional<AccountIdentity::Account> AccountOperations::account() const {
    return identity_ ? identity_->account() : std::nullopt;
}

bool AccountOperations::awaitingCode() const {
    return identity_ && identity_->awaitingCode();
}

bool AccountOperations::busy() const {
    return identity_ && identity_->busy();
}

std::optional<QString> AccountOperations::lastError() const {
    return identity_ ? identity_->lastError() : std::nullopt;
}

QString AccountOperations::installId() const {
    return install_ ? install_->installId() : QString();
}

void AccountOperations::returnToEmailEntry() {
    if (!identity_) return;
    identity_->setAwaitingCode(false);
    identity_->setLastError(std::nullopt);
}

QCoro::Task<void> AccountOperations::refresh() {
    // Not a coroutine itself: the identity is tested at the call, and the client's own task is
    // returned. Both branches must have the same type, hence nothing().
    return identity_ ? AccountClient::refresh(identity_.data()) : nothing();
}

QCoro::Task<void> AccountOperations::requestCode(QString email) {
    return identity_ ? AccountClient::requestCode(identity_.data(), std::move(email)) : nothing();
}

QCoro::Task<void> AccountOperations::redeem(QString code) {
    return identity_ ? AccountClient::redeem(identity_.data(), std::move(code)) : nothing();
}

QCoro::Task<void> AccountOperations::signOut() {
    return identity_ ? AccountClient::signOut(identity_.data()) : nothing();
}

QCoro::Task<bool> AccountOperations::deleteAccount() {
    return identity_ ? AccountClient::deleteAccount(identity_.data()) : notDeleted();
}

}  // namespace orvel
