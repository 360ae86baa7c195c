#pragma once

#include <QString>

#include <optional>

#include "platform/SettingsBackend.h"
#include "store/SettingsStore.h"

namespace orvel {

// Per-application count of insertions in a row whose arrival could not be verified. From the
// fourth one on the caller stays quiet; only a manual copy in that application resets it.
class InsertTrustStore {
  public:
    explicit InsertTrustStore(SettingsBackend& settings) : settings_(settings) {}

    // Records one more unverified insertion; answers whether to stay quiet. An absent or empty
    // application id records nothing and answers false.
    bool recordUnknown(const std::optional<QString>& bundleId);
    // Resets the application's count to 0 after the user copied an unconfirmed text by hand.
    void recordManualCopy(const std::optional<QString>& bundleId);

  private:
    QVariantMap streaks() const;

    SettingsBackend& settings_;
};

}  // namespace orvel
