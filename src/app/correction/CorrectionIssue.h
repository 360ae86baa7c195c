#pragma once

#include <QString>

namespace orvel {

// One finding of the spell review: a form in the corrected text, the form proposed for it and
// a short reason (possibly empty).
struct CorrectionIssue {
    QString wrong;
    QString right;
    QString why;

    // Identity in lists: wrong → right.
    QString identity() const { return wrong + QChar(0x2192) + right; }
    bool operator==(const CorrectionIssue&) const = default;
};

}  // namespace orvel
