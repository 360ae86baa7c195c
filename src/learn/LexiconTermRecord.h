#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

namespace orvel {

// One dictionary term as the dictionary sync sends and receives it. Its JSON object has the
// keys "term", "script", "source", "approved", "protected", "score", "updatedAt", "deleted",
// all always written and all required when read.
struct LexiconTermRecord {
    QString term;
    QString script;  // "zh" or "en"
    QString source;  // "manual", "correction", "speech" or "docs"
    bool approved = false;
    bool isProtected = false;  // JSON "protected"
    double score = 0;
    double updatedAt = 0;  // seconds since 1970; the last-writer-wins stamp
    bool deleted = false;

    bool operator==(const LexiconTermRecord&) const = default;

    // Absent when score or updatedAt is not finite: JSON cannot carry it, and sending null
    // would make the whole document unreadable on the other side.
    std::optional<QJsonObject> toJson() const;
    static std::optional<QJsonArray> toJsonArray(const QList<LexiconTermRecord>& records);

    // Fails on a missing key, a null or a value of the wrong JSON type; other keys are ignored.
    static std::optional<LexiconTermRecord> fromJson(const QJsonValue& value);
    // One unreadable element makes the whole array unreadable.
    static std::optional<QList<LexiconTermRecord>> fromJsonArray(const QJsonValue& value);
};

}  // namespace orvel
