/*
 * Converts alias records to and from the JSON objects that the sync exchanges. Reading checks the
 * type of every field before it builds a record, so a record is either complete or absent. The
 * array forms hand the element work to JsonList.
 */
#include "LexiconAliasRecord.h"

#include "support/JsonList.h"

#include <cmath>

namespace orvel {

namespace {

// A JSON number that is a whole number within 64 bits. QJsonValue::toInteger falls back to its
// default for anything else, so two different defaults tell a fallback from a real value.
std::optional<std::int64_t> wholeNumber(const QJsonValue& value) {
    // A string such as "3" is refused here, since only JSON numbers go on.
    if (!value.isDouble()) return std::nullopt;
    const qint64 a = value.toInteger(0);
    const qint64 b = value.toInteger(1);
    // For 2.5 the calls give their defaults 0 and 1, which differ; for 7 both give 7, and a real 0
    // gives 0 twice.
    if (a != b) return std::nullopt;
    return a;
}

}  // namespace

std::optional<QJsonObject> LexiconAliasRecord::toJson() const {
    // JSON has no NaN or infinity; Qt would write null in its place, which fromJson refuses.
    if (!std::isfinite(updatedAt)) return std::nullopt;
    return QJsonObject{
        {QStringLiteral("wrong"), wrong},         {QStringLiteral("right"), right},
        {QStringLiteral("approved"), approved},   {QStringLiteral("hits"), qint64{hits}},
        {QStringLiteral("updatedAt"), updatedAt}, {QStringLiteral("deleted"), deleted}};
}

std::optional<QJsonArray> LexiconAliasRecord::toJsonArray(
    const QList<LexiconAliasRecord>& records) {
    return JsonList::encode(records);
}

std::optional<LexiconAliasRecord> LexiconAliasRecord::fromJson(const QJsonValue& value) {
    if (!value.isObject()) return std::nullopt;
    const QJsonObject o = value.toObject();
    const QJsonValue wrong = o.value(QLatin1String("wrong"));
    const QJsonValue right = o.value(QLatin1String("right"));
    const QJsonValue approved = o.value(QLatin1String("approved"));
    const auto hits = wholeNumber(o.value(QLatin1String("hits")));
    const QJsonValue updatedAt = o.value(QLatin1String("updatedAt"));
    const QJsonValue deleted = o.value(QLatin1String("deleted"));
    // Only types are checked, so empty strings and negative hits pass.
    if (!wrong.isString() || !right.isString() || !approved.isBool() || !hits ||
        !updatedAt.isDouble() || !deleted.isBool()) {
        return std::nullopt;
    }
    return LexiconAliasRecord{
        .wrong = wrong.toString(),
        .right = right.toString(),
        .approved = approved.toBool(),
        .hits = *hits,
        .updatedAt = updatedAt.toDouble(),
        .deleted = deleted.toBool(),
    };
}

std::optional<QList<LexiconAliasRecord>> LexiconAliasRecord::fromJsonArray(
    const QJsonValue& value) {
    return JsonList::decode<LexiconAliasRecord>(value);
}

}  // namespace orvel
