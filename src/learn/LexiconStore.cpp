/*
 * Keeps the dictionary in the keywords table of corpus.sqlite, one row per term. Document and
 * speech terms enter unapproved through writeWaiting and stay replaceable until approved, while
 * manual terms are approved at once by writeManual. Deleting only marks a row, so live reads skip
 * it and readSyncExport can still send it. The static read and write methods take a connection,
 * which lets them run on one other than db_; the instance methods wrap them with db_ and the
 * clock. Construction must finish the schema before the journal rollback and the migrations touch
 * any rows.
 */
#include "LexiconStore.h"

#include <algorithm>

#include "ImportJournal.h"
#include "MergeAdmission.h"
#include "platform/SettingsBackend.h"
#include "store/SettingsStore.h"
#include "store/SqliteDatabase.h"

namespace orvel {
namespace {

// The most live rows that the script migration reads in its one pass.
constexpr int kMigrationLimit = 10000;

// Reads columns by position, so the SELECT in readPreview must keep the order term, score, source,
// approved, script, updated_at, protected, kind.
Keyword readKeyword(const SqliteStatement& s) {
    // The few sources and kinds repeat on every row: one shared copy of each keeps a list of
    // many thousand keywords small.
    static const QString sources[] = {QStringLiteral("manual"), QStringLiteral("docs"),
                                      QStringLiteral("speech"), QStringLiteral("correction")};
    static const QString email = QStringLiteral("email");
    static const QString word = QStringLiteral("word");
    Keyword k;
    k.term = s.text(0);
    k.score = s.real(1);
    k.source = s.text(2);
    // Assigning the equal static string makes the row share its data and lets go of the copy just
    // read. A source outside the list keeps its own text.
    for (const QString& known : sources) {
        if (k.source == known) k.source = known;
    }
    k.approved = s.int64(3) == 1;
    // Anything other than "zh" reads as english, and below anything other than "email" reads as a
    // word, so an unknown stored value never fails the row.
    k.script = s.text(4) == QLatin1String("zh") ? KeywordScript::chinese : KeywordScript::english;
    k.updatedAt = s.date(5);
    k.isProtected = s.int64(6) == 1;
    k.kind = s.text(7) == email ? email : word;
    return k;
}

// Narrows any input to the two kinds the table uses; an unknown or empty kind is filed as a word.
QString kindFrom(const QString& kind) {
    return kind == QLatin1String("email") ? QStringLiteral("email") : QStringLiteral("word");
}

}  // namespace

LexiconStore::LexiconStore(const QString& folder, SettingsBackend& settings, Clock clock)
    : clock_(std::move(clock)),
      db_(SqliteDatabase::open(folder + QStringLiteral("/corpus.sqlite"))) {
    // With no file, db_ stays null and later calls have to check it. Leaving here also keeps the
    // migration marks unset, so the migrations still run on a later start that opens the file.
    if (!db_) return;
    // Stored in the file, so every connection to it (history, aliases) works in WAL from now on.
    db_->exec("PRAGMA journal_mode=WAL;");
    // The schema comes first because the steps after it read and update its columns, and the
    // rollback comes before the migrations so that these work only on rows that stay.
    createSchema();
    // An import whose process died left its journal: the dictionary gets nothing of it.
    rolledBackImport_ = ImportJournal::isOpen(*db_) && ImportJournal::rollBack(*db_);
    runMigrations(settings);
}

LexiconStore::~LexiconStore() = default;

// The order matters: the table must exist before its columns are added, and the index needs the
// kind column. On a new file every ALTER takes effect; on a current one each fails and the loop
// simply goes on.
void LexiconStore::createSchema() {
    // Additive, each statement on its own: an ALTER for a column that exists fails harmlessly.
    static const char* const statements[] = {
        "CREATE TABLE IF NOT EXISTS keywords (term TEXT PRIMARY KEY, score REAL NOT NULL, "
        "source TEXT NOT NULL, updated_at REAL NOT NULL);",
        "ALTER TABLE keywords ADD COLUMN approved INTEGER NOT NULL DEFAULT 1;",
        "ALTER TABLE keywords ADD COLUMN script TEXT NOT NULL DEFAULT 'en';",
        "ALTER TABLE keywords ADD COLUMN protected INTEGER NOT NULL DEFAULT 0;",
        "ALTER TABLE keywords ADD COLUMN deleted INTEGER NOT NULL DEFAULT 0;",
        "ALTER TABLE keywords ADD COLUMN kind TEXT NOT NULL DEFAULT 'word';",
        // The addresses are read on the main thread for every dictation: a few rows of an index
        // rather than a pass over the whole dictionary.
        "CREATE INDEX IF NOT EXISTS keywords_email ON keywords (term) WHERE kind = 'email';",
    };
    for (const char* sql : statements) db_->exec(sql);
}

// Each step is guarded by its own mark in the settings and sets it when done. Neither step changes
// updated_at, so a migrated row does not look newer than it was.
void LexiconStore::runMigrations(SettingsBackend& settings) {
    // Rows from before approvals existed were approved by the column default; every
    // non-manual one goes back for approval, once per user.
    if (!settings.boolValue(SettingsKey::lexiconApprovalMigrated).value_or(false)) {
        db_->exec("UPDATE keywords SET approved = 0 WHERE source != 'manual';");
        settings.setValue(SettingsKey::lexiconApprovalMigrated, true);
    }
    // Rows from before the script column were all filed as "en".
    if (!settings.boolValue(SettingsKey::lexiconScriptMigrated).value_or(false)) {
        // The false matters: the step before has just sent rows back for approval, and those need
        // their script too. Deleted rows are not read.
        const QList<Keyword> terms = preview(kMigrationLimit, false);
        // One commit covers all the updates instead of one for each of up to 10000 rows.
        db_->transaction([&] {
            for (const Keyword& k : terms) {
                SqliteStatement s = db_->prepare("UPDATE keywords SET script = ? WHERE term = ?;");
                s.bindText(1, rawValue(scriptOf(k.term))).bindText(2, k.term);
                s.run();
            }
            return true;
        });
        settings.setValue(SettingsKey::lexiconScriptMigrated, true);
    }
}

// Trims before writing, since the term is the primary key and " Qt" and "Qt" would otherwise be
// two rows. A term of white space only is ignored.
void LexiconStore::addManual(const QString& term, const QString& kind) {
    const QString trimmed = term.trimmed();
    if (trimmed.isEmpty() || !db_) return;
    writeManual(*db_, trimmed, kind, clock_(), false);
}

// Inserts the term, or turns an existing row into a manual, approved one. The score becomes at
// least 100: a row at 4.2 rises to 100, one at 130 keeps 130. It also clears the deleted mark, so
// adding a deleted term again brings it back. The term is stored as given, so trimming is up to
// the caller.
bool LexiconStore::writeManual(SqliteDatabase& db, const QString& term, const QString& kind,
                               Date at, bool protect) {
    const QString k = kindFrom(kind);
    SqliteStatement s = db.cached(
        "INSERT INTO keywords (term, score, source, updated_at, approved, script, kind, "
        "protected)\n"
        "VALUES (?, 100, 'manual', ?, 1, ?, ?, ?)\n"
        "ON CONFLICT(term) DO UPDATE SET\n"
        "  source = 'manual',\n"
        "  score = MAX(keywords.score, 100),\n"
        "  approved = 1,\n"
        "  deleted = 0,\n"
        "  script = excluded.script,\n"
        "  kind = excluded.kind,\n"
        "  protected = CASE WHEN excluded.protected = 1 THEN 1 ELSE keywords.protected END,\n"
        "  updated_at = excluded.updated_at;");
    // Score, source and approval are literals in the SQL, so the five bound values are term, date,
    // script, kind and protection. An address is protected even when protect is false, and a 0
    // here leaves protection that the row already has.
    s.bindText(1, term)
        .bindDate(2, at)
        .bindText(3, rawValue(scriptOf(term)))
        .bindText(4, k)
        .bindInt32(5, protect || k == QLatin1String("email") ? 1 : 0);
    return s.run();
}

// Runs body as one commit, which takes effect only when body returns true. A call made from inside
// another body joins the open transaction, because SQLite does not nest BEGIN. The inner result
// then only reaches the outer body, which must return false itself to undo the work.
bool LexiconStore::transaction(const std::function<bool()>& body) {
    if (!db_) return false;
    if (inTransaction_) return body();
    inTransaction_ = true;
    const bool committed = db_->transaction(body);
    inTransaction_ = false;
    return committed;
}

// Making a term an address also protects and approves it. Turning it back into a word changes the
// kind alone, so protection and approval stay.
void LexiconStore::setKind(const QString& kind, const QString& term) {
    if (!db_) return;
    SqliteStatement s = db_->prepare(
        kind == QLatin1String("email")
            ? "UPDATE keywords SET kind = 'email', protected = 1, approved = 1, updated_at = ? "
              "WHERE term = ?;"
            : "UPDATE keywords SET kind = 'word', updated_at = ? WHERE term = ?;");
    s.bindDate(1, clock_()).bindText(2, term);
    s.run();
}

// Protecting a term approves it as well; lifting the protection leaves the approval in place.
void LexiconStore::setProtected(bool isProtected, const QString& term) {
    if (!db_) return;
    SqliteStatement s = db_->prepare(
        isProtected
            ? "UPDATE keywords SET protected = 1, approved = 1, updated_at = ? WHERE term = ?;"
            : "UPDATE keywords SET protected = 0, updated_at = ? WHERE term = ?;");
    s.bindDate(1, clock_()).bindText(2, term);
    s.run();
}

// Moves the term out of the waiting state, after which replaceDocuments and replaceSpeech no
// longer delete it.
void LexiconStore::approve(const QString& term) {
    if (!db_) return;
    SqliteStatement s =
        db_->prepare("UPDATE keywords SET approved = 1, updated_at = ? WHERE term = ?;");
    s.bindDate(1, clock_()).bindText(2, term);
    s.run();
}

// Leaves a tombstone with a new date. A later scan that finds the term does not revive it, because
// writeUpsert never touches the deleted mark; writeManual does clear it.
void LexiconStore::deleteTerm(const QString& term) {
    if (!db_) return;
    SqliteStatement s =
        db_->prepare("UPDATE keywords SET deleted = 1, updated_at = ? WHERE term = ?;");
    s.bindDate(1, clock_()).bindText(2, term);
    s.run();
}

// Has three outcomes: the same name confirms the term as manual, a name already in the table is
// confirmed while the old one is deleted, and a new name gets a copy of the old row.
void LexiconStore::rename(const QString& from, const QString& to) {
    const QString name = to.trimmed();
    if (name.isEmpty()) return;
    if (name == from) {
        addManual(from, QStringLiteral("word"));
        return;
    }
    if (!db_) return;
    bool exists = false;
    {
        // The query does not look at the deleted mark, so a tombstone counts as existing. Copying
        // onto it would break the primary key; addManual revives it instead. The inner block ends
        // this statement before the writes begin.
        SqliteStatement s = db_->prepare("SELECT 1 FROM keywords WHERE term = ? LIMIT 1;");
        s.bindText(1, name);
        exists = s.step() == SqliteStatement::Step::row;
    }
    if (exists) {
        addManual(name, QStringLiteral("word"));
        deleteTerm(from);
        return;
    }
    // A new row under the new name, carrying the old one's score, kind and marks, and a
    // tombstone under the old name: rewriting the key in place would leave the account's copy
    // of the old term alive, and the next sync would bring it back.
    const Date now = clock_();
    // Both writes share one commit and one date, so the term can't end up live under both names or
    // under neither. If no row has the old name, the SELECT yields nothing and neither statement
    // changes a row.
    transaction([&] {
        SqliteStatement copy = db_->prepare(
            "INSERT INTO keywords (term, score, source, updated_at, approved, script, protected, "
            "deleted, kind)\n"
            "SELECT ?, score, 'manual', ?, 1, ?, protected, deleted, kind FROM keywords "
            "WHERE term = ?;");
        // The script is worked out again from the new name, since a rename may add or remove Han
        // characters.
        copy.bindText(1, name)
            .bindDate(2, now)
            .bindText(3, rawValue(scriptOf(name)))
            .bindText(4, from);
        if (!copy.run()) return false;
        SqliteStatement tombstone =
            db_->prepare("UPDATE keywords SET deleted = 1, updated_at = ? WHERE term = ?;");
        tombstone.bindDate(1, now).bindText(2, from);
        return tombstone.run();
    });
}

namespace {
// Spares approved rows and tombstones. Removing a waiting row outright leaves no trace for the
// sync, which does not export unapproved document terms anyway.
constexpr const char* kDeleteWaitingDocs =
    "DELETE FROM keywords WHERE source = 'docs' AND approved = 0 AND deleted = 0;";
}  // namespace

void LexiconStore::replaceDocuments(const ScoredTerms& terms) {
    replaceWaiting(kDeleteWaitingDocs, QStringLiteral("docs"), terms);
}

void LexiconStore::replaceSpeech(const ScoredTerms& terms) {
    replaceWaiting("DELETE FROM keywords WHERE source = 'speech' AND approved = 0 AND deleted = 0;",
                   QStringLiteral("speech"), terms);
}

// Swaps the waiting terms of one source for a new set. A waiting term missing from the new set
// disappears, while approved terms remain either way.
void LexiconStore::replaceWaiting(const char* deleteWaiting, const QString& source,
                                  const ScoredTerms& terms) {
    if (!db_) return;
    // One commit for the whole set; a failed commit is rolled back so the connection is never
    // left inside an open transaction.
    db_->transaction([&] { return writeWaiting(*db_, deleteWaiting, source, terms, clock_()); });
}

// Does the same work as replaceDocuments on a given connection but opens no transaction, so the
// caller decides what shares its commit.
bool LexiconStore::writeDocuments(SqliteDatabase& db, const ScoredTerms& terms, Date at) {
    return writeWaiting(db, kDeleteWaitingDocs, QStringLiteral("docs"), terms, at);
}

bool LexiconStore::writeWaiting(SqliteDatabase& db, const char* deleteWaiting,
                                const QString& source, const ScoredTerms& terms, Date at) {
    // Deleting first lets a waiting score go down: a row at 12 is removed and comes back at 8. An
    // approved row at 12 survives the delete, and the upsert keeps its 12.
    db.exec(deleteWaiting);
    for (auto it = terms.cbegin(); it != terms.cend(); ++it)
        writeUpsert(db, it.key(), it.value(), source, false, at);
    return true;
}

void LexiconStore::upsert(const QString& term, double score, const QString& source, bool approved) {
    if (db_) writeUpsert(*db_, term, score, source, approved, clock_());
}

// Adds a found term without weakening what is already known: the higher score wins, a manual
// source stays manual, and an approval is never withdrawn. A term waiting under another source
// passes to the new one. The kind is left alone, and a new row takes the column default "word".
void LexiconStore::writeUpsert(SqliteDatabase& db, const QString& term, double score,
                               const QString& source, bool approved, Date at) {
    // SQLite evaluates every right-hand side against the row as it was, so the approved case still
    // sees the old source although source is set before it.
    SqliteStatement s = db.cached(
        "INSERT INTO keywords (term, score, source, updated_at, approved, script)\n"
        "VALUES (?, ?, ?, ?, ?, ?)\n"
        "ON CONFLICT(term) DO UPDATE SET\n"
        "  score = MAX(keywords.score, excluded.score),\n"
        "  source = CASE WHEN keywords.source = 'manual' THEN 'manual' ELSE excluded.source END,\n"
        "  approved = CASE WHEN keywords.source = 'manual' OR keywords.approved = 1 THEN "
        "keywords.approved ELSE excluded.approved END,\n"
        "  script = excluded.script,\n"
        "  updated_at = excluded.updated_at;");
    s.bindText(1, term)
        .bindDouble(2, score)
        .bindText(3, source)
        .bindDate(4, at)
        .bindInt32(5, approved ? 1 : 0)
        .bindText(6, rawValue(scriptOf(term)));
    s.run();
}

QStringList LexiconStore::emailTerms() const {
    QStringList result;
    if (!db_) return result;
    // The kind is a literal because SQLite uses the partial index only when the query's own
    // condition implies kind = 'email'.
    SqliteStatement s = db_->prepare(
        "SELECT term FROM keywords WHERE kind = 'email' AND approved = 1 AND deleted = 0 "
        "ORDER BY term ASC;");
    while (s.step() == SqliteStatement::Step::row) {
        if (const auto term = s.optionalText(0)) result.append(*term);
    }
    return result;
}

// Approval is not asked for here, unlike in emailTerms; protection alone is enough.
QStringList LexiconStore::protectedTerms() const {
    QStringList result;
    if (!db_) return result;
    SqliteStatement s = db_->prepare(
        "SELECT term FROM keywords WHERE protected = 1 AND deleted = 0 ORDER BY term ASC;");
    while (s.step() == SqliteStatement::Step::row) {
        if (const auto term = s.optionalText(0)) result.append(*term);
    }
    return result;
}

QStringList LexiconStore::confirmedTerms() const {
    return db_ ? readConfirmedTerms(*db_) : QStringList();
}

// Takes in protected terms that are not approved, a state that a merged record can bring because
// it sets the two marks separately.
QStringList LexiconStore::readConfirmedTerms(SqliteDatabase& db) {
    QStringList result;
    SqliteStatement s = db.cached(
        "SELECT term FROM keywords WHERE deleted = 0 AND (approved = 1 OR protected = 1) "
        "LIMIT ?;");
    s.bindInt32(1, listLimit);
    while (s.step() == SqliteStatement::Step::row) {
        if (const auto term = s.optionalText(0)) result.append(*term);
    }
    // UTF-16 order, which is not SQLite's byte order for characters beyond the first plane.
    std::sort(result.begin(), result.end(),
              [](const QString& a, const QString& b) { return a.compare(b) < 0; });
    return result;
}

QList<Keyword> LexiconStore::preview(int limit, bool approvedOnly,
                                     std::optional<KeywordScript> script) const {
    return db_ ? readPreview(*db_, limit, approvedOnly, script) : QList<Keyword>();
}

// Waiting terms come first, since approved 0 sorts before 1, then the newest, then the highest
// score. When the limit cuts the list, approved terms with the oldest dates are therefore the
// first to drop out.
QList<Keyword> LexiconStore::readPreview(SqliteDatabase& db, int limit, bool approvedOnly,
                                         std::optional<KeywordScript> script) {
    QList<Keyword> result;
    // The condition is built from fixed fragments only; every value is bound.
    QStringList conditions;
    if (approvedOnly) conditions.append(QStringLiteral("approved = 1"));
    if (script) conditions.append(QStringLiteral("script = ?"));
    conditions.append(QStringLiteral("deleted = 0"));
    const QByteArray sql =
        QByteArrayLiteral(
            "SELECT term, score, source, approved, script, updated_at, protected, "
            "kind FROM keywords WHERE ") +
        conditions.join(QStringLiteral(" AND ")).toUtf8() +
        QByteArrayLiteral(" ORDER BY approved ASC, updated_at DESC, score DESC LIMIT ?;");
    SqliteStatement s = db.prepare(sql.constData());
    // The script's placeholder stands before the limit's, so the limit binds at 2 with a script
    // and at 1 without.
    int parameter = 1;
    if (script) s.bindText(parameter++, rawValue(*script));
    s.bindInt32(parameter, limit);
    while (s.step() == SqliteStatement::Step::row) result.append(readKeyword(s));
    return result;
}

int LexiconStore::count(std::optional<KeywordScript> script) const {
    return db_ ? readCount(*db_, script) : 0;
}

// Only the count by script leaves addresses out. With 4 Chinese words, 6 English words and 2
// addresses, all approved, the calls give 4, 6 and 12.
int LexiconStore::readCount(SqliteDatabase& db, std::optional<KeywordScript> script) {
    SqliteStatement s =
        db.cached(script ? "SELECT COUNT(*) FROM keywords WHERE approved = 1 AND deleted = 0 "
                           "AND kind != 'email' AND script = ?;"
                         : "SELECT COUNT(*) FROM keywords WHERE approved = 1 AND deleted = 0;");
    if (script) s.bindText(1, rawValue(*script));
    return s.step() == SqliteStatement::Step::row ? int(s.int64(0)) : 0;
}

// Counts addresses still waiting for approval too, so it can exceed the addresses included in the
// overall count.
int LexiconStore::readEmailCount(SqliteDatabase& db) {
    SqliteStatement s =
        db.cached("SELECT COUNT(*) FROM keywords WHERE kind = 'email' AND deleted = 0;");
    return s.step() == SqliteStatement::Step::row ? int(s.int64(0)) : 0;
}

QList<LexiconTermRecord> LexiconStore::syncExport() const {
    return db_ ? readSyncExport(*db_) : QList<LexiconTermRecord>();
}

// Chooses what leaves this device: every tombstone, every approved term, and manual or correction
// terms even when unapproved. Waiting document and speech terms stay local.
QList<LexiconTermRecord> LexiconStore::readSyncExport(SqliteDatabase& db) {
    QList<LexiconTermRecord> result;
    SqliteStatement s = db.prepare(
        "SELECT term, score, source, approved, script, updated_at, protected, deleted "
        "FROM keywords WHERE deleted = 1 OR approved = 1 OR source IN ('manual', 'correction');");
    while (s.step() == SqliteStatement::Step::row) {
        result.append({.term = s.text(0),
                       .script = s.optionalText(4).value_or(QStringLiteral("en")),
                       .source = s.text(2),
                       .approved = s.int64(3) == 1,
                       .isProtected = s.int64(6) == 1,
                       .score = s.real(1),
                       .updatedAt = s.real(5),
                       .deleted = s.int64(7) == 1});
    }
    return result;
}

void LexiconStore::merge(const QList<LexiconTermRecord>& records) {
    if (db_) writeMerge(*db_, records);
}

// Ignores each record's verdict, so one that is refused does not stop those after it.
void LexiconStore::writeMerge(SqliteDatabase& db, const QList<LexiconTermRecord>& records) {
    for (const LexiconTermRecord& record : records) writeMergeRecord(db, record, nullptr);
}

// admitMerge decides before anything is written, and any verdict other than written returns with
// the row untouched. An admitted record replaces the stored values outright, with no higher-score
// rule, and may delete or revive the term. The record has no kind, so an existing row keeps its
// own.
DictionaryLimit::Merge LexiconStore::writeMergeRecord(SqliteDatabase& db,
                                                      const LexiconTermRecord& record,
                                                      DictionaryLimit::Room* room) {
    const DictionaryLimit::Merge admitted =
        admitMerge(db, MergeTable::keywords, record.term, record.updatedAt, record.deleted, room);
    if (admitted != DictionaryLimit::Merge::written) return admitted;
    SqliteStatement s = db.cached(
        "INSERT INTO keywords (term, score, source, updated_at, approved, script, protected, "
        "deleted)\n"
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?)\n"
        "ON CONFLICT(term) DO UPDATE SET\n"
        "  score = excluded.score,\n"
        "  source = excluded.source,\n"
        "  updated_at = excluded.updated_at,\n"
        "  approved = excluded.approved,\n"
        "  script = excluded.script,\n"
        "  protected = excluded.protected,\n"
        "  deleted = excluded.deleted;");
    // Date and script go in as the record holds them: the date is not taken from the clock, and
    // the script is not worked out again from the term.
    s.bindText(1, record.term)
        .bindDouble(2, record.score)
        .bindText(3, record.source)
        .bindDouble(4, record.updatedAt)
        .bindInt32(5, record.approved ? 1 : 0)
        .bindText(6, record.script)
        .bindInt32(7, record.isProtected ? 1 : 0)
        .bindInt32(8, record.deleted ? 1 : 0);
    s.run();
    return DictionaryLimit::Merge::written;
}

}  // namespace orvel
