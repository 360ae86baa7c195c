#pragma once

#include <QHash>
#include <QString>

namespace orvel {

class NameTagger;

// Turns free text into candidate dictionary terms with scores: Markdown headings (4), quoted
// spans (3), Latin identifiers (1.2), runs of Han characters (their count), and names that the
// tagger finds (5). Weights of one term add up across passes and occurrences. Pure and
// stateless; safe off the main thread when the tagger is.
class KeywordExtractor {
  public:
    static QHash<QString, double> extract(const QString& text, const NameTagger& tagger);
    // Trimmed: 2 to 50 characters, not a stop word (ignoring case), not only numerals, no "://".
    static bool isUseful(const QString& term);
};

}  // namespace orvel
