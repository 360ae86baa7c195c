#pragma once

namespace orvel {

// Whether another program is shielding what the user types (a password field, a screen
// locker, a keyring prompt). While it does, nothing derived from a recording may leave the
// process. Answers from any thread.
class SecureInput {
  public:
    virtual ~SecureInput() = default;
    virtual bool isSecureInputEnabled() const = 0;
};

}  // namespace orvel
