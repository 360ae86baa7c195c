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
};

}  // namespace orvel
