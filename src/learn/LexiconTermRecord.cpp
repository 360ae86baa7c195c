/*
 * Turns a dictionary term record into a JSON object and back, keeping the two directions
 * symmetric: the eight keys written by toJson are the eight that fromJson demands. Both answer
 * nothing rather than a partial result, so a caller has to check the optional before using it. The
 * array forms hand their lists to JsonList.
 */
#include "LexiconTermRecord.h"

#include "support/JsonList.h"

#include <cmath>

namespace orvel {

std::optional<QJsonObject> LexiconTermRecord::toJson() const {
    // Checked before anything is built: a NaN or an infinity in either number gives no object at
    // all, not one with a key left out.
    if (!std::isfinite(score) || !std::isfinite(updatedAt)) return std::nullopt;
    return QJsonObject{{QStringLiteral("term"), term},
                       {QStringLiteral("script"), script},
                       {QStringLiteral("source"), source},
                       {QStringLiteral("approved"), approved},
                       {QStringLiteral("protected"), isProtected},
                       {QStringLiteral("score"), score},
                       {QStringLiteral("updatedAt"), updatedAt},
                       {QStringLiteral("deleted"), deleted}};
}

std::optional<QJsonArray> LexiconTermRecord::toJsonArray(const QList<LexiconTermRecord>& records) {
    return JsonList::encode(records);
}

std::optional<LexiconTermRecord> LexiconTermRecord::fromJson(const QJsonValue& value) {
    if (!value.isObject()) return std::nullopt;
    const QJsonObject o = value.toObject();
    // A missing key yields an undefined value here, which fails the type checks below just as a
    // null does.
    const QJsonValue term = o.value(QLatin1String("term"));
    const QJsonValue script = o.value(QLatin1String("script"));
    const QJsonValue source = o.value(QLatin1String("source"));
    const QJsonValue approved = o.value(QLatin1String("approved"));
    // The key is a reserved word in C++, so the field has another name; the key string must stay
    // the same in both directions.
    const QJsonValue isProtected = o.value(QLatin1String("protected"));
    const QJsonValue score = o.value(QLatin1String("score"));
    const QJsonValue updatedAt = o.value(QLatin1String("updatedAt"));
    const QJsonValue deleted = o.value(QLatin1String("deleted"));
    // The conversions below would turn a wrong type into a default without any error, so types are
    // checked first: "approved": 1 is a number, not a bool, and refuses the record instead of
    // reading as false.
    if (!term.isString() || !script.isString() || !source.isString() || !approved.isBool() ||
        !isProtected.isBool() || !score.isDouble() || !updatedAt.isDouble() || !deleted.isBool()) {
        return std::nullopt;
    }
    return LexiconTermRecord{
        .term = term.toString(),
        .script = script.toString(),
        .source = source.toString(),
        .approved = approved.toBool(),
        .isProtected = isProtected.toBool(),
        .score = score.toDouble(),
        .updatedAt = updatedAt.toDouble(),
        .deleted = deleted.toBool(),
    };
}

std::optional<QList<LexiconTermRecord>> LexiconTermRecord::fromJsonArray(const QJsonValue& value) {
    return JsonList::decode<LexiconTermRecord>(value);
}

}  // namespace orvel
