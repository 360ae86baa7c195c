#pragma once

#include <QString>

#include <optional>

#include "ResultTexts.h"
#include "support/Date.h"
#include "support/StageTiming.h"

namespace orvel {

// One row of the dictation history.
struct Dictation {
    qint64 id = 0;
    QString text;
    Date createdAt;
    QString engine;  // "grok" or "apple"
    bool telemetryAllowed = false;
    std::optional<QString> audioFile;
    QString status = QStringLiteral("ok");  // "ok" or "failed"
    std::optional<QString> rawText;
    std::optional<QString> wordTimes;  // JSON of the word timings
    std::optional<QString> normalizedText;
    std::optional<QString> processedText;
    std::optional<QString> polishState;
    std::optional<QString> outputMode;
    std::optional<QString> aliasSummary;
    std::optional<QString> promptVersion;
    std::optional<QString> polishMetadata;
    std::optional<QString> cleanText;
    std::optional<QString> organizeText;
    std::optional<QString> answerText;
    std::optional<QString> insertMethod;
    StageTiming stageTiming;

    bool isFailed() const { return status == QLatin1String("failed"); }
    // Writes a result's texts over this record's; everything else keeps its value.
    void takeResult(const ResultTexts& r) {
        text = r.text;
        engine = r.engine;
        rawText = r.rawText;
        normalizedText = r.normalizedText;
        processedText = r.processedText;
        polishState = r.polishState;
        outputMode = r.outputMode;
        aliasSummary = r.aliasSummary;
        promptVersion = r.promptVersion;
        polishMetadata = r.polishMetadata;
    }
    // This record's result texts, the inverse of takeResult().
    ResultTexts result() const {
        return {.text = text,
                .engine = engine,
                .rawText = rawText,
                .normalizedText = normalizedText,
                .processedText = processedText,
                .polishState = polishState,
                .outputMode = outputMode,
                .aliasSummary = aliasSummary,
                .promptVersion = promptVersion,
                .polishMetadata = polishMetadata};
    }
    bool operator==(const Dictation&) const = default;
};

}  // namespace orvel
