#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <optional>

#include "store/AccountIdentity.h"

namespace orvel {

class InstallIdentity;

// What the sign-in screen shows of the account and the operations it calls: the state is the
// account identity's, the exchanges are the account client's. A model made without an account
// identity has nothing to sign in to: it reads as signed out and the operations do nothing.
// Main thread.
class AccountOperations : public QObject {
    Q_OBJECT

  public:
    AccountOperations(AccountIdentity* identity, InstallIdentity* install,
                      QObject* parent = nullptr);

    std::optional<AccountIdentity::Account> account() const;
    bool awaitingCode() const;
    bool busy() const;
    std::optional<QString> lastError() const;
    // The installation's device id; empty without an install identity.
    QString installId() const;

    // Back to e-mail entry with the last error dismissed; nothing is sent.
    void returnToEmailEntry();

    QCoro::Task<void> refresh();
    // The text as typed: the operation trims, lower-cases and checks it.
    QCoro::Task<void> requestCode(QString email);
    // The text as typed: the operation keeps its letters and digits, upper-cased.
    QCoro::Task<void> redeem(QString code);
    QCoro::Task<void> signOut();
    // True when the account is gone and the sign-in with it.
    QCoro::Task<bool> deleteAccount();

  signals:
    // Any of account, awaitingCode, busy and lastError changed.
    void changed();

  private:
    QPointer<AccountIdentity> identity_;
    InstallIdentity* install_;
};

}  // namespace orvel
