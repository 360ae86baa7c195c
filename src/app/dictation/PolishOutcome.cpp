/*
 * Builds the outcome of a polish for the three ways it can end, then copies it into the result's
 * texts. An accepted polish passes the model's text on, while a refused or failed one falls back
 * to the input, so what was said is kept either way. Each path also encodes a trace that carries
 * the reason and the same clamped latency as the outcome.
 */
#include "app/dictation/PolishOutcome.h"

namespace orvel {

namespace {

std::optional<QString> encoded(const PolishTrace& trace) {
    const QByteArray json = trace.toJson();
    if (json.isEmpty()) return std::nullopt;
    return QString::fromUtf8(json);
}

PolishTrace traceOf(const PolishClient::Result& result, const QString& reason, qint64 latencyMs) {
    return {result.appliedAliases,
            result.removedFillers,
            result.reordered,
            result.answered,
            reason,
            std::max<qint64>(latencyMs, 0)};
}

}  // namespace

QString PolishOutcome::reasonForState(const QString& state) {
    if (state == QLatin1String("overreach")) return QStringLiteral("too_long");
    if (state == QLatin1String("truncated")) return QStringLiteral("too_short");
    if (state == QLatin1String("protected_changed"))
        return QStringLiteral("protected_content_changed");
    // Any state without a mapping serves as its own reason.
    return state;
}

PolishOutcome PolishOutcome::accepted(const QString& input, const PolishClient::Result& result,
                                      qint64 latencyMs) {
    PolishOutcome o;
    o.text = result.text;
    // The comparison is exact, so a single changed space or full stop already counts as changed.
    o.state = result.text == input ? QStringLiteral("unchanged") : QStringLiteral("changed");
    o.modelText = result.text;
    o.promptVersion = result.promptVersion.value_or(promptVersionDefault);
    o.latencyMs = std::max<qint64>(latencyMs, 0);
    o.metadata = encoded(traceOf(result, QStringLiteral("accepted"), o.latencyMs));
    return o;
}

PolishOutcome PolishOutcome::rejected(const QString& input, const PolishClient::Result& result,
                                      const QString& state, qint64 latencyMs) {
    PolishOutcome o;
    o.text = input;
    o.state = state;
    // The refused text is kept beside the input, so the result can still show what the model gave.
    o.modelText = result.text;
    o.promptVersion = result.promptVersion.value_or(promptVersionDefault);
    o.latencyMs = std::max<qint64>(latencyMs, 0);
    o.metadata = encoded(traceOf(result, reasonForState(state), o.latencyMs));
    return o;
}

PolishOutcome PolishOutcome::failed(const QString& input, const QString& state, OutputMode mode,
                                    qint64 latencyMs) {
    PolishOutcome o;
    o.text = input;
    o.state = state;
    // In answer mode the input is what was asked and not an answer, so it is kept but not
    // inserted.
    o.shouldInsert = mode != OutputMode::answer;
    o.promptVersion = promptVersionDefault;
    o.latencyMs = std::max<qint64>(latencyMs, 0);
    o.metadata = encoded(PolishTrace{{}, 0, false, false, state, o.latencyMs});
    return o;
}

void PolishOutcome::writeInto(ResultTexts& texts) const {
    texts.text = text;
    // After a failure there is no model text and both fields hold the input; after a rejection
    // they differ.
    texts.processedText = modelText.value_or(text);
    texts.polishState = state;
    texts.promptVersion = promptVersion;
    texts.polishMetadata = metadata;
}

}  // namespace orvel
