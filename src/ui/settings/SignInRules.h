#pragma once

#include <QString>

#include <optional>

#include "store/AccountIdentity.h"

namespace orvel {

// What the sign-in pane shows, decided from the account's state and what the user typed.
namespace SignInRules {

enum class Step { signedIn, enterCode, enterEmail };

// An account wins over a code under way; anything else asks for the address.
Step step(bool hasAccount, bool awaitingCode);
// The account's address, else the user this installation is bound to; empty: no user id.
QString userId(const std::optional<AccountIdentity::Account>& account, const QString& boundUserId);
// Empty once spaces and tabs are taken off both ends (a line break is not blank).
bool isBlank(const QString& text);
// Sending a code and signing in wait while a request runs and need something typed.
bool canSubmit(bool busy, const QString& typed);

}  // namespace SignInRules
}  // namespace orvel
