#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace orvel {

class AccountIdentity;

// The account a sync run works for, read afresh at every step: absent or signed out, the data
// stays on this computer. Main thread.
class SyncAccount {
  public:
    explicit SyncAccount(AccountIdentity* identity) : identity_(identity) {}

    bool signedIn() const;
    // The session token for the requests; nothing when there is none or it is empty.
    std::optional<QString> session() const;
    // The backend the account lives on; only while there is an account.
    QUrl base() const;
    const AccountIdentity* identity() const { return identity_; }

    // The standard status lines: signed in, and this computer only.
    static QString accountLine();
    static QString standaloneLine();
    QString standardLine() const { return signedIn() ? accountLine() : standaloneLine(); }

  private:
    AccountIdentity* identity_;
};

}  // namespace orvel
