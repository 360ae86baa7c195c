#pragma once

#include <QCoroTask>

namespace orvel {

// Whether another program is shielding what the user types (a password field, a screen
// locker, a keyring prompt). While it does, nothing derived from a recording may leave the
// process.
class SecureInput {
  public:
    virtual ~SecureInput() = default;
    // The last answer known, from any thread; the field part may be a moment old.
    virtual bool isSecureInputEnabled() const = 0;
    // Reads the state now, the field focused now included, and keeps it as the answer above;
    // from its start the answer above no longer holds an earlier field's state.
    // Main thread; the read runs off it and resumes on it. A target that does not answer can
    // keep it out for a while: a caller in a hurry bounds the wait itself.
    virtual QCoro::Task<bool> refresh() = 0;
};

}  // namespace orvel
