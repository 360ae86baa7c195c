#pragma once

#include <QString>

#include <array>
#include <optional>

namespace orvel {

// What a dictation is turned into after recognition: the transcript as heard, or one of three
// rewritings. Its raw value is the text kept in settings, history rows and requests.
enum class OutputMode { raw, clean, organize, answer };

inline constexpr std::array<OutputMode, 4> allOutputModes = {
    OutputMode::raw, OutputMode::clean, OutputMode::organize, OutputMode::answer};

QString rawValue(OutputMode mode);
// The short name the overlay and the history show: "原话", "清理", "整理", "回答".
QString label(OutputMode mode);

template <typename Enum>
std::optional<Enum> fromRaw(const QString& raw);
// Exact match only: "Raw" or " raw" is no mode.
template <>
std::optional<OutputMode> fromRaw<OutputMode>(const QString& raw);

}  // namespace orvel
