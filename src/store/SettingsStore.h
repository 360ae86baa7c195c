#pragma once

#include <QMargins>
#include <QRect>
#include <QString>

#include <optional>

#include "platform/SettingsBackend.h"
#include "support/OutputMode.h"

namespace orvel {

// Every settings key the application reads or writes. The strings are what the settings file
// holds, so they never change.
namespace SettingsKey {
inline constexpr QLatin1StringView hotkey{"hotkey"};
inline constexpr QLatin1StringView microphoneUID{"microphoneUID"};
inline constexpr QLatin1StringView interactionSounds{"interactionSounds"};
inline constexpr QLatin1StringView appearance{"appearance"};
inline constexpr QLatin1StringView autoClearDays{"autoClearDays"};
inline constexpr QLatin1StringView launchAtLogin{"launchAtLogin"};
inline constexpr QLatin1StringView showInDock{"showInDock"};
inline constexpr QLatin1StringView outputMode{"outputMode"};
inline constexpr QLatin1StringView setupCompleted{"setupCompleted"};
inline constexpr QLatin1StringView documentsFolder{"documentsFolder"};
inline constexpr QLatin1StringView historySyncPushCursor{"historySyncPushCursor"};
inline constexpr QLatin1StringView historySyncPullCursor{"historySyncPullCursor"};
inline constexpr QLatin1StringView insertUnknownStreaks{"insertUnknownStreaks"};
inline constexpr QLatin1StringView lexiconApprovalMigrated{"lexiconApprovalMigrated"};
inline constexpr QLatin1StringView lexiconScriptMigrated{"lexiconScriptMigrated"};
inline constexpr QLatin1StringView boundUserId{"orvel-bound-user-id"};
inline constexpr QLatin1StringView dashboardFrame{"dashboardFrame"};
// Left by older versions; removed or read once for migration.
inline constexpr QLatin1StringView legacyAccountMirror{"account-mirror-orvel-account-session"};
inline constexpr QLatin1StringView legacyInstallMirrorPrefix{"install-mirror-"};
}  // namespace SettingsKey

// Typed access to five settings. Nothing is cached: every access reads the settings now.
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
    // Where the dashboard window was last, its frame's position and its size; absent when
    // none is stored or what is stored is not four whole numbers with a size.
    std::optional<QRect> dashboardFrame() const;
    // The frame around the window then (its title bar is the top); absent when not stored, as
    // older versions did not.
    std::optional<QMargins> dashboardFrameMargins() const;
    void setDashboardFrame(const QRect& frame, const QMargins& margins);

  private:
    SettingsBackend& settings_;
};

}  // namespace orvel
