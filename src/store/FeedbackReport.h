#pragma once

#include <QString>

#include <optional>

#include "ReportEvidence.h"
#include "support/Date.h"

namespace orvel {

// A problem report on one dictation, stored first and delivered afterwards.
struct FeedbackReport {
    qint64 id = 0;
    qint64 dictationId = 0;
    QString text;
    QString engine;
    QString note;
    std::optional<ReportEvidence> evidence;
    Date createdAt;
    std::optional<Date> submittedAt;
    std::optional<QString> remoteId;
    std::optional<QString> lastError;

    bool isSubmitted() const { return submittedAt.has_value(); }
    bool operator==(const FeedbackReport&) const = default;
};

}  // namespace orvel
