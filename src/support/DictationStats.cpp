#include "DictationStats.h"

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <limits>

namespace orvel::DictationStats {

QString formatDuration(double seconds) {
    // A duration that is not a number shows as 0, and one beyond the integer range is clamped,
    // rather than converting it with undefined behaviour.
    const double rounded = std::round(seconds);
    std::int64_t total = 0;
    if (rounded >= 9.2e18) {
        total = std::numeric_limits<std::int64_t>::max();
    } else if (rounded > 0) {
        total = static_cast<std::int64_t>(rounded);
    }
    if (total < 60) return QString::number(total) + QStringLiteral(" 秒");
    const std::int64_t minutes = total / 60;
    const std::int64_t rest = total % 60;
    if (rest == 0) return QString::number(minutes) + QStringLiteral(" 分钟");
    return QString::number(minutes) + QStringLiteral(" 分 ") + QString::number(rest) +
           QStringLiteral(" 秒");
}

std::optional<QString> summary(std::optional<double> duration, std::int64_t characterCount,
                               bool failed) {
    QStringList parts;
    if (duration && *duration >= 0.5) parts << formatDuration(*duration);
    if (!failed) {
        parts << QString::number(std::max<std::int64_t>(characterCount, 0)) + QStringLiteral(" 字");
    }
    if (parts.isEmpty()) return std::nullopt;
    return parts.join(QStringLiteral(" · "));
}

}  // namespace orvel::DictationStats
