#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace orvel {

// One correction the polish step may make: a heard form and its canonical spelling.
struct PolishCandidate {
    QString heard;
    QString canonical;
    QString source;
    double confidence = 0;

    bool operator==(const PolishCandidate&) const = default;

    // {"heard", "canonical", "source", "confidence"}; absent when confidence is not finite,
    // which JSON cannot carry.
    std::optional<QJsonObject> toJson() const;
    // Every key is required, with a string (a number for "confidence"); other keys are ignored.
    static std::optional<PolishCandidate> fromJson(const QJsonValue& value);
};

}  // namespace orvel
