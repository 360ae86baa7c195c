#pragma once

#include <QString>

#include <optional>

#include "platform/SettingsBackend.h"
#include "support/OutputMode.h"

namespace orvel {

// Typed access to four settings. Nothing is cached: every access reads the settings now.
class SettingsStore {
  public:
    explicit SettingsStore(SettingsBackend& settings) : settings_(settings) {}

    // The private documents folder whose terms feed the dictionary; absent when none is chosen.
    std::optional<QString> documentsFolder() const;
    // A stored "raw" reads as raw; anything else, or nothing, as organize.
    OutputMode outputMode() const;
    void setOutputMode(OutputMode mode);
    bool interactionSounds() const;  // true unless a boolean false is stored
    bool showInDock() const;         // true unless a boolean false is stored

  private:
    SettingsBackend& settings_;
};

}  // namespace orvel
