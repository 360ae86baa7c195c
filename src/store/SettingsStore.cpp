/*
 * Gives typed access to settings kept as plain values, replacing missing or unusable ones with a
 * default or an absent result. The dashboard's position and its frame margins share one string,
 * which setDashboardFrame() writes and storedFrame() parses for both getters.
 */
#include "SettingsStore.h"

namespace orvel {

std::optional<QString> SettingsStore::documentsFolder() const {
    const auto path = settings_.stringValue(SettingsKey::documentsFolder);
    if (!path || path->isEmpty()) return std::nullopt;
    return path;
}

OutputMode SettingsStore::outputMode() const {
    const auto raw = settings_.stringValue(SettingsKey::outputMode);
    // Only the exact stored form of raw selects it; a missing or unknown value gives organize.
    return raw && *raw == rawValue(OutputMode::raw) ? OutputMode::raw : OutputMode::organize;
}

void SettingsStore::setOutputMode(OutputMode mode) {
    settings_.setValue(SettingsKey::outputMode, rawValue(mode));
}

bool SettingsStore::interactionSounds() const {
    // On until the user's choice is stored.
    return settings_.boolValue(SettingsKey::interactionSounds).value_or(true);
}

bool SettingsStore::showInDock() const {
    return settings_.boolValue(SettingsKey::showInDock).value_or(true);
}

namespace {

// "x y width height", then the frame's "left top right bottom" where stored.
std::optional<QList<int>> storedFrame(const SettingsBackend& settings) {
    const auto stored = settings.stringValue(SettingsKey::dashboardFrame);
    if (!stored) return std::nullopt;
    // "10 20 800 600" gives four parts and carries no margins; "10 20 800 600 8 30 8 8" gives
    // eight. A doubled space yields an empty part, which spoils the count or fails toInt().
    const QStringList parts = stored->split(u' ');
    if (parts.size() != 4 && parts.size() != 8) return std::nullopt;
    QList<int> v;
    for (const QString& part : parts) {
        bool ok = false;
        v.append(part.toInt(&ok));
        if (!ok) return std::nullopt;
    }
    // Only the size must be positive; x and y may be negative, as on a screen left of the primary
    // one.
    if (v[2] <= 0 || v[3] <= 0) return std::nullopt;
    return v;
}

}  // namespace

std::optional<QRect> SettingsStore::dashboardFrame() const {
    const auto v = storedFrame(settings_);
    if (!v) return std::nullopt;
    return QRect((*v)[0], (*v)[1], (*v)[2], (*v)[3]);
}

std::optional<QMargins> SettingsStore::dashboardFrameMargins() const {
    const auto v = storedFrame(settings_);
    // Negative margins are dropped on their own: dashboardFrame() still returns the rectangle from
    // the same string.
    if (!v || v->size() != 8) return std::nullopt;
    for (int i = 4; i < 8; ++i) {
        if ((*v)[i] < 0) return std::nullopt;
    }
    return QMargins((*v)[4], (*v)[5], (*v)[6], (*v)[7]);
}

// The order must match the indexes used by the getters: 0 to 3 for the rectangle, 4 to 7 for the
// margins. Nothing is checked here, so a frame of zero width is stored but later read as absent.
void SettingsStore::setDashboardFrame(const QRect& frame, const QMargins& margins) {
    settings_.setValue(SettingsKey::dashboardFrame, QStringLiteral("%1 %2 %3 %4 %5 %6 %7 %8")
                                                        .arg(frame.x())
                                                        .arg(frame.y())
                                                        .arg(frame.width())
                                                        .arg(frame.height())
                                                        .arg(margins.left())
                                                        .arg(margins.top())
                                                        .arg(margins.right())
                                                        .arg(margins.bottom()));
}

}  // namespace orvel
