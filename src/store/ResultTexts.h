#pragma once

#include <QString>

#include <optional>

namespace orvel {

// The texts one recognition and its polish give a history row. The optional ones are the
// columns an older or failed row leaves empty.
struct ResultTexts {
    QString text;
    QString engine;  // "grok" or "apple"
    std::optional<QString> rawText;
    std::optional<QString> normalizedText;
    std::optional<QString> processedText;
    std::optional<QString> polishState;
    std::optional<QString> outputMode;
    std::optional<QString> aliasSummary;
    std::optional<QString> promptVersion;
    std::optional<QString> polishMetadata;

    // A recognised text before any polish: the normalised text stands for the final and the
    // processed one; an empty summary is left out. The polish state is the caller's.
    static ResultTexts heard(const QString& raw, const QString& normalized, const QString& engine,
                             const QString& outputMode, const QString& aliasSummary) {
        ResultTexts t{.text = normalized,
                      .engine = engine,
                      .rawText = raw,
                      .normalizedText = normalized,
                      .processedText = normalized,
                      .outputMode = outputMode};
        if (!aliasSummary.isEmpty()) t.aliasSummary = aliasSummary;
        return t;
    }
};

}  // namespace orvel
