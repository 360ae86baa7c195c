/*
 * Turns a moment into Chinese text by converting it to local calendar time. For the relative forms
 * its day is first sorted against the day of now, and that one sorting drives both the row stamps
 * and the group titles, so a row and its header agree.
 */
#include "OrvelDateFormat.h"

#include <QDateTime>

#include <cmath>

namespace orvel::OrvelDateFormat {

namespace {

QDateTime local(Date date) {
    // Floors rather than truncates, so moments before 1970 also round to the earlier millisecond:
    // -0.0005 s becomes -1 ms, not 0.
    return QDateTime::fromMSecsSinceEpoch(qint64(std::floor(date.secondsSince1970 * 1000.0)),
                                          Qt::LocalTime);
}

QString monthDay(const QDate& day) {
    return QStringLiteral("%1月%2日").arg(day.month()).arg(day.day());
}

enum class Age { today, yesterday, thisYear, older };

Age ageOf(Date date, Date now) {
    const QDate day = local(date).date();
    const QDate today = local(now).date();
    if (day == today) return Age::today;
    // Compares calendar days, not 24-hour spans, and comes before the year test so that 31
    // December seen on 1 January is still yesterday.
    if (day == today.addDays(-1)) return Age::yesterday;
    if (day.year() == today.year()) return Age::thisYear;
    return Age::older;
}

}  // namespace

QString time(Date date) {
    const QTime t = local(date).time();
    return QStringLiteral("%1:%2").arg(t.hour()).arg(t.minute(), 2, 10, QLatin1Char('0'));
}

QString fullDate(Date date) {
    const QDate day = local(date).date();
    return QStringLiteral("%1年%2月%3日").arg(day.year()).arg(day.month()).arg(day.day());
}

QString listStamp(Date date, Date now) {
    // The guard takes in everything up to one second after the epoch, negative times included.
    if (date.secondsSince1970 <= 1.0) return {};
    switch (ageOf(date, now)) {
        case Age::today:
            return time(date);
        case Age::yesterday:
            return QStringLiteral("昨天 ") + time(date);
        case Age::thisYear:
            return monthDay(local(date).date());
        case Age::older:
            break;
    }
    return fullDate(date);
}

QString groupTitle(Date date, Date now) {
    switch (ageOf(date, now)) {
        case Age::today:
            return QStringLiteral("今天");
        case Age::yesterday:
            return QStringLiteral("昨天");
        case Age::thisYear:
            return monthDay(local(date).date());
        case Age::older:
            break;
    }
    return fullDate(date);
}

}  // namespace orvel::OrvelDateFormat
