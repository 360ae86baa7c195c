/*
 * Decides from account state and typed text which step shows, which user id, and when a button
 * works.
 */
#include "SignInRules.h"

namespace orvel::SignInRules {

Step step(bool hasAccount, bool awaitingCode) {
    if (hasAccount) return Step::signedIn;
    return awaitingCode ? Step::enterCode : Step::enterEmail;
}

QString userId(const std::optional<AccountIdentity::Account>& account, const QString& boundUserId) {
    return account ? account->email : boundUserId;
}

bool isBlank(const QString& text) {
    for (const QChar c : text) {
        if (c != u' ' && c != u'\t') return false;
    }
    // Empty text ends here too, so nothing typed counts as blank.
    return true;
}

bool canSubmit(bool busy, const QString& typed) {
    return !busy && !isBlank(typed);
}

}  // namespace orvel::SignInRules
