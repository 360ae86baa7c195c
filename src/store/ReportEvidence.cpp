/*
 * Turns report evidence into compact JSON and back. FeedbackStore saves the output of encode()
 * with a report and passes it to decode() when reading. One table of keys and member pointers
 * drives both directions for the optional texts; the final text is handled apart because it is
 * required.
 */
#include "ReportEvidence.h"

#include <QJsonDocument>

namespace orvel {
namespace {

struct Field {
    const char* key;
    std::optional<QString> ReportEvidence::*member;
};

// A new optional text needs a row here, or it is silently left out both ways. Renaming a key makes
// evidence already stored lose that text on reading.
constexpr Field kOptionalFields[] = {
    {"raw_text", &ReportEvidence::rawText},
    {"normalized_text", &ReportEvidence::normalizedText},
    {"processed_text", &ReportEvidence::processedText},
    {"output_mode", &ReportEvidence::outputMode},
    {"polish_state", &ReportEvidence::polishState},
    {"alias_summary", &ReportEvidence::aliasSummary},
    {"prompt_version", &ReportEvidence::promptVersion},
    {"polish_metadata", &ReportEvidence::polishMetadata},
    {"user_correction", &ReportEvidence::userCorrection},
};

}  // namespace

QJsonObject ReportEvidence::toJson() const {
    QJsonObject object;
    object.insert(QStringLiteral("final_text"), finalText);
    for (const Field& f : kOptionalFields) {
        if (const auto& value = this->*f.member) object.insert(QLatin1String(f.key), *value);
    }
    return object;
}

QByteArray ReportEvidence::encode() const {
    return QJsonDocument(toJson()).toJson(QJsonDocument::Compact);
}

std::optional<ReportEvidence> ReportEvidence::fromJson(const QJsonObject& object) {
    const QJsonValue finalText = object.value(QStringLiteral("final_text"));
    if (!finalText.isString()) return std::nullopt;
    ReportEvidence e;
    e.finalText = finalText.toString();
    for (const Field& f : kOptionalFields) {
        const QJsonValue v = object.value(QLatin1String(f.key));
        if (v.isUndefined() || v.isNull()) continue;
        // One mistyped value discards everything: {"final_text":"a","raw_text":5} gives no
        // evidence, whereas a null raw_text is merely absent.
        if (!v.isString()) return std::nullopt;
        e.*f.member = v.toString();
    }
    return e;
}

std::optional<ReportEvidence> ReportEvidence::decode(const QByteArray& json) {
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    // Empty input is a parse error, and "[]" parses but is no object; both give no evidence.
    if (error.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
    return fromJson(doc.object());
}

}  // namespace orvel
