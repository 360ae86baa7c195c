#pragma once

#include <QString>

#include <cstdint>
#include <optional>

namespace orvel::DictationStats {

// A dictation's length in whole seconds: "42 秒", "2 分钟", "2 分 5 秒".
QString formatDuration(double seconds);

// The history row's "duration · characters" line; a failed dictation shows no characters.
// Absent when there is nothing to show.
std::optional<QString> summary(std::optional<double> duration, std::int64_t characterCount,
                               bool failed);

}  // namespace orvel::DictationStats
