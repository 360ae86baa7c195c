#pragma once

#include <QDate>
#include <QList>
#include <QString>

#include <array>
#include <optional>

#include "capture/HotkeyChoice.h"
#include "store/Dictation.h"
#include "support/Date.h"

namespace orvel {

// The History screen's date filters, their pills, the range each one loads, the rows grouped
// by local day and the empty-list text. Pure: no widgets, the local calendar only.
enum class HistoryDateFilter { all, today, week, month, custom };

inline constexpr std::array<HistoryDateFilter, 5> allHistoryDateFilters = {
    HistoryDateFilter::all, HistoryDateFilter::today, HistoryDateFilter::week,
    HistoryDateFilter::month, HistoryDateFilter::custom};

QString rawValue(HistoryDateFilter filter);
std::optional<HistoryDateFilter> historyDateFilterFromRaw(const QString& raw);
QString pillLabel(HistoryDateFilter filter);

namespace HistoryDates {

struct Range {
    std::optional<Date> from;  // inclusive
    std::optional<Date> to;    // exclusive
    bool operator==(const Range&) const = default;
};
// The range of createdAt a filter shows at `now`, in local calendar days (a day across a
// daylight-saving change is 23 or 25 hours); `customDay` is the picked day.
Range range(HistoryDateFilter filter, Date now, QDate customDay);

struct DayGroup {
    QDate day;
    QList<Dictation> rows;  // in the order given: newest first
};
// The rows grouped by their local day, newest day first.
QList<DayGroup> grouped(const QList<Dictation>& rows);

// What the list says when nothing is loaded.
QString emptyText(HistoryDateFilter filter, HotkeyChoice hotkey);

}  // namespace HistoryDates
}  // namespace orvel
