#pragma once

#include <QString>

#include "store/UsageStats.h"

// The texts of the home screen's usage figures. Numbers read the same under every locale.
namespace orvel::HomeFormat {

// Minutes as "0 min", "45 min" or "2 hr 36 min" (rounded, halves away from zero).
QString duration(double minutes);
// Characters as "999", "1.2K" or "1.2万".
QString chars(qint64 n);

// The four figures, in the order the screen shows them.
struct Figures {
    QString dictationTime;  // at 180 characters a minute
    QString characters;     // with " 字"
    QString timeSaved;      // typing at 50 a minute, less the dictation time
    QString dictations;
};
Figures figures(const UsageStats& usage);

}  // namespace orvel::HomeFormat
