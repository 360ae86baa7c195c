#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

#include "stt/PolishClient.h"

namespace orvel {

// The polish metadata of one dictation, kept as JSON in the row's polish_metadata column and
// read back by the processing detail. Every key is always written and required when read.
struct PolishTrace {
    QList<PolishClient::AppliedAlias> appliedAliases;
    qint64 removedFillers = 0;
    bool reordered = false;
    bool answered = false;
    QString validatorReason;
    qint64 latencyMs = 0;

    bool operator==(const PolishTrace&) const = default;

    // Compact UTF-8 JSON with the six snake_case keys.
    QByteArray toJson() const;
    // Absent when a key is missing, null or of another type, or the text is not a JSON object.
    static std::optional<PolishTrace> fromJson(const QByteArray& json);
};

}  // namespace orvel
