/*
 * Converts settings pages to and from strings, with rawValue as the one place that spells them.
 */
#include "app/setup/SettingsDeepLink.h"

namespace orvel {

QString rawValue(SettingsDeepLink link) {
    switch (link) {
        case SettingsDeepLink::engine:
            return QStringLiteral("engine");
        case SettingsDeepLink::permissions:
            return QStringLiteral("permissions");
        case SettingsDeepLink::signIn:
            return QStringLiteral("signIn");
    }
    return {};
}

template <>
std::optional<SettingsDeepLink> fromRaw<SettingsDeepLink>(const QString& raw) {
    // The match is exact, so "signin" finds nothing; a new enumerator must join this list to be
    // parsed.
    for (auto link :
         {SettingsDeepLink::engine, SettingsDeepLink::permissions, SettingsDeepLink::signIn}) {
        if (rawValue(link) == raw) return link;
    }
    return std::nullopt;
}

}  // namespace orvel
