/*
 * Turns raw usage totals into the short texts of the home screen, keeping the arithmetic in double
 * until a text is made.
 */
#include "HomeFormat.h"

#include <array>
#include <charconv>
#include <cmath>

namespace orvel::HomeFormat {

namespace {

// One decimal as C's "%.1f" writes it in the "C" locale, whatever LC_NUMERIC says.
QString oneDecimal(double value) {
    std::array<char, 64> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                      std::chars_format::fixed, 1);
    // to_chars writes no terminating zero; the length comes from where it stopped.
    return QString::fromLatin1(buffer.data(), result.ptr - buffer.data());
}

}  // namespace

QString duration(double minutes) {
    const double m = std::round(minutes);
    // Negated so that NaN, like zero and negatives, ends here and never reaches the integer cast.
    if (!(m >= 1)) return QStringLiteral("0 min");
    const auto whole = qint64(m);
    if (whole >= 60) {
        return QString::number(whole / 60) + QStringLiteral(" hr ") + QString::number(whole % 60) +
               QStringLiteral(" min");
    }
    return QString::number(whole) + QStringLiteral(" min");
}

QString chars(qint64 n) {
    if (n < 1000) return QString::number(n);
    if (n < 10000) return oneDecimal(double(n) / 1000.0) + u'K';
    return oneDecimal(double(n) / 10000.0) + QStringLiteral("万");
}

Figures figures(const UsageStats& usage) {
    // 9000 characters: spoken 9000 / 180 = 50 min, typed 9000 / 50 = 180 min, so 130 min saved,
    // shown as "2 hr 10 min".
    const double c = double(usage.totalChars);
    const double spoken = c / 180.0;
    double saved = c / 50.0 - spoken;
    if (saved < 0) saved = 0;
    return {duration(spoken), chars(usage.totalChars) + QStringLiteral(" 字"), duration(saved),
            QString::number(usage.sessionCount)};
}

}  // namespace orvel::HomeFormat
