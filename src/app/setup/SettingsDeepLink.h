#pragma once

#include <QString>

#include <optional>

#include "support/OutputMode.h"

namespace orvel {

// A settings page the dashboard is asked to open.
enum class SettingsDeepLink { engine, permissions, signIn };
QString rawValue(SettingsDeepLink link);
template <>
std::optional<SettingsDeepLink> fromRaw<SettingsDeepLink>(const QString& raw);

}  // namespace orvel
