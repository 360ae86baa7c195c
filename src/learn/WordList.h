#pragma once

#include <QList>
#include <QString>

namespace orvel {

// The word-list file a user imports into the dictionary: one entry per line; a line of one
// field is a word, of two or more fields (tab or comma between them) an alias from the first
// to the second. Blank lines and lines beginning with "#" are ignored. Pure.
class WordList {
  public:
    struct Entry {
        enum class Kind { word, alias, empty };  // empty: only separators, counted as skipped
        Kind kind = Kind::empty;
        QString first;   // the word, or the heard form
        QString second;  // the correct form of an alias
        bool operator==(const Entry&) const = default;
    };
    // What an import took and refused.
    struct Counts {
        int words = 0;
        int aliases = 0;
        int skipped = 0;
        bool operator==(const Counts&) const = default;
    };

    // The entries of the lines that are not ignored, in file order. Every line-break
    // character ends a line; lines and fields are trimmed of spaces and tabs only. `lines`, when
    // given, gets each entry's line number in the file (from 1; "\r\n" ends one line).
    static QList<Entry> parse(const QString& text, QList<int>* lines = nullptr);
    // "导入完成:…", with the skipped lines and the protection when there are.
    static QString report(const Counts& counts, bool asIronclad);
};

}  // namespace orvel
