#include "HistoryModeLadder.h"

namespace orvel::HistoryModeLadder {

namespace {

// QString::trimmed strips the same characters as the Unicode white-space and line-break set:
// the separator categories, the ASCII controls 9-13 and U+0085.
std::optional<QString> present(const std::optional<QString>& text) {
    if (!text) return std::nullopt;
    QString trimmed = text->trimmed();
    if (trimmed.isEmpty()) return std::nullopt;
    return trimmed;
}

const std::optional<QString>& ownColumn(const Record& record, OutputMode mode) {
    switch (mode) {
        case OutputMode::clean:
            return record.cleanText;
        case OutputMode::organize:
            return record.organizeText;
        case OutputMode::answer:
            return record.answerText;
        case OutputMode::raw:
            break;
    }
    return record.rawText;
}

// The row's polished text stands for a mode only when the dictation was made in that mode;
// rows from before modes were stored were made in "clean".
bool madeIn(const Record& record, OutputMode mode) {
    if (mode == OutputMode::clean && !record.outputMode) return true;
    return record.outputMode == rawValue(mode);
}

}  // namespace

const QSet<QString>& acceptedStates() {
    static const QSet<QString> states = {QStringLiteral("changed"), QStringLiteral("unchanged"),
                                         QStringLiteral("late")};
    return states;
}

std::optional<QString> stored(const Record& record, OutputMode mode) {
    if (mode == OutputMode::raw) return present(record.rawText);
    if (auto own = present(ownColumn(record, mode))) return own;
    if (!madeIn(record, mode)) return std::nullopt;
    if (!record.polishState || !acceptedStates().contains(*record.polishState)) {
        return std::nullopt;
    }
    return present(record.processedText);
}

bool canGenerate(const Record& record, OutputMode mode) {
    if (record.failed || mode == OutputMode::raw) return false;
    if (stored(record, mode)) return false;
    return present(record.normalizedText) || present(record.rawText);
}

}  // namespace orvel::HistoryModeLadder
