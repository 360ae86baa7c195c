#include "HeatmapData.h"

#include <algorithm>

namespace orvel {

HeatmapData::HeatmapData(const QMap<QString, qint64>& charsByDay, int weeks)
    : HeatmapData(charsByDay, weeks, QDateTime::currentDateTime(), QTimeZone::systemTimeZone()) {}

HeatmapData::HeatmapData(const QMap<QString, qint64>& charsByDay, int weeks, const QDateTime& now,
                         const QTimeZone& zone)
    : weeks_(std::max(weeks, 0)) {
    QSet<QString> activeKeys;
    for (auto it = charsByDay.cbegin(); it != charsByDay.cend(); ++it) {
        if (it.value() > 0) activeKeys.insert(it.key());
    }
    activeDays_ = int(activeKeys.size());

    // Whole days of the calendar, never 24-hour steps: a day across a daylight-saving change is
    // 23 or 25 hours long.
    const QDate today = now.toTimeZone(zone).date();
    if (!today.isValid()) return;
    // Weeks start on Sunday whatever the locale prefers (dayOfWeek: Monday 1 … Sunday 7).
    const QDate thisWeekStart = today.addDays(-(today.dayOfWeek() % 7));
    const QDate start = thisWeekStart.addDays(qint64(1 - weeks_) * 7);
    if (!start.isValid()) return;

    cells_.reserve(weeks_ * 7);
    for (int i = 0; i < weeks_ * 7; ++i) {
        const QDate day = start.addDays(i);
        if (!day.isValid()) continue;
        const QString id = key(day);
        cells_.append(Cell{id, day.startOfDay(zone), charsByDay.value(id, 0), day <= today});
    }

    currentStreak_ = streak(today, activeKeys);
    int run = 0;
    for (const Cell& cell : cells_) {
        if (!cell.inRange) continue;
        run = cell.chars >= 1 ? run + 1 : 0;
        longestStreak_ = std::max(longestStreak_, run);
    }
}

int HeatmapData::streak(QDate from, const QSet<QString>& activeKeys) {
    QDate cursor = from;
    if (!activeKeys.contains(key(cursor))) {
        cursor = cursor.addDays(-1);
        if (!cursor.isValid()) return 0;
    }
    int count = 0;
    while (activeKeys.contains(key(cursor))) {
        ++count;
        cursor = cursor.addDays(-1);
        if (!cursor.isValid()) return count;
    }
    return count;
}

QString HeatmapData::key(QDate day) {
    // The same format as the store's day keys; its digits do not depend on the locale.
    return day.toString(QStringLiteral("yyyy-MM-dd"));
}

}  // namespace orvel
