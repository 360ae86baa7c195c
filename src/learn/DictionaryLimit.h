#pragma once

#include <QList>
#include <QSet>
#include <QString>

#include "learn/LexiconAliasRecord.h"
#include "learn/LexiconTermRecord.h"

namespace orvel {

class SqliteDatabase;

// The size of the dictionary: the account keeps at most `entries` terms and aliases together,
// and this computer keeps no more, so that all of it can travel. They are counted as the account
// counts them: the live terms and aliases the sync carries, one per key (a term's text, an
// alias's heard form). Deletions travel too, so that every device drops the entry, but take no
// room: they are bounded on their own (keptDeletions, oldest dropped first) and dropped once the
// account has them. Waiting extracted terms and pending aliases do not travel and do not count.
// Any thread that owns the connection.
class DictionaryLimit {
  public:
    static constexpr int entries = 20000;
    // Deletions kept to travel, terms and aliases together; one push carries them all.
    static constexpr int keptDeletions = 20000;

    // What became of one received entry in a merge: written, passed over (the local one is
    // newer, or a deletion of what is not here) or left out for want of room.
    enum class Merge { written, passed, noRoom };

    // "词库最多 20000 个词和别名": what every refusal for size says.
    static QString sentence(int limit = entries);
    // A manual addition refused at the limit.
    static QString refusal();

    // The keys that count now.
    struct Keys {
        QSet<QString> terms;
        QSet<QString> wrongs;
        int count() const { return int(terms.size() + wrongs.size()); }
    };
    static Keys readKeys(SqliteDatabase& db);
    static int readCount(SqliteDatabase& db);
    // Whether a term or an alias of that key counts already: storing it again adds nothing.
    static bool termCounts(SqliteDatabase& db, const QString& term);
    static bool aliasCounts(SqliteDatabase& db, const QString& wrong);
    // Whether storing it leaves the dictionary within the limit.
    static bool termFits(SqliteDatabase& db, const QString& term);
    static bool aliasFits(SqliteDatabase& db, const QString& wrong);

    // Drops the deletions the account holds: each one sent, or answered, still as it was. An
    // entry the account answers deleted and this computer lacks is not written back (the merge
    // skips it), so a dropped deletion stays dropped. In the caller's transaction.
    static void dropDelivered(SqliteDatabase& db, const QList<LexiconTermRecord>& terms,
                              const QList<LexiconAliasRecord>& aliases);
    // Keeps the newest keptDeletions deletions, dropping the oldest; answers how many went.
    static int pruneDeletions(SqliteDatabase& db);

    // The room a writer has, checked inside its write transactions: no other connection can
    // commit between the check and the write, so concurrent writers (an import's slices, the
    // user's edits, a correction) together never pass the limit. Kept by the writer across its
    // transactions; the count is read again only when another connection committed meanwhile.
    class Room {
      public:
        explicit Room(SqliteDatabase& db) : db_(db) {}
        // At the start of each write transaction, before the first take.
        void begin();
        // True, and the room taken when the key is new, when the entry may be stored.
        bool takeTerm(const QString& term);
        bool takeAlias(const QString& wrong);
        // The room a write gives back by deleting a live term (a rename's old name), before it
        // takes the new one.
        void giveTerm(const QString& term);
        void giveAlias(const QString& wrong);

      private:
        bool take(bool counted);

        SqliteDatabase& db_;
        int count_ = 0;
        qint64 version_ = -1;  // the file's data version the count was read at
    };
};

}  // namespace orvel
