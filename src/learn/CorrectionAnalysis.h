#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace orvel {

// A heard form and the form the user meant, as a correction shows them.
struct CorrectionAliasPair {
    QString wrong;
    QString right;
    bool operator==(const CorrectionAliasPair&) const = default;
};

// What one correction teaches: the character edit distance, the terms the user most likely
// typed in and the heard-to-meant pairs that may become aliases.
struct CorrectionAnalysis {
    qint64 editDistance = 0;
    QStringList suggestedTerms;
    QList<CorrectionAliasPair> aliasPairs;
    // False when the texts were too long to compare exactly: only the distance was computed.
    bool exact = true;
    bool operator==(const CorrectionAnalysis&) const = default;
};

}  // namespace orvel
