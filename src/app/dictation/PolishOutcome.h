#pragma once

#include <QString>

#include <optional>

#include "app/dictation/PolishTrace.h"
#include "store/ResultTexts.h"
#include "support/OutputMode.h"

namespace orvel {

// What a polish gives the commit: the text to store and type, its polish state and trace.
struct PolishOutcome {
    static inline const QString promptVersionDefault = QStringLiteral("polish-v2.2");

    QString text;
    QString state;
    bool shouldInsert = true;
    std::optional<QString> modelText;
    std::optional<QString> promptVersion;
    std::optional<QString> metadata;
    qint64 latencyMs = 0;

    bool operator==(const PolishOutcome&) const = default;

    // The polish's part of a result: the final text, the model's text (else the final one),
    // the state, the prompt version and the trace.
    void writeInto(ResultTexts& texts) const;

    // The polished text passed the gate (reason "accepted").
    static PolishOutcome accepted(const QString& input, const PolishClient::Result& result,
                                  qint64 latencyMs);
    // The gate refused the polished text: the input is kept; state is "overreach",
    // "truncated" or "protected_changed".
    static PolishOutcome rejected(const QString& input, const PolishClient::Result& result,
                                  const QString& state, qint64 latencyMs);
    // The request failed; state is "timeout", "answer_failed" or "fallback".
    static PolishOutcome failed(const QString& input, const QString& state, OutputMode mode,
                                qint64 latencyMs);
    // The trace's validator reason for a rejection state.
    static QString reasonForState(const QString& state);
};

}  // namespace orvel
