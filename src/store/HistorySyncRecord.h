#pragma once

#include <QString>

#include <optional>

namespace orvel {

// One dictation as the history synchronisation carries it between devices.
struct HistorySyncRecord {
    QString cloudId;  // lower-case UUID
    double createdAt = 0;
    double updatedAt = 0;  // the last-writer-wins stamp
    bool deleted = false;
    QString status = QStringLiteral("ok");
    QString engine;
    QString text;
    std::optional<QString> rawText;
    std::optional<QString> normalizedText;
    std::optional<QString> processedText;
    std::optional<QString> polishState;
    std::optional<QString> outputMode;
    std::optional<QString> aliasSummary;
    std::optional<QString> promptVersion;
    std::optional<QString> cleanText;
    std::optional<QString> organizeText;
    std::optional<QString> answerText;
    std::optional<QString> insertMethod;
    bool hasAudio = false;

    bool operator==(const HistorySyncRecord&) const = default;
};

}  // namespace orvel
