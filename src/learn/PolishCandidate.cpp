/*
 * Converts a correction candidate to a JSON object and back. Both directions answer nothing
 * instead of a partial candidate, and they must use the same four keys.
 */
#include "PolishCandidate.h"

#include <cmath>

namespace orvel {

std::optional<QJsonObject> PolishCandidate::toJson() const {
    if (!std::isfinite(confidence)) return std::nullopt;
    return QJsonObject{{QStringLiteral("heard"), heard},
                       {QStringLiteral("canonical"), canonical},
                       {QStringLiteral("source"), source},
                       {QStringLiteral("confidence"), confidence}};
}

std::optional<PolishCandidate> PolishCandidate::fromJson(const QJsonValue& value) {
    if (!value.isObject()) return std::nullopt;
    const QJsonObject object = value.toObject();
    const QJsonValue heard = object.value(QStringLiteral("heard"));
    const QJsonValue canonical = object.value(QStringLiteral("canonical"));
    const QJsonValue source = object.value(QStringLiteral("source"));
    const QJsonValue confidence = object.value(QStringLiteral("confidence"));
    // A missing key is undefined and fails here too; without the check, toString would make it an
    // empty string.
    if (!heard.isString() || !canonical.isString() || !source.isString() ||
        !confidence.isDouble()) {
        return std::nullopt;
    }
    // Filled by position, so the order must follow the struct's fields: two swapped strings would
    // still compile.
    return PolishCandidate{heard.toString(), canonical.toString(), source.toString(),
                           confidence.toDouble()};
}

}  // namespace orvel
