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

std::optional<QRect> SettingsStore::dashboardFrame() const {
    const auto stored = settings_.stringValue(SettingsKey::dashboardFrame);
    if (!stored) return std::nullopt;
    const QStringList parts = stored->split(u' ');
    if (parts.size() != 4) return std::nullopt;
    int v[4] = {};
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        v[i] = parts[i].toInt(&ok);
        if (!ok) return std::nullopt;
    }
    if (v[2] <= 0 || v[3] <= 0) return std::nullopt;
    return QRect(v[0], v[1], v[2], v[3]);
}

void SettingsStore::setDashboardFrame(const QRect& frame) {
    settings_.setValue(SettingsKey::dashboardFrame, QStringLiteral("%1 %2 %3 %4")
                                                        .arg(frame.x())
                                                        .arg(frame.y())
                                                        .arg(frame.width())
                                                        .arg(frame.height()));
}

}  // namespace orvel
