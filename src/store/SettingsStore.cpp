#include "SettingsStore.h"

namespace orvel {

std::optional<QString> SettingsStore::documentsFolder() const {
    const auto path = settings_.stringValue(SettingsKey::documentsFolder);
    if (!path || path->isEmpty()) return std::nullopt;
    return path;
}

OutputMode SettingsStore::outputMode() const {
    const auto raw = settings_.stringValue(SettingsKey::outputMode);
    return raw && *raw == rawValue(OutputMode::raw) ? OutputMode::raw : OutputMode::organize;
}

void SettingsStore::setOutputMode(OutputMode mode) {
    settings_.setValue(SettingsKey::outputMode, rawValue(mode));
}

bool SettingsStore::interactionSounds() const {
    return settings_.boolValue(SettingsKey::interactionSounds).value_or(true);
}

bool SettingsStore::showInDock() const {
    return settings_.boolValue(SettingsKey::showInDock).value_or(true);
}

}  // namespace orvel
