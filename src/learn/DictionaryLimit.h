#pragma once

#include <QSet>
#include <QString>

namespace orvel {

class SqliteDatabase;

// The size of the dictionary: the account keeps at most `entries` terms and aliases together,
// and this computer keeps no more, so that all of it can travel. They are counted as the account
// counts them: every term and alias the sync carries, one per key (a term's text, an alias's
// heard form), deletions included, since they travel too. Waiting extracted terms and pending
// aliases do not travel and do not count. Any thread that owns the connection.
class DictionaryLimit {
  public:
    static constexpr int entries = 20000;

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

      private:
        bool take(bool counted);

        SqliteDatabase& db_;
        int count_ = 0;
        qint64 version_ = -1;  // the file's data version the count was read at
    };
};

}  // namespace orvel
