#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

namespace orvel {

// One dictation as the history synchronisation carries it between devices. Its JSON object
// uses the field names as keys: the seven required ones and "hasAudio" always, each optional
// text only when present (never null).
struct HistorySyncRecord {
    QString cloudId;  // lower-case UUID
    double createdAt = 0;
    double updatedAt = 0;  // the last-writer-wins stamp
    bool deleted = false;
    QString status = QStringLiteral("ok");
    QString engine;
    QString text;
    std::optional<QString> rawText;
    std::optional<QString> normalizedText;
    std::optional<QString> processedText;
    std::optional<QString> polishState;
    std::optional<QString> outputMode;
    std::optional<QString> aliasSummary;
    std::optional<QString> promptVersion;
    std::optional<QString> cleanText;
    std::optional<QString> organizeText;
    std::optional<QString> answerText;
    std::optional<QString> insertMethod;
    bool hasAudio = false;

    bool operator==(const HistorySyncRecord&) const = default;

    // Absent when a time is not finite: JSON cannot carry it.
    std::optional<QJsonObject> toJson() const;
    static std::optional<QJsonArray> toJsonArray(const QList<HistorySyncRecord>& records);

    // Fails on a missing, null or mistyped required key, a mistyped optional text or a
    // "hasAudio" that is neither missing, null nor a boolean; other keys are ignored.
    static std::optional<HistorySyncRecord> fromJson(const QJsonValue& value);
    // One unreadable element makes the whole array unreadable.
    static std::optional<QList<HistorySyncRecord>> fromJsonArray(const QJsonValue& value);
};

}  // namespace orvel
