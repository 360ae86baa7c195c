/*
 * Translates settings panes to their titles, icon names and raw names, and finds a pane from a raw
 * name or a deep link. The hub's list uses the first three for its rows. A new pane needs a case
 * in each of the three switches and a place in SettingsPanes::all, which fromRaw searches.
 */
#include "SettingsPane.h"

namespace orvel {

// The switch has no default, so a compiler can warn when a pane lacks a title; the empty return
// serves only values outside the enum.
QString SettingsPanes::title(SettingsPane pane) {
    switch (pane) {
        case SettingsPane::signIn:
            return QStringLiteral("账号");
        case SettingsPane::personalize:
            return QStringLiteral("个性化");
        case SettingsPane::permissions:
            return QStringLiteral("权限");
        case SettingsPane::hotkey:
            return QStringLiteral("快捷键");
        case SettingsPane::audio:
            return QStringLiteral("音频");
        case SettingsPane::general:
            return QStringLiteral("常规");
        case SettingsPane::about:
            return QStringLiteral("关于");
    }
    return {};
}

// The hub hands these names to NavigationRow unchanged.
QString SettingsPanes::symbol(SettingsPane pane) {
    switch (pane) {
        case SettingsPane::signIn:
            return QStringLiteral("person.badge.key");
        case SettingsPane::personalize:
            return QStringLiteral("paintbrush");
        case SettingsPane::permissions:
            return QStringLiteral("lock.shield");
        case SettingsPane::hotkey:
            return QStringLiteral("keyboard");
        case SettingsPane::audio:
            return QStringLiteral("mic");
        case SettingsPane::general:
            return QStringLiteral("gearshape");
        case SettingsPane::about:
            return QStringLiteral("info.circle");
    }
    return {};
}

// An empty optional compares unequal to signIn, so no link at all leads to permissions, just like
// a link other than signIn.
SettingsPane SettingsPanes::forLink(const std::optional<SettingsDeepLink>& link) {
    if (link == SettingsDeepLink::signIn) return SettingsPane::signIn;
    return SettingsPane::permissions;
}

// These are identifiers, not texts for the screen: the hub names its rows after them, such as
// "pane_hotkey", and fromRaw matches against them. They must stay distinct, or fromRaw would
// return the first pane that matches.
QString rawValue(SettingsPane pane) {
    switch (pane) {
        case SettingsPane::signIn:
            return QStringLiteral("signIn");
        case SettingsPane::personalize:
            return QStringLiteral("personalize");
        case SettingsPane::permissions:
            return QStringLiteral("permissions");
        case SettingsPane::hotkey:
            return QStringLiteral("hotkey");
        case SettingsPane::audio:
            return QStringLiteral("audio");
        case SettingsPane::general:
            return QStringLiteral("general");
        case SettingsPane::about:
            return QStringLiteral("about");
    }
    return {};
}

// The inverse of rawValue, found by comparing against each listed pane so that the names are
// written down only once. The match is exact and case-sensitive: "hotkey" gives the hotkey pane,
// "Hotkey" gives nullopt.
template <>
std::optional<SettingsPane> fromRaw<SettingsPane>(const QString& raw) {
    for (SettingsPane pane : SettingsPanes::all) {
        if (rawValue(pane) == raw) return pane;
    }
    return std::nullopt;
}

}  // namespace orvel
