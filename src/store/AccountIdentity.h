#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <chrono>
#include <memory>
#include <optional>

#include "platform/Scheduler.h"
#include "support/Brand.h"

namespace orvel {

class InstallIdentity;
class Keychain;
class SettingsBackend;

// The user's account on the backend service: the signed-in profile, the account session token
// (kept only in the keychain), and the password-less sign-in by e-mail code, profile refresh,
// sign-out and deletion. Confined to the main thread; keychain calls run off it. Callers see
// results only through the published fields and their signals, and the result of
// deleteAccount(); nothing throws.
class AccountIdentity : public QObject {
    Q_OBJECT

  public:
    static constexpr const char* service = "com.tesmar.orvel";
    static constexpr const char* sessionAccount = "orvel-account-session";
    // A clear-text copy of the token an earlier version kept in the settings; only removed.
    static constexpr const char* legacyMirrorKey = "account-mirror-orvel-account-session";

    static constexpr auto refreshTimeout = std::chrono::seconds(15);
    static constexpr auto codeTimeout = std::chrono::seconds(20);
    static constexpr auto signOutTimeout = std::chrono::seconds(10);

    struct Account {
        QString email;  // the user id
        bool operator==(const Account&) const = default;
    };

    // Removes the legacy clear-text copy and reads the session from the keychain off the main
    // thread. The account stays absent until the first successful refresh(). Main thread.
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

    // Observers may go back to e-mail entry or dismiss a message themselves.
    void setAwaitingCode(bool awaiting);
    void setLastError(std::optional<QString> text);

    // Reloads the profile with the stored session: 200 applies it, 401 clears the session,
    // anything else changes nothing and reports nothing.
    QCoro::Task<void> refresh();
    // Asks the backend to mail a sign-in code to the trimmed, lower-case address.
    QCoro::Task<void> requestCode(QString email);
    // Exchanges a code (upper-cased, letters and digits only) for a session and signs in.
    QCoro::Task<void> redeem(QString code);
    // Signs out locally at once, then tells the backend; the answer is ignored.
    QCoro::Task<void> signOut();
    // Asks the backend to delete the account; true when it is gone (the session then ends).
    // Nothing local besides the session is deleted.
    QCoro::Task<bool> deleteAccount();

    // Takes the profile from an account body {"account": {"email": ...}}; answers whether it
    // did. A body without a non-empty e-mail changes nothing.
    bool applyAccountJson(const QByteArray& body);

    static QString message(const QByteArray& redeemErrorBody, int status);
    static QString badEmailText();
    static QString throttledText();
    static QString signInAgainToDeleteText();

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
    void setBusy(bool busy);
    // Forgets session and profile here and in the keychain; busy and lastError stay.
    QCoro::Task<void> clearSession();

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
