/*
 * Counts the live rows of the keywords and aliases tables against a shared limit and removes
 * deletion marks that are no longer needed. The fits checks read the count afresh, while Room
 * keeps it across write transactions: begin refreshes it when needed, the give methods lower it
 * and the take methods raise it or refuse. The deletion methods touch only rows marked deleted, so
 * they never change that count.
 */
#include "DictionaryLimit.h"

#include "store/SqliteDatabase.h"

namespace orvel {
namespace {

// The live rows the sync carries, as LexiconStore::syncExport and AliasStore::syncExport select
// them less the deletions.
#define ORVEL_TERMS_CARRIED "(deleted = 0 AND (approved = 1 OR source IN ('manual', 'correction')))"
// The count and the lookup by key must share these conditions; otherwise a key already counted
// could take room again, or one not counted could pass as free.
#define ORVEL_ALIASES_CARRIED "(deleted = 0 AND approved = 1)"

bool exists(SqliteDatabase& db, const char* sql, const QString& key) {
    SqliteStatement s = db.cached(sql);
    s.bindText(1, key);
    return s.step() == SqliteStatement::Step::row;
}

}  // namespace

QString DictionaryLimit::sentence(int limit) {
    return QStringLiteral("词库最多 %1 个词和别名").arg(limit);
}

QString DictionaryLimit::refusal() {
    return QStringLiteral("没有加进去：") + sentence();
}

// Sets hold a key once, so count() agrees with readCount as long as each key has one live row.
DictionaryLimit::Keys DictionaryLimit::readKeys(SqliteDatabase& db) {
    Keys keys;
    db.reading([&] {
        SqliteStatement terms = db.prepare("SELECT term FROM keywords WHERE " ORVEL_TERMS_CARRIED);
        while (terms.step() == SqliteStatement::Step::row) keys.terms.insert(terms.text(0));
        SqliteStatement wrongs =
            db.prepare("SELECT wrong FROM aliases WHERE " ORVEL_ALIASES_CARRIED);
        while (wrongs.step() == SqliteStatement::Step::row) keys.wrongs.insert(wrongs.text(0));
    });
    return keys;
}

int DictionaryLimit::readCount(SqliteDatabase& db) {
    // Both counts sit in one statement, so they describe the same state of the database.
    SqliteStatement s =
        db.cached("SELECT (SELECT COUNT(*) FROM keywords WHERE " ORVEL_TERMS_CARRIED
                  ") + (SELECT COUNT(*) FROM aliases WHERE " ORVEL_ALIASES_CARRIED ")");
    return s.step() == SqliteStatement::Step::row ? int(s.int64(0)) : 0;
}

bool DictionaryLimit::termCounts(SqliteDatabase& db, const QString& term) {
    return exists(db, "SELECT 1 FROM keywords WHERE term = ? AND " ORVEL_TERMS_CARRIED, term);
}

bool DictionaryLimit::aliasCounts(SqliteDatabase& db, const QString& wrong) {
    return exists(db, "SELECT 1 FROM aliases WHERE wrong = ? AND " ORVEL_ALIASES_CARRIED, wrong);
}

bool DictionaryLimit::termFits(SqliteDatabase& db, const QString& term) {
    // A key that counts already fits even in a full dictionary, and the count is then not read. A
    // new one fits at 19999 entries but not at 20000.
    return termCounts(db, term) || readCount(db) < entries;
}

bool DictionaryLimit::aliasFits(SqliteDatabase& db, const QString& wrong) {
    return aliasCounts(db, wrong) || readCount(db) < entries;
}

void DictionaryLimit::dropDelivered(SqliteDatabase& db, const QList<LexiconTermRecord>& terms,
                                    const QList<LexiconAliasRecord>& aliases) {
    // Only a deletion of an entry that travelled: an ignored suggestion's keeps it from being
    // suggested again, so it stays until pruneDeletions drops it.
    for (const LexiconTermRecord& term : terms) {
        if (!term.deleted) continue;
        // Matching updated_at spares a row changed since the record was made. The times are
        // compared for equality, so the record must carry the stored value unrounded.
        SqliteStatement s = db.cached(
            "DELETE FROM keywords WHERE term = ? AND deleted = 1 AND updated_at = ? AND "
            "(approved = 1 OR source IN ('manual', 'correction'));");
        s.bindText(1, term.term).bindDouble(2, term.updatedAt);
        s.run();
    }
    for (const LexiconAliasRecord& alias : aliases) {
        if (!alias.deleted) continue;
        SqliteStatement s = db.cached(
            "DELETE FROM aliases WHERE wrong = ? AND deleted = 1 AND updated_at = ? AND "
            "approved = 1;");
        s.bindText(1, alias.wrong).bindDouble(2, alias.updatedAt);
        s.run();
    }
}

int DictionaryLimit::pruneDeletions(SqliteDatabase& db) {
    double cutoff = 0;
    {
        // The offset skips the newest 20000 across both tables. With 20003 deletions of distinct
        // times, the row read is the 20001st and three rows go; with 20000 or fewer there is no
        // row and nothing is dropped.
        SqliteStatement s = db.cached(
            "SELECT updated_at FROM (SELECT updated_at FROM keywords WHERE deleted = 1 "
            "UNION ALL SELECT updated_at FROM aliases WHERE deleted = 1) "
            "ORDER BY updated_at DESC LIMIT 1 OFFSET ?;");
        s.bindInt32(1, keptDeletions);
        if (s.step() != SqliteStatement::Step::row) return 0;
        // The newest one past the kept: it and all older go.
        cutoff = s.real(0);
    }
    int dropped = 0;
    for (const char* sql : {"DELETE FROM keywords WHERE deleted = 1 AND updated_at <= ?;",
                            "DELETE FROM aliases WHERE deleted = 1 AND updated_at <= ?;"}) {
        SqliteStatement s = db.cached(sql);
        s.bindDouble(1, cutoff);
        s.run();
        // Read after each delete, since the next one replaces the number.
        dropped += db.changes();
    }
    return dropped;
}

void DictionaryLimit::Room::giveTerm(const QString& term) {
    // Looks the row up, so it must be called while the term is still live; after the deletion it
    // would find nothing and give no room back.
    if (termCounts(db_, term) && count_ > 0) --count_;
}

void DictionaryLimit::Room::giveAlias(const QString& wrong) {
    if (aliasCounts(db_, wrong) && count_ > 0) --count_;
}

void DictionaryLimit::Room::begin() {
    // Changes only when another connection has committed since this one last looked.
    SqliteStatement s = db_.cached("PRAGMA data_version;");
    const qint64 version = s.step() == SqliteStatement::Step::row ? s.int64(0) : -1;
    // version_ starts at -1, so the first call reads the count, and a failed read of the version
    // forces a new count too. This connection's own commits leave the version alone, so take and
    // give must keep count_ right between reads.
    if (version == version_ && version != -1) return;
    count_ = readCount(db_);
    version_ = version;
}

// With 19999 counted, a new key is let in and makes it 20000; the next new key is refused, while
// one already counted still passes.
bool DictionaryLimit::Room::take(bool counted) {
    if (counted) return true;
    if (count_ >= entries) return false;
    ++count_;
    return true;
}

bool DictionaryLimit::Room::takeTerm(const QString& term) {
    // The lookup sees rows this transaction has already written, so a key should be stored before
    // it is taken again, or it uses room twice.
    return take(termCounts(db_, term));
}

bool DictionaryLimit::Room::takeAlias(const QString& wrong) {
    return take(aliasCounts(db_, wrong));
}

}  // namespace orvel
