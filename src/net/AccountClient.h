#pragma once

#include <QByteArray>
#include <QString>

#include <QCoroTask>

#include <chrono>

namespace orvel {

class AccountIdentity;

// The password-less sign-in by e-mail code, profile refresh, sign-out and deletion: the
// exchanges with the backend's account routes. What they answer goes into the account
// identity (profile, session, busy, last error, awaiting code), which callers observe; nothing
// throws. The identity must be alive when a call starts; a call notices its deletion. Main
// thread.
class AccountClient {
  public:
    static constexpr auto refreshTimeout = std::chrono::seconds(15);
    static constexpr auto codeTimeout = std::chrono::seconds(20);
    static constexpr auto signOutTimeout = std::chrono::seconds(10);

    // Reloads the profile with the stored session: 200 applies it, 401 clears the session,
    // anything else changes nothing and reports nothing.
    static QCoro::Task<void> refresh(AccountIdentity* account);
    // Asks the backend to mail a sign-in code to the trimmed, lower-case address. An address
    // without "@" or "." and one the backend refuses as such get badEmailText().
    static QCoro::Task<void> requestCode(AccountIdentity* account, QString email);
    // Exchanges a code (upper-cased, letters and digits only) for a session and signs in.
    static QCoro::Task<void> redeem(AccountIdentity* account, QString code);
    // Signs out locally at once, then tells the backend; the answer is ignored.
    static QCoro::Task<void> signOut(AccountIdentity* account);
    // Asks the backend to delete the account; true when it is gone (the session then ends).
    // Nothing local besides the session is deleted.
    static QCoro::Task<bool> deleteAccount(AccountIdentity* account);

    static QString message(const QByteArray& redeemErrorBody, int status);
    static QString badEmailText();
    static QString throttledText();
    static QString signInAgainToDeleteText();
};

}  // namespace orvel
