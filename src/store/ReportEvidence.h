#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <optional>

#include "ResultTexts.h"

namespace orvel {

// How the reported dictation was processed, sent with a problem report.
struct ReportEvidence {
    std::optional<QString> rawText;
    std::optional<QString> normalizedText;
    std::optional<QString> processedText;
    QString finalText;
    std::optional<QString> outputMode;
    std::optional<QString> polishState;
    std::optional<QString> aliasSummary;
    std::optional<QString> promptVersion;
    std::optional<QString> polishMetadata;  // the polish trace as one JSON text
    std::optional<QString> userCorrection;

    // How a result was processed, as a report carries it; the user's correction is the caller's.
    static ReportEvidence of(const ResultTexts& t) {
        return {.rawText = t.rawText,
                .normalizedText = t.normalizedText,
                .processedText = t.processedText,
                .finalText = t.text,
                .outputMode = t.outputMode,
                .polishState = t.polishState,
                .aliasSummary = t.aliasSummary,
                .promptVersion = t.promptVersion,
                .polishMetadata = t.polishMetadata};
    }

    // Every present field by its key; absent ones are left out, never null.
    QJsonObject toJson() const;
    QByteArray encode() const;
    // "final_text" is required; other keys may be missing, unknown keys are ignored.
    static std::optional<ReportEvidence> fromJson(const QJsonObject& object);
    static std::optional<ReportEvidence> decode(const QByteArray& json);

    bool operator==(const ReportEvidence&) const = default;
};

}  // namespace orvel
