#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

namespace orvel {

// One alias as the dictionary sync sends and receives it. Its JSON object has the keys "wrong",
// "right", "approved", "hits", "updatedAt", "deleted", all always written and all required when
// read; "hits" must be a whole number.
struct LexiconAliasRecord {
    QString wrong;
    QString right;
    bool approved = false;
    std::int64_t hits = 0;
    double updatedAt = 0;  // seconds since 1970; the last-writer-wins stamp
    bool deleted = false;

    bool operator==(const LexiconAliasRecord&) const = default;

    // Absent when updatedAt is not finite (see LexiconTermRecord::toJson).
    std::optional<QJsonObject> toJson() const;
    static std::optional<QJsonArray> toJsonArray(const QList<LexiconAliasRecord>& records);

    // Fails on a missing key, a null or a value of the wrong JSON type, and on hits that are
    // fractional or beyond 64 bits; other keys are ignored.
    static std::optional<LexiconAliasRecord> fromJson(const QJsonValue& value);
    // One unreadable element makes the whole array unreadable.
    static std::optional<QList<LexiconAliasRecord>> fromJsonArray(const QJsonValue& value);
};

}  // namespace orvel
