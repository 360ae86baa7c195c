#pragma once

#include <QMap>
#include <QString>

namespace orvel {

// Characters (user-perceived) and dictations of the live history, with characters per local
// day ("yyyy-MM-dd"). Failed rows count as dictations with no characters.
struct UsageStats {
    qint64 totalChars = 0;
    qint64 sessionCount = 0;
    QMap<QString, qint64> charsByDay;

    bool operator==(const UsageStats&) const = default;
};

}  // namespace orvel
