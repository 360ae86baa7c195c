#pragma once

#include <QString>

#include <array>
#include <optional>

#include "app/setup/SettingsDeepLink.h"
#include "support/OutputMode.h"

namespace orvel {

// The panes of the settings hub, in the list's order.
enum class SettingsPane { signIn, personalize, permissions, hotkey, audio, general, about };

namespace SettingsPanes {
inline constexpr std::array<SettingsPane, 7> all = {
    SettingsPane::signIn, SettingsPane::personalize, SettingsPane::permissions,
    SettingsPane::hotkey, SettingsPane::audio,       SettingsPane::general,
    SettingsPane::about};
QString title(SettingsPane pane);
// The symbol beside the title in the list.
QString symbol(SettingsPane pane);
// The pane the hub opens on for a settings link; the engine link has no pane of its own and
// opens where no link does.
SettingsPane forLink(const std::optional<SettingsDeepLink>& link);
}  // namespace SettingsPanes

QString rawValue(SettingsPane pane);
template <>
std::optional<SettingsPane> fromRaw<SettingsPane>(const QString& raw);

}  // namespace orvel
