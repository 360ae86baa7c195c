#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

namespace orvel {

// The time span of one recognised word, in seconds from the beginning of the audio. Lists of
// them are stored with a dictation as a compact JSON array of {"text","start","end"} objects.
struct WordTiming {
    QString text;
    double start = 0;
    double end = 0;

    bool operator==(const WordTiming&) const = default;

    // Absent when start or end is not finite: JSON cannot carry it.
    std::optional<QJsonObject> toJson() const;
    // Requires "text" as a string and "start" and "end" as numbers; other keys are ignored.
    static std::optional<WordTiming> fromJson(const QJsonValue& value);

    // The stored text; absent for an empty list and when any number is not finite.
    static std::optional<QString> encode(const QList<WordTiming>& words);
    // Reads a stored text back; one unreadable word makes the whole text unreadable.
    static std::optional<QList<WordTiming>> decode(const QString& json);

    // Moves every word by the offset, as when a later segment joins the time line.
    static QList<WordTiming> shift(const QList<WordTiming>& words, double offset);
};

}  // namespace orvel
