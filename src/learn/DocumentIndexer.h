#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

namespace orvel {

class NameTagger;

// Scores candidate dictionary terms from the text files of a documents folder and from recent
// dictations. Reads files and nothing else; never fails (an entry that cannot be read only
// finds less). Any thread; reads and extracts on a few threads of its own, so the tagger is
// used from several threads at once.
class DocumentIndexer {
  public:
    using ScoredTerms = QHash<QString, double>;

    static constexpr int maxFiles = 1500;
    static constexpr qint64 maxFileBytes = 524288;
    static constexpr double documentWeight = 1.0;
    static constexpr double dictationWeight = 1.5;
    static constexpr double minimumScore = 2.0;

    static const QStringList& allowedExtensions();
    static const QStringList& skippedDirectories();

    // What a scan found, and how many candidate files it took of how many the folder holds.
    struct Scan {
        ScoredTerms terms;
        int filesTaken = 0;  // at most maxFiles
        int filesFound = 0;  // every candidate of the walk
    };

    // The folder is walked depth first, entries by name; hidden entries are never visited,
    // links are never followed, and a skipped directory's contents are left out. Every
    // non-directory with an allowed extension counts toward maxFiles, read or not; only
    // regular files of 1 to maxFileBytes bytes of UTF-8 are read. The walk goes on past
    // maxFiles only to count the candidates.
    static Scan scan(const std::optional<QString>& root, const QStringList& extraTexts,
                     const NameTagger& tagger);
    // The terms of scan().
    static ScoredTerms index(const std::optional<QString>& root, const QStringList& extraTexts,
                             const NameTagger& tagger);
};

}  // namespace orvel
