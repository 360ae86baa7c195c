#pragma once

#include <QString>

#include "store/Dictation.h"

namespace orvel {

// The dictation being corrected: the row as it was when the correction began, and the text of
// its first recognition (its text unless it was corrected before). Identified by the row's id.
struct CorrectionDraft {
    Dictation item;
    QString originalText;

    qint64 id() const { return item.id; }
    bool operator==(const CorrectionDraft&) const = default;
};

}  // namespace orvel
