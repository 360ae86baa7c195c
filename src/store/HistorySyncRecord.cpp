/*
 * Converts history records to and from the JSON that synchronisation carries. Required fields are
 * handled by name in toJson() and fromJson(), while the optional texts go through one table of
 * keys and member pointers that both directions share. Reading checks the types of the required
 * values before it fills a record, so a caller gets either a complete record or nothing. The array
 * forms pass the work to JsonList.
 */
#include "HistorySyncRecord.h"

#include <cmath>

#include "support/JsonList.h"

namespace orvel {
namespace {

// Ties a JSON key to the member that holds its value, so one loop can serve all optional texts.
struct OptionalText {
    const char* key;
    std::optional<QString> HistorySyncRecord::*member;
};

// An optional text missing from this table would be neither written nor read. A key must stay the
// same across devices, or the other side ignores it as unknown.
constexpr OptionalText kOptionalTexts[] = {
    {"rawText", &HistorySyncRecord::rawText},
    {"normalizedText", &HistorySyncRecord::normalizedText},
    {"processedText", &HistorySyncRecord::processedText},
    {"polishState", &HistorySyncRecord::polishState},
    {"outputMode", &HistorySyncRecord::outputMode},
    {"aliasSummary", &HistorySyncRecord::aliasSummary},
    {"promptVersion", &HistorySyncRecord::promptVersion},
    {"cleanText", &HistorySyncRecord::cleanText},
    {"organizeText", &HistorySyncRecord::organizeText},
    {"answerText", &HistorySyncRecord::answerText},
    {"insertMethod", &HistorySyncRecord::insertMethod},
};

}  // namespace

std::optional<QJsonObject> HistorySyncRecord::toJson() const {
    // Qt writes NaN and infinity as null, which fromJson() would reject as a mistyped required
    // time.
    if (!std::isfinite(createdAt) || !std::isfinite(updatedAt)) return std::nullopt;
    QJsonObject o{
        {QStringLiteral("cloudId"), cloudId},     {QStringLiteral("createdAt"), createdAt},
        {QStringLiteral("updatedAt"), updatedAt}, {QStringLiteral("deleted"), deleted},
        {QStringLiteral("status"), status},       {QStringLiteral("engine"), engine},
        {QStringLiteral("text"), text},           {QStringLiteral("hasAudio"), hasAudio}};
    for (const OptionalText& field : kOptionalTexts) {
        // The test is for presence, not content: a present but empty text is written as "" and
        // comes back present.
        if (const auto& value = this->*field.member) o.insert(QLatin1String(field.key), *value);
    }
    return o;
}

std::optional<QJsonArray> HistorySyncRecord::toJsonArray(const QList<HistorySyncRecord>& records) {
    return JsonList::encode(records);
}

std::optional<HistorySyncRecord> HistorySyncRecord::fromJson(const QJsonValue& value) {
    if (!value.isObject()) return std::nullopt;
    const QJsonObject o = value.toObject();
    const QJsonValue cloudId = o.value(QLatin1String("cloudId"));
    const QJsonValue createdAt = o.value(QLatin1String("createdAt"));
    const QJsonValue updatedAt = o.value(QLatin1String("updatedAt"));
    const QJsonValue deleted = o.value(QLatin1String("deleted"));
    const QJsonValue status = o.value(QLatin1String("status"));
    const QJsonValue engine = o.value(QLatin1String("engine"));
    const QJsonValue text = o.value(QLatin1String("text"));
    // isDouble() also accepts whole numbers, so a createdAt of 5 passes, while "5" as a string
    // fails the record.
    if (!cloudId.isString() || !createdAt.isDouble() || !updatedAt.isDouble() ||
        !deleted.isBool() || !status.isString() || !engine.isString() || !text.isString()) {
        return std::nullopt;
    }
    HistorySyncRecord r;
    r.cloudId = cloudId.toString();
    r.createdAt = createdAt.toDouble();
    r.updatedAt = updatedAt.toDouble();
    r.deleted = deleted.toBool();
    r.status = status.toString();
    r.engine = engine.toString();
    r.text = text.toString();
    for (const OptionalText& field : kOptionalTexts) {
        const QJsonValue v = o.value(QLatin1String(field.key));
        // Null counts as missing here, which leaves the member absent; a number or object fails
        // the whole record.
        if (v.isUndefined() || v.isNull()) continue;
        if (!v.isString()) return std::nullopt;
        r.*field.member = v.toString();
    }
    // Without this key the record keeps its default of false.
    const QJsonValue hasAudio = o.value(QLatin1String("hasAudio"));
    if (!hasAudio.isUndefined() && !hasAudio.isNull()) {
        if (!hasAudio.isBool()) return std::nullopt;
        r.hasAudio = hasAudio.toBool();
    }
    return r;
}

std::optional<QList<HistorySyncRecord>> HistorySyncRecord::fromJsonArray(const QJsonValue& value) {
    return JsonList::decode<HistorySyncRecord>(value);
}

}  // namespace orvel
