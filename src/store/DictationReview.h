#pragma once

#include <QString>
#include <QStringList>

#include "support/Date.h"

namespace orvel {

// The user's correction of one dictation; later corrections replace it in place but keep the
// text as it was before the first one.
struct DictationReview {
    qint64 dictationId = 0;
    QString originalText;
    QString correctedText;
    int editDistance = 0;
    QStringList correctedTerms;
    Date updatedAt;

    bool operator==(const DictationReview&) const = default;
};

}  // namespace orvel
