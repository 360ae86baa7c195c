#pragma once

#include <mutex>

#include "platform/Keychain.h"

namespace orvel {

// Secrets in the desktop's Secret Service (gnome-keyring, KWallet, KeePassXC) through
// libsecret, as items of the schema "com.tesmar.orvel.Credential" with the attributes
// "service" and "account" in the default collection. Calls block until the service answers,
// which may include an unlock prompt; one call runs at a time.
class SecretServiceKeychain : public Keychain {
  public:
    std::optional<QByteArray> read(const QString& service, const QString& account) override;
    tl::expected<void, KeychainError> write(const QString& service, const QString& account,
                                            const QByteArray& value, const QString& label) override;
    tl::expected<void, KeychainError> remove(const QString& service,
                                             const QString& account) override;

  private:
    std::mutex mutex_;
};

}  // namespace orvel
