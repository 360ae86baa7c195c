#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include "CorrectionAnalysis.h"

namespace orvel {

// Compares a dictation's text before a correction with the corrected text: the edit distance
// over user-perceived characters, heard-to-meant pairs over tokens (a word, or one Han
// character) and the terms typed in, cut around the changed characters by script. Pure and
// stateless; safe off the main thread.
//
// The exact comparison keeps two whole matrices, quadratic in the lengths. Above
// kExactLength characters on either side only the distance is computed, in time n·m/64 and
// linear memory, and the analysis comes back without terms or pairs (`exact` false).
class CorrectionAnalyzer {
  public:
    static constexpr qsizetype kExactLength = 2500;

    static CorrectionAnalysis analyze(const QString& original, const QString& corrected);

    // The steps, public for their tests.
    static QStringList tokenize(const QString& text);
    static QString joiner(const QStringList& tokens);
    static QList<CorrectionAliasPair> aliasPairs(const QString& original, const QString& corrected);
    static CorrectionAliasPair expandSharedHanContext(const CorrectionAliasPair& pair,
                                                      const QString& original,
                                                      const QString& corrected);
    static QStringList termCandidates(const QStringList& target,
                                      const QList<qsizetype>& changedOffsets);
    static QStringList preferredTermCandidates(const QStringList& candidates,
                                               const QList<CorrectionAliasPair>& aliases);

    // A character with a scalar in U+3400–4DBF, U+4E00–9FFF or U+F900–FAFF.
    static bool isHan(const QString& character);
    // Every scalar a letter, mark or number, or one of "_-.@/".
    static bool isLatinTermCharacter(const QString& character);
    // The user-perceived characters of a text.
    static QStringList characters(const QString& text);
};

}  // namespace orvel
