#pragma once

#include <QSet>
#include <QString>

#include <optional>

#include "OutputMode.h"

// Which result a history row already holds for each output mode, and which modes can still be
// generated from it.
namespace orvel::HistoryModeLadder {

// The fields of a dictation row that decide the ladder.
struct Record {
    bool failed = false;
    std::optional<QString> rawText;
    std::optional<QString> normalizedText;
    std::optional<QString> processedText;
    std::optional<QString> polishState;
    std::optional<QString> outputMode;
    std::optional<QString> cleanText;
    std::optional<QString> organizeText;
    std::optional<QString> answerText;

    bool operator==(const Record&) const = default;
};

// Polish states whose processed text is a valid result of the row's own mode.
const QSet<QString>& acceptedStates();

// The trimmed result the row holds for the mode, if any.
std::optional<QString> stored(const Record& record, OutputMode mode);
bool canGenerate(const Record& record, OutputMode mode);

}  // namespace orvel::HistoryModeLadder
