#include "DictionaryLimit.h"

#include "store/SqliteDatabase.h"

namespace orvel {
namespace {

// The rows the sync carries, as LexiconStore::syncExport and AliasStore::syncExport select them.
#define ORVEL_TERMS_CARRIED "(deleted = 1 OR approved = 1 OR source IN ('manual', 'correction'))"
#define ORVEL_ALIASES_CARRIED "(deleted = 1 OR approved = 1)"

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
    return termCounts(db, term) || readCount(db) < entries;
}

bool DictionaryLimit::aliasFits(SqliteDatabase& db, const QString& wrong) {
    return aliasCounts(db, wrong) || readCount(db) < entries;
}

void DictionaryLimit::Room::begin() {
    // Changes only when another connection has committed since this one last looked.
    SqliteStatement s = db_.cached("PRAGMA data_version;");
    const qint64 version = s.step() == SqliteStatement::Step::row ? s.int64(0) : -1;
    if (version == version_ && version != -1) return;
    count_ = readCount(db_);
    version_ = version;
}

bool DictionaryLimit::Room::take(bool counted) {
    if (counted) return true;
    if (count_ >= entries) return false;
    ++count_;
    return true;
}

bool DictionaryLimit::Room::takeTerm(const QString& term) {
    return take(termCounts(db_, term));
}

bool DictionaryLimit::Room::takeAlias(const QString& wrong) {
    return take(aliasCounts(db_, wrong));
}

}  // namespace orvel
