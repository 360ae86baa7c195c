/*
 * Makes an import undoable through four side tables kept beside keywords and aliases. Opening
 * clears any leftover journal and creates the tables with the import's change time; noting a key
 * then files it either as a copy of its former row or as an added key. Closing just drops the
 * tables, while rolling back applies them first. The presence of import_run is what marks a
 * journal as open.
 */
#include "ImportJournal.h"

#include <QByteArray>
#include <QStringList>

#include "store/SqliteDatabase.h"

namespace orvel {
namespace {

// The journal: the import's change time, the keys it added, and the former rows of the keys it
// changed, each table's copy made from the table itself when the journal opens.
constexpr const char* kRun = "import_run";
constexpr const char* kTermsBefore = "import_keywords_before";
constexpr const char* kAliasesBefore = "import_aliases_before";

bool tableExists(SqliteDatabase& db, const char* name) {
    SqliteStatement s =
        db.prepare("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?;");
    s.bindText(1, QString::fromLatin1(name));
    return s.step() == SqliteStatement::Step::row;
}

// The columns of a former-rows copy, quoted, as it was made: the table may have gained columns
// since, and those keep their defaults.
QByteArray columnsOf(SqliteDatabase& db, const char* table) {
    QStringList names;
    const QByteArray sql = QByteArray("PRAGMA table_info(") + table + ");";
    SqliteStatement s = db.prepare(sql.constData());
    // Field 1 of a table_info row is the column's name; a quote inside it is doubled so that the
    // quoted name stays one identifier.
    while (s.step() == SqliteStatement::Step::row) {
        names << QLatin1Char('"') + s.text(1).replace(QLatin1Char('"'), QStringLiteral("\"\"")) +
                     QLatin1Char('"');
    }
    return names.join(QLatin1Char(',')).toUtf8();
}

// Puts back the former rows of one table and removes the rows the import added, where they
// still carry the import's change time.
bool undo(SqliteDatabase& db, const char* table, const char* key, const char* before,
          const char* tag) {
    // With no table there is nothing to undo, and true lets rollBack go on to drop the journal.
    if (!tableExists(db, table)) return true;
    const QByteArray t(table);
    const QByteArray k(key);
    const QByteArray stamp = "(SELECT stamp FROM import_run LIMIT 1)";
    // Both conditions must hold: with stamp 100, an added row still at 100 is deleted, while one
    // edited at 105 stays although its key is listed.
    const QByteArray remove = "DELETE FROM " + t + " WHERE updated_at = " + stamp + " AND " + k +
                              " IN (SELECT key FROM import_added WHERE tbl = '" + tag + "');";
    if (!db.exec(remove.constData())) return false;
    if (!tableExists(db, before)) return true;
    const QByteArray columns = columnsOf(db, before);
    if (columns.isEmpty()) return true;
    // A former row goes back unless the row now under its key has another change time: with stamp
    // 100, a row at 100 is replaced by its copy and one at 105 is kept. Naming the columns on both
    // sides lets an older copy fit a table that has since gained some.
    const QByteArray restore = "INSERT OR REPLACE INTO " + t + " (" + columns + ") SELECT " +
                               columns + " FROM " + before + " AS b WHERE NOT EXISTS (SELECT 1 " +
                               "FROM " + t + " AS now WHERE now." + k + " = b." + k +
                               " AND now.updated_at != " + stamp + ");";
    return db.exec(restore.constData());
}

bool dropAll(SqliteDatabase& db) {
    return db.exec(
        "DROP TABLE IF EXISTS import_keywords_before; DROP TABLE IF EXISTS "
        "import_aliases_before; DROP TABLE IF EXISTS import_added; DROP TABLE IF EXISTS "
        "import_run;");
}

}  // namespace

bool ImportJournal::isOpen(SqliteDatabase& db) {
    return tableExists(db, kRun);
}

bool ImportJournal::open(SqliteDatabase& db, Date stamp) {
    // This has to come first: the CREATE TABLE statements below fail if tables of an earlier
    // journal still exist.
    if (!rollBack(db)) return false;
    return db.transaction([&] {
        // WHERE 0 selects no rows, so the copies start empty but have the columns of the tables as
        // they are now; note relies on that match for its SELECT *.
        if (!db.exec("CREATE TABLE import_run (stamp REAL NOT NULL);"
                     "CREATE TABLE import_added (tbl TEXT NOT NULL, key TEXT NOT NULL);"
                     "CREATE TABLE import_keywords_before AS SELECT * FROM keywords WHERE 0;"
                     "CREATE TABLE import_aliases_before AS SELECT * FROM aliases WHERE 0;"))
            return false;
        SqliteStatement s = db.prepare("INSERT INTO import_run (stamp) VALUES (?);");
        s.bindDate(1, stamp);
        return s.run();
    });
}

bool ImportJournal::close(SqliteDatabase& db) {
    return db.transaction([&] { return dropAll(db); });
}

bool ImportJournal::rollBack(SqliteDatabase& db) {
    if (!isOpen(db)) return true;
    return db.transaction([&] {
        // The order of the && chain matters: the journal is dropped only once both tables have
        // been undone, because the undo statements read from it.
        return undo(db, "keywords", "term", kTermsBefore, "keywords") &&
               undo(db, "aliases", "wrong", kAliasesBefore, "aliases") && dropAll(db);
    });
}

bool ImportJournal::note(Table table, const QString& key) {
    const bool terms = table == Table::keywords;
    QSet<QString>& noted = terms ? notedTerms_ : notedAliases_;
    // Only the first note of a key may count. After the import has written the row, a second copy
    // would record the import's own values as the former state.
    if (noted.contains(key)) return true;
    noted.insert(key);
    {
        SqliteStatement copy = db_.cached(
            terms ? "INSERT INTO import_keywords_before SELECT * FROM keywords WHERE term = ?;"
                  : "INSERT INTO import_aliases_before SELECT * FROM aliases WHERE wrong = ?;");
        copy.bindText(1, key);
        if (!copy.run()) return false;
    }
    // The count is that of the copy just run: 1 means the key had a row, now saved, and 0 means
    // the import is about to add it. Another write on this connection before this line would spoil
    // the count.
    if (db_.changes() > 0) return true;
    SqliteStatement added = db_.cached("INSERT INTO import_added (tbl, key) VALUES (?, ?);");
    added.bindText(1, terms ? QStringLiteral("keywords") : QStringLiteral("aliases"))
        .bindText(2, key);
    return added.run();
}

}  // namespace orvel
