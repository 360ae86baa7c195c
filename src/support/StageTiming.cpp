/*
 * Accumulates the milliseconds of each stage of a dictation and renders them as text. duration()
 * is the one mapping from stage to stored field; add() writes through it, and the summary and the
 * live board read through it. While a stage runs, its current stretch is only the span since
 * runningSince, which sealRunning() turns into a stored amount. Sums saturate and negative spans
 * count as zero, so a clock set back cannot shorten a stage.
 */
#include "StageTiming.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace orvel {

namespace {

constexpr std::int64_t kMaxMs = std::numeric_limits<std::int64_t>::max();

// a + b for b >= 0, staying at the maximum instead of overflowing.
std::int64_t addSaturating(std::int64_t a, std::int64_t b) {
    // The test subtracts instead of adding, because a signed a + b past the maximum would be
    // undefined.
    return a > kMaxMs - b ? kMaxMs : a + b;
}

// Seconds to whole milliseconds, halves away from zero; a span that is not a number counts as 0
// and one beyond the integer range is clamped, so a corrupt date cannot poison a duration.
std::int64_t secondsToMs(double seconds) {
    const double ms = std::round(seconds * 1000.0);
    if (std::isnan(ms)) return 0;
    // The bounds lie just inside the 64-bit range, since casting a double beyond it is undefined;
    // infinities end here too.
    if (ms >= 9.2e18) return kMaxMs;
    if (ms <= -9.2e18) return -kMaxMs;
    return static_cast<std::int64_t>(ms);
}

// "%.1f" as the C library formats it in the C locale: the exact binary value rounded, ties to
// even (0.25 gives "0.2"). The process locale may use a decimal comma, and Qt's own formatter
// rounds ties upwards, so neither is used here.
QString oneDecimal(double value) {
    char buffer[64];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 1);
    return QString::fromLatin1(buffer, result.ptr - buffer);
}

const QString kNotRun = QStringLiteral("没走");
const QString kRunning = QStringLiteral("…");

}  // namespace

QString rawValue(StageTiming::Stage stage) {
    switch (stage) {
        case StageTiming::Stage::capture:
            return QStringLiteral("capture");
        case StageTiming::Stage::stt:
            return QStringLiteral("stt");
        case StageTiming::Stage::clean:
            return QStringLiteral("clean");
        case StageTiming::Stage::organize:
            return QStringLiteral("organize");
        case StageTiming::Stage::answer:
            return QStringLiteral("answer");
    }
    return {};
}

QString label(StageTiming::Stage stage) {
    switch (stage) {
        case StageTiming::Stage::capture:
            return QStringLiteral("语音获取");
        case StageTiming::Stage::stt:
            return QStringLiteral("语音转文字");
        case StageTiming::Stage::clean:
            return QStringLiteral("去啰嗦");
        case StageTiming::Stage::organize:
            return QStringLiteral("整理");
        case StageTiming::Stage::answer:
            return QStringLiteral("最后回答");
    }
    return {};
}

// Recovers a stage by comparing with rawValue of each listed stage; the match is exact, so "STT"
// gives nothing.
template <>
std::optional<StageTiming::Stage> fromRaw<StageTiming::Stage>(const QString& raw) {
    for (StageTiming::Stage stage : StageTiming::allStages) {
        if (rawValue(stage) == raw) return stage;
    }
    return std::nullopt;
}

std::optional<std::int64_t>& StageTiming::duration(Stage stage) {
    switch (stage) {
        case Stage::capture:
            return captureMs;
        case Stage::stt:
            return sttMs;
        case Stage::clean:
            return cleanMs;
        case Stage::organize:
            return organizeMs;
        case Stage::answer:
            return answerMs;
    }
    // Reached only by a value outside the enum; a reference has to name some field.
    return captureMs;
}

const std::optional<std::int64_t>& StageTiming::duration(Stage stage) const {
    // The non-const overload only selects a field and writes nothing, so the cast changes no const
    // object and the switch exists once.
    return const_cast<StageTiming*>(this)->duration(stage);
}

void StageTiming::add(Stage stage, std::int64_t milliseconds) {
    std::optional<std::int64_t>& slot = duration(stage);
    const std::int64_t sum =
        addSaturating(slot.value_or(0), std::max<std::int64_t>(milliseconds, 0));
    // Lifts a negative stored value to zero as well: -500 plus 200 becomes 0, not -300.
    slot = std::max<std::int64_t>(sum, 0);
}

void StageTiming::sealRunning(Date at) {
    if (!running || !runningSince) return;
    // Must come before the resets, which clear the stage and start time it reads; afterwards a
    // second call finds nothing running and adds nothing.
    add(*running, secondsToMs(at - *runningSince));
    running.reset();
    runningSince.reset();
}

bool StageTiming::hasStored() const {
    for (Stage stage : allStages) {
        if (duration(stage)) return true;
    }
    return false;
}

std::optional<QString> StageTiming::storedSummary() const {
    if (!hasStored()) return std::nullopt;
    QStringList parts;
    for (Stage stage : allStages) {
        const auto& ms = duration(stage);
        parts << label(stage) + QLatin1Char(' ') + (ms ? format(*ms) : kNotRun);
    }
    return parts.join(QStringLiteral(" · "));
}

QString StageTiming::format(std::int64_t milliseconds) {
    const double seconds = static_cast<double>(std::max<std::int64_t>(milliseconds, 0)) / 1000.0;
    if (seconds < 60) return oneDecimal(seconds) + QStringLiteral(" 秒");
    // 83400 ms is 83.4 s: one whole minute, 23.4 s left, shown as "1 分 23.4 秒".
    const std::int64_t minutes = static_cast<std::int64_t>(seconds) / 60;
    const double rest = seconds - 60.0 * static_cast<double>(minutes);
    return QString::number(minutes) + QStringLiteral(" 分 ") + oneDecimal(rest) +
           QStringLiteral(" 秒");
}

QStringList StageTiming::formattedLines(const QList<Stage>& stages, Date now,
                                        const StageTiming& timing) {
    QStringList lines;
    lines.reserve(stages.size());
    for (Stage stage : stages) {
        const auto& stored = timing.duration(stage);
        QString value;
        if (timing.running == stage && timing.runningSince) {
            const std::int64_t elapsed =
                std::max<std::int64_t>(secondsToMs(now - *timing.runningSince), 0);
            std::int64_t shown = addSaturating(stored.value_or(0), elapsed);
            // Cuts down to a tenth instead of rounding, so the board does not run ahead: 1250
            // stored plus 480 elapsed is 1730, shown as "1.7 秒". Below 100 ms the placeholder
            // stands in for 0.0.
            shown -= shown % 100;
            value = shown < 100 ? kRunning : format(shown);
        } else if (timing.running == stage) {
            // Marked as running without a start time: no elapsed part can be computed, so only the
            // stored amount shows.
            value = stored ? format(*stored) : kRunning;
        } else {
            value = stored ? format(*stored) : kNotRun;
        }
        lines << label(stage) + QStringLiteral("  ") + value;
    }
    return lines;
}

std::optional<StageTiming::Stage> StageTiming::polishStage(OutputMode mode) {
    switch (mode) {
        case OutputMode::raw:
            return std::nullopt;
        case OutputMode::clean:
            return Stage::clean;
        case OutputMode::organize:
            return Stage::organize;
        case OutputMode::answer:
            return Stage::answer;
    }
    return std::nullopt;
}

}  // namespace orvel
