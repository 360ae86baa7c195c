#pragma once

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QTimeZone>

namespace orvel {

// The days of the home screen's activity grid (Sunday-first week columns ending with the current
// week) and its three figures, from the characters per local day key "yyyy-MM-dd".
class HeatmapData {
  public:
    struct Cell {
        QString id;      // the day key
        QDateTime date;  // the start of that day in the time zone
        qint64 chars = 0;
        bool inRange = false;  // not after today
        bool operator==(const Cell&) const = default;
    };

    // Today in the user's time zone.
    HeatmapData(const QMap<QString, qint64>& charsByDay, int weeks);
    // Today as `now` reads in `zone`.
    HeatmapData(const QMap<QString, qint64>& charsByDay, int weeks, const QDateTime& now,
                const QTimeZone& zone);

    const QList<Cell>& cells() const { return cells_; }
    int weeks() const { return weeks_; }
    int activeDays() const { return activeDays_; }
    int currentStreak() const { return currentStreak_; }
    int longestStreak() const { return longestStreak_; }

    // Consecutive active days ending on `from`, or on the day before when `from` is not active.
    static int streak(QDate from, const QSet<QString>& activeKeys);
    static QString key(QDate day);

  private:
    QList<Cell> cells_;
    int weeks_ = 0;
    int activeDays_ = 0;
    int currentStreak_ = 0;
    int longestStreak_ = 0;
};

}  // namespace orvel
