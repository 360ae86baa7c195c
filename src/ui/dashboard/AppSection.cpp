/*
 * Maps each dashboard section to its Chinese sidebar title and to a fixed raw string, and turns
 * such a string back into a section.
 */
#include "AppSection.h"

namespace orvel {

QString AppSections::title(AppSection section) {
    switch (section) {
        case AppSection::home:
            return QStringLiteral("首页");
        case AppSection::history:
            return QStringLiteral("历史记录");
        case AppSection::dictionary:
            return QStringLiteral("词典");
        case AppSection::requests:
            return QStringLiteral("AI 提需求");
        case AppSection::settings:
            return QStringLiteral("设置");
    }
    // Reached only by a value outside the enum, and gives a null string.
    return {};
}

QString rawValue(AppSection section) {
    switch (section) {
        case AppSection::home:
            return QStringLiteral("home");
        case AppSection::history:
            return QStringLiteral("history");
        case AppSection::dictionary:
            return QStringLiteral("dictionary");
        case AppSection::requests:
            return QStringLiteral("requests");
        case AppSection::settings:
            return QStringLiteral("settings");
    }
    return {};
}

template <>
std::optional<AppSection> fromRaw<AppSection>(const QString& raw) {
    // Searches by rawValue(), so both directions share one table; a section missing from
    // AppSections::all would never be found. The match is case-sensitive: "history" is found,
    // "History" gives nullopt.
    for (AppSection section : AppSections::all) {
        if (rawValue(section) == raw) return section;
    }
    return std::nullopt;
}

}  // namespace orvel
