#pragma once

#include <QString>

#include "support/Date.h"

namespace orvel {

// The Chinese time and date texts of lists, group headers and details, in the local time
// zone. `now` is the present moment that "today", "yesterday" and "this year" are judged by.
namespace OrvelDateFormat {

// "9:05": the hour without a leading zero, the minute with one.
QString time(Date date);
// "2024年3月5日".
QString fullDate(Date date);
// The stamp of a list row: empty for the zero time, the time today, "昨天 " and the time
// yesterday, month and day this year, else the full date.
QString listStamp(Date date, Date now = Date::now());
// The title of a group of rows of one day: "今天", "昨天", month and day this year, else the
// full date.
QString groupTitle(Date date, Date now = Date::now());

}  // namespace OrvelDateFormat
}  // namespace orvel
