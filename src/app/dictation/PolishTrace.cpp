/*
 * Writes a polish trace as one flat JSON object and reads it back strictly. Reading checks every
 * field's type before it builds anything, and one bad alias drops the whole trace, so a caller
 * gets a complete trace or none. Keys beyond the six are ignored.
 */
#include "app/dictation/PolishTrace.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace orvel {

QByteArray PolishTrace::toJson() const {
    QJsonArray aliases;
    for (const auto& alias : appliedAliases) aliases.append(alias.toJson());
    QJsonObject object;
    object.insert(QStringLiteral("applied_aliases"), aliases);
    object.insert(QStringLiteral("removed_fillers"), removedFillers);
    object.insert(QStringLiteral("reordered"), reordered);
    object.insert(QStringLiteral("answered"), answered);
    object.insert(QStringLiteral("validator_reason"), validatorReason);
    // A negative latency is written as 0; reading does not clamp, it takes the stored number as it
    // is.
    object.insert(QStringLiteral("latency_ms"), std::max<qint64>(latencyMs, 0));
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

namespace {

// A JSON number that is a whole number within range.
std::optional<qint64> integer(const QJsonValue& value) {
    if (!value.isDouble()) return std::nullopt;
    const double d = value.toDouble();
    // The bound lies just under 2^53, up to which a double holds each whole number exactly, and it
    // keeps the cast below within qint64. So 12.0 gives 12, while 12.5 and 1e16 are refused.
    if (!std::isfinite(d) || d != std::floor(d) || std::fabs(d) > 9.0e15) return std::nullopt;
    return qint64(d);
}

}  // namespace

std::optional<PolishTrace> PolishTrace::fromJson(const QByteArray& json) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
    const QJsonObject o = doc.object();
    const QJsonValue aliases = o.value(QStringLiteral("applied_aliases"));
    const auto fillers = integer(o.value(QStringLiteral("removed_fillers")));
    const QJsonValue reordered = o.value(QStringLiteral("reordered"));
    const QJsonValue answered = o.value(QStringLiteral("answered"));
    const QJsonValue reason = o.value(QStringLiteral("validator_reason"));
    const auto latency = integer(o.value(QStringLiteral("latency_ms")));
    // A missing key yields an undefined value, which fails these type tests just as null or a
    // wrong type does.
    if (!aliases.isArray() || !fillers || !reordered.isBool() || !answered.isBool() ||
        !reason.isString() || !latency) {
        return std::nullopt;
    }
    PolishTrace trace;
    for (const QJsonValue& entry : aliases.toArray()) {
        auto alias = PolishClient::AppliedAlias::fromJson(entry);
        // Skipping the bad entry instead would return a trace that claims fewer aliases than were
        // applied.
        if (!alias) return std::nullopt;
        trace.appliedAliases.append(*alias);
    }
    trace.removedFillers = *fillers;
    trace.reordered = reordered.toBool();
    trace.answered = answered.toBool();
    trace.validatorReason = reason.toString();
    trace.latencyMs = *latency;
    return trace;
}

}  // namespace orvel
