/*
 * Holds who is signed in and moves the session token between memory and the keychain. Loading
 * reads the stored token before the object is built, so a new object may hold a session but never
 * an account; that arrives when a response body is applied. Storing goes to the keychain first and
 * to memory after, while clearing empties memory first and the keychain after. The setters emit
 * their signal only on a real change, whereas accountDidChange follows each applied profile or
 * finished clearing, even if the values stayed the same.
 */
#include "AccountIdentity.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QStringDecoder>

#include "InstallIdentity.h"
#include "SettingsStore.h"
#include "platform/Keychain.h"
#include "platform/SettingsBackend.h"
#include "support/Log.h"

namespace orvel {
namespace {

// Malformed JSON or a top-level array gives an empty object, so a lookup in it finds nothing and
// the caller needs no separate parse check.
QJsonObject objectOf(const QByteArray& body) {
    const QJsonDocument document = QJsonDocument::fromJson(body);
    return document.isObject() ? document.object() : QJsonObject();
}

}  // namespace

AccountIdentity::AccountIdentity(Scheduler* scheduler, Keychain* keychain,
                                 SettingsBackend* settings, InstallIdentity* install, QUrl base,
                                 std::optional<QString> session)
    : scheduler_(scheduler),
      keychain_(keychain),
      settings_(settings),
      install_(install),
      base_(std::move(base)),
      session_(std::move(session)) {}

QCoro::Task<std::unique_ptr<AccountIdentity>> AccountIdentity::load(Scheduler* scheduler,
                                                                    Keychain* keychain,
                                                                    SettingsBackend* settings,
                                                                    InstallIdentity* install,
                                                                    QUrl base) {
    settings->remove(SettingsKey::legacyAccountMirror);
    // The read is static because no AccountIdentity exists yet; the private constructor receives
    // its result.
    auto loaded = readStoredSession(scheduler, keychain);
    std::optional<QString> session = co_await std::move(loaded);
    co_return std::unique_ptr<AccountIdentity>(new AccountIdentity(
        scheduler, keychain, settings, install, std::move(base), std::move(session)));
}

const QString& AccountIdentity::installId() const {
    return install_->installId();
}

void AccountIdentity::setAccount(std::optional<Account> account) {
    if (account_ == account) return;
    account_ = std::move(account);
    emit accountChanged();
}

void AccountIdentity::setBusy(bool busy) {
    if (busy_ == busy) return;
    busy_ = busy;
    emit busyChanged();
}

void AccountIdentity::setLastError(std::optional<QString> text) {
    // Equal text is not announced again: the same error twice in a row emits one signal unless it
    // was reset in between.
    if (lastError_ == text) return;
    lastError_ = std::move(text);
    emit lastErrorChanged();
}

void AccountIdentity::setAwaitingCode(bool awaiting) {
    if (awaitingCode_ == awaiting) return;
    awaitingCode_ = awaiting;
    emit awaitingCodeChanged();
}

bool AccountIdentity::applyAccountJson(const QByteArray& body) {
    const QJsonValue email =
        objectOf(body).value(QLatin1String("account")).toObject().value(QLatin1String("email"));
    // An empty address names nobody: it does not sign anyone in.
    if (!email.isString() || email.toString().isEmpty()) return false;
    // Both calls come before accountDidChange, so its observers already find the new account set.
    setAccount(Account{email.toString()});
    install_->persistBoundUserId(email.toString());
    emit accountDidChange();
    return true;
}

QCoro::Task<void> AccountIdentity::clearSession() {
    // The object may be destroyed while the coroutine is suspended; the pointer then turns null,
    // and no member may be touched after the wait.
    QPointer self(this);
    session_.reset();
    setAccount(std::nullopt);
    setAwaitingCode(false);
    Keychain* keychain = keychain_;
    settings_->remove(SettingsKey::legacyAccountMirror);
    // Captures the keychain pointer, not this, so the job off the main thread never reaches into
    // the object. The keychain itself must outlive the job.
    std::function<bool()> removing = [keychain] {
        return keychain->remove(QLatin1String(service), QLatin1String(sessionAccount)).has_value();
    };
    auto removed = scheduler_->offMain<bool>(std::move(removing));
    co_await std::move(removed);
    if (!self) co_return;
    emit accountDidChange();
}

QCoro::Task<bool> AccountIdentity::storeSession(QString token) {
    QPointer self(this);
    Keychain* keychain = keychain_;
    std::function<bool()> storing = [keychain, token] {
        return write(*keychain, QLatin1String(service), QLatin1String(sessionAccount), token);
    };
    auto stored = scheduler_->offMain<bool>(std::move(storing));
    const bool kept = co_await std::move(stored);
    // False also when the object has gone, even though the keychain may have kept the token by
    // then.
    if (!self || !kept) co_return false;
    session_ = token;
    co_return true;
}

QCoro::Task<std::optional<QString>> AccountIdentity::readStoredSession(Scheduler* scheduler,
                                                                       Keychain* keychain) {
    std::function<std::optional<QString>()> reading = [keychain] {
        return read(*keychain, QLatin1String(service), QLatin1String(sessionAccount));
    };
    auto loaded = scheduler->offMain<std::optional<QString>>(std::move(reading));
    co_return co_await std::move(loaded);
}

std::optional<QString> AccountIdentity::read(Keychain& keychain, const QString& service,
                                             const QString& account) {
    const std::optional<QByteArray> data = keychain.read(service, account);
    if (!data) return std::nullopt;
    // Stateless makes a sequence cut off at the end count as an error instead of being held for a
    // next call; the BOM flag keeps a leading byte order mark in the text.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless |
                                                     QStringDecoder::Flag::ConvertInitialBom);
    // Decoding happens on conversion to QString, so the text must be built before hasError() is
    // asked.
    QString text = decoder.decode(*data);
    if (decoder.hasError()) return std::nullopt;
    return text;
}

bool AccountIdentity::write(Keychain& keychain, const QString& service, const QString& account,
                            const QString& value) {
    // The keychain logs why it failed; nothing goes anywhere else.
    return keychain.write(service, account, value.toUtf8(), QStringLiteral("Orvel account session"))
        .has_value();
}

}  // namespace orvel
