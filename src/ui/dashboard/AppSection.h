#pragma once

#include <QString>

#include <array>
#include <optional>

#include "support/OutputMode.h"

namespace orvel {

// The sections of the dashboard, in the sidebar's order.
enum class AppSection { home, history, dictionary, requests, settings };

namespace AppSections {
inline constexpr std::array<AppSection, 5> all = {AppSection::home, AppSection::history,
                                                  AppSection::dictionary, AppSection::requests,
                                                  AppSection::settings};
// The section's name in the sidebar.
QString title(AppSection section);
}  // namespace AppSections

QString rawValue(AppSection section);
template <>
std::optional<AppSection> fromRaw<AppSection>(const QString& raw);

}  // namespace orvel
