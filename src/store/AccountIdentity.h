#pragma once

#include <QString>

#include <optional>

namespace orvel {

class Keychain;

// The user's account on the backend service. So far only its keychain read, which the hosted
// requests use to find the account session token.
class AccountIdentity {
  public:
    static constexpr const char* service = "com.tesmar.orvel";
    static constexpr const char* sessionAccount = "orvel-account-session";

    // The item's value as UTF-8 text (possibly empty); absent when there is no item, the read
    // fails or the value is not valid UTF-8. There is no fallback to the settings. Blocks on
    // the keychain: call it off the main thread.
    static std::optional<QString> read(Keychain& keychain, const QString& service,
                                       const QString& account);
};

}  // namespace orvel
