#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <optional>

#include "Date.h"
#include "OutputMode.h"

namespace orvel {

// How long each measured stage of one dictation took, and which stage runs now. The five
// durations are stored with the dictation; the running stage only lives in memory.
struct StageTiming {
    enum class Stage { capture, stt, clean, organize, answer };
    static constexpr std::array<Stage, 5> allStages = {Stage::capture, Stage::stt, Stage::clean,
                                                       Stage::organize, Stage::answer};

    std::optional<std::int64_t> captureMs;
    std::optional<std::int64_t> sttMs;
    std::optional<std::int64_t> cleanMs;
    std::optional<std::int64_t> organizeMs;
    std::optional<std::int64_t> answerMs;
    std::optional<Stage> running;
    std::optional<Date> runningSince;

    std::optional<std::int64_t>& duration(Stage stage);
    const std::optional<std::int64_t>& duration(Stage stage) const;

    // Adds to the stage's duration (absent counts as 0); negative amounts count as 0, so an
    // absent stage becomes present even then.
    void add(Stage stage, std::int64_t milliseconds);
    // Closes the running stage: the time since runningSince is added to it.
    void sealRunning(Date at);

    bool hasStored() const;
    // All five stages on one line, "没走" for those without a duration; absent when none has one.
    std::optional<QString> storedSummary() const;

    static QString format(std::int64_t milliseconds);
    // The stage whose time a mode's polish takes; none for raw.
    static std::optional<Stage> polishStage(OutputMode mode);
    // The live stage board: one line per stage in the order given, the running one counting up
    // in steps of 0.1 s.
    static QStringList formattedLines(const QList<Stage>& stages, Date now,
                                      const StageTiming& timing);

    bool operator==(const StageTiming&) const = default;
};

QString rawValue(StageTiming::Stage stage);
QString label(StageTiming::Stage stage);

template <typename Enum>
std::optional<Enum> fromRaw(const QString& raw);
template <>
std::optional<StageTiming::Stage> fromRaw<StageTiming::Stage>(const QString& raw);

}  // namespace orvel
