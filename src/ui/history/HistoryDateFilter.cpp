/*
 * Turns a date filter into its stored name, its label and a half-open range of local calendar
 * days, and groups rows by those same days. It keeps no state and takes the current time as an
 * argument, so equal input gives equal results within one time zone.
 */
#include "HistoryDateFilter.h"

#include <QDateTime>
#include <QMap>

#include <cmath>

namespace orvel {

QString rawValue(HistoryDateFilter filter) {
    switch (filter) {
        case HistoryDateFilter::all:
            return QStringLiteral("all");
        case HistoryDateFilter::today:
            return QStringLiteral("today");
        case HistoryDateFilter::week:
            return QStringLiteral("week");
        case HistoryDateFilter::month:
            return QStringLiteral("month");
        case HistoryDateFilter::custom:
            return QStringLiteral("custom");
    }
    // Reached only by a value outside the enum; the caller gets a null string.
    return {};
}

// Inverts rawValue() by trying each listed filter, so a new filter must also join
// allHistoryDateFilters to be found. Unknown text gives nullopt.
std::optional<HistoryDateFilter> historyDateFilterFromRaw(const QString& raw) {
    for (HistoryDateFilter f : allHistoryDateFilters)
        if (rawValue(f) == raw) return f;
    return std::nullopt;
}

QString pillLabel(HistoryDateFilter filter) {
    switch (filter) {
        case HistoryDateFilter::all:
            return QStringLiteral("全部");
        case HistoryDateFilter::today:
            return QStringLiteral("今天");
        case HistoryDateFilter::week:
            return QStringLiteral("近 7 天");
        case HistoryDateFilter::month:
            return QStringLiteral("近 30 天");
        case HistoryDateFilter::custom:
            return QStringLiteral("指定日期");
    }
    return {};
}

namespace HistoryDates {

namespace {

QDate localDay(Date date) {
    // floor() keeps times before 1970 on the right side: -0.5 ms becomes -1, still the day before,
    // where cutting off the fraction would give 0.
    return QDateTime::fromMSecsSinceEpoch(qint64(std::floor(date.secondsSince1970 * 1000)))
        .toLocalTime()
        .date();
}

std::optional<Date> startOf(QDate day) {
    // The day's first valid moment, which is not midnight where a clock change skips it. A null
    // date gives nullopt, the same as no bound.
    const QDateTime start = day.startOfDay();
    if (!start.isValid()) return std::nullopt;
    return Date::fromSeconds(double(start.toMSecsSinceEpoch()) / 1000.0);
}

}  // namespace

Range range(HistoryDateFilter filter, Date now, QDate customDay) {
    const QDate today = localDay(now);
    switch (filter) {
        case HistoryDateFilter::all:
            return {};
        case HistoryDateFilter::today:
            return {startOf(today), startOf(today.addDays(1))};
        case HistoryDateFilter::week:
            // Today counts as one of the seven: on the 10th this runs from the start of the 4th up
            // to the start of the 11th. The month below reaches back 29 days for the same reason.
            return {startOf(today.addDays(-6)), startOf(today.addDays(1))};
        case HistoryDateFilter::month:
            return {startOf(today.addDays(-29)), startOf(today.addDays(1))};
        case HistoryDateFilter::custom:
            return {startOf(customDay), startOf(customDay.addDays(1))};
    }
    return {};
}

QList<DayGroup> grouped(const QList<Dictation>& rows) {
    QMap<QDate, QList<Dictation>> byDay;
    for (const Dictation& row : rows) byDay[localDay(row.createdAt)].append(row);
    QList<DayGroup> groups;
    groups.reserve(byDay.size());
    // The map sorts days oldest first, so it is walked backwards. The step comes before the read
    // because the end iterator points at no entry; an empty map skips the loop.
    for (auto it = byDay.constEnd(); it != byDay.constBegin();) {
        --it;
        groups.append({it.key(), it.value()});
    }
    return groups;
}

QString emptyText(HistoryDateFilter filter, HotkeyChoice hotkey) {
    if (filter != HistoryDateFilter::today)
        return QStringLiteral("这个日期范围没有记录。换个日期，或点「全部」。");
    return QStringLiteral("今天还没有记录。按住 ") + HotkeyChoices::displayName(hotkey) +
           QStringLiteral(" 说一句，或点一下开始再点一下结束。");
}

}  // namespace HistoryDates
}  // namespace orvel
