#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <memory>
#include <optional>

#include "platform/Scheduler.h"
#include "support/Brand.h"

namespace orvel {

class InstallIdentity;
class Keychain;
class SettingsBackend;

// The user's account on the backend service: the signed-in profile, the account session token
// (kept only in the keychain) and the state of a sign-in under way, which the account client
// writes as its exchanges with the backend answer. Confined to the main thread; keychain calls
// run off it. Observers see changes through the published fields and their signals.
class AccountIdentity : public QObject {
    Q_OBJECT

  public:
    static constexpr const char* service = "com.tesmar.orvel";
    static constexpr const char* sessionAccount = "orvel-account-session";
    // A clear-text copy of the token an earlier version kept in the settings; only removed.

    struct Account {
        QString email;  // the user id
        bool operator==(const Account&) const = default;
    };

    // Removes the legacy clear-text copy and reads the session from the keychain off the main
    // thread. The account stays absent until the account client's first successful refresh.
    // Main thread.
    static QCoro::Task<std::unique_ptr<AccountIdentity>> load(Scheduler* scheduler,
                                                              Keychain* keychain,
                                                              SettingsBackend* settings,
                                                              InstallIdentity* install,
                                                              QUrl base = Brand::siteUrl());

    const std::optional<Account>& account() const { return account_; }
    bool isSignedIn() const { return account_.has_value(); }
    bool busy() const { return busy_; }
    const std::optional<QString>& lastError() const { return lastError_; }
    bool awaitingCode() const { return awaitingCode_; }
    // The session token for the sync runs; not published.
    const std::optional<QString>& session() const { return session_; }
    // The backend this account lives on; the sync runs talk to it too.
    const QUrl& base() const { return base_; }
    // The install that signs in; a redeemed code binds it to the account.
    const QString& installId() const;

    // Observers may go back to e-mail entry or dismiss a message themselves.
    void setAwaitingCode(bool awaiting);
    void setLastError(std::optional<QString> text);
    void setBusy(bool busy);

    // Takes the profile from an account body {"account": {"email": ...}} and binds the install
    // to it; answers whether it did. A body without a non-empty e-mail changes nothing.
    bool applyAccountJson(const QByteArray& body);
    // Writes a session the backend issued to the keychain (off the main thread) and holds it;
    // false, and nothing held, when the keychain could not keep it.
    QCoro::Task<bool> storeSession(QString token);
    // Forgets session and profile here and in the keychain; busy and lastError stay.
    QCoro::Task<void> clearSession();

    // The stored session, read from the keychain off the main thread, for the header of a
    // hosted request. Main thread.
    static QCoro::Task<std::optional<QString>> readStoredSession(Scheduler* scheduler,
                                                                 Keychain* keychain);

    // The item's value as UTF-8 text (possibly empty); absent when there is no item, the read
    // fails or the value is not valid UTF-8. There is no fallback to the settings. Blocks on
    // the keychain: call it off the main thread.
    static std::optional<QString> read(Keychain& keychain, const QString& service,
                                       const QString& account);
    // Creates or replaces the item; true on success. Blocks on the keychain.
    static bool write(Keychain& keychain, const QString& service, const QString& account,
                      const QString& value);

  signals:
    void accountChanged();
    void busyChanged();
    void lastErrorChanged();
    void awaitingCodeChanged();
    // Once for every profile applied and every session cleared: the syncs follow it.
    void accountDidChange();

  private:
    AccountIdentity(Scheduler* scheduler, Keychain* keychain, SettingsBackend* settings,
                    InstallIdentity* install, QUrl base, std::optional<QString> session);

    void setAccount(std::optional<Account> account);

    Scheduler* scheduler_;
    Keychain* keychain_;
    SettingsBackend* settings_;
    InstallIdentity* install_;
    const QUrl base_;

    std::optional<Account> account_;
    bool busy_ = false;
    std::optional<QString> lastError_;
    bool awaitingCode_ = false;
    std::optional<QString> session_;
};

}  // namespace orvel
