/*
 * Keeps pairs of heard and correct forms in one SQLite table and rewrites text with the approved
 * ones. Rows enter as approved, as pending suggestions or through a merge, in each case by an
 * upsert keyed on the heard form, so a form has one row at most. Deleting only marks a row: the
 * lists and the rewriting skip marked rows, while the sync export carries them. Rewriting and
 * candidate search load the approved rows afresh on each call, then look for folded heard forms in
 * a folded copy of the text.
 */
#include "AliasStore.h"

#include <QRegularExpression>

#include <algorithm>
#include <vector>

#include "MergeAdmission.h"
#include "ScriptPatterns.h"
#include "store/SqliteDatabase.h"
#include "support/Graphemes.h"
#include "support/Log.h"

namespace orvel {
namespace {

// readAlias() reads these by position, so the order here and its indexes must change together. The
// last two columns and updated_at exist only once createSchema() has run its ALTER statements.
constexpr const char* kAliasColumns =
    "wrong, right_term, approved, created_at, hits, updated_at, origin, example";

TermAlias readAlias(const SqliteStatement& s) {
    TermAlias a;
    a.wrong = s.text(0);
    a.right = s.text(1);
    a.approved = s.int64(2) == 1;
    a.createdAt = s.date(3);
    a.hits = s.int64(4);
    a.updatedAt = s.date(5);
    a.origin = s.text(6);
    a.example = s.text(7);
    return a;
}

// Simple case folding per code point, the comparison Qt's case-insensitive search makes.
// The length stays the same. Folding each heard form once and the text once per change makes
// the search for a thousand aliases a plain, fast substring search.
QString folded(const QString& text) {
    QString result = text;
    const qsizetype size = result.size();
    // data() detaches the copy, so writing through this pointer leaves the caller's string alone.
    char16_t* units = reinterpret_cast<char16_t*>(result.data());
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t unit = units[i];
        // A surrogate pair is folded as one code point, because its halves have no case folding of
        // their own. A lone surrogate takes the other branch and stays as it is.
        if (QChar::isHighSurrogate(unit) && i + 1 < size && QChar::isLowSurrogate(units[i + 1])) {
            const char32_t f = QChar::toCaseFolded(QChar::surrogateToUcs4(unit, units[i + 1]));
            // A folding that fitted in one unit would shorten the text, so such a pair is kept
            // unfolded.
            if (QChar::requiresSurrogates(f)) {
                units[i] = QChar::highSurrogate(f);
                units[i + 1] = QChar::lowSurrogate(f);
            }
            ++i;
        } else {
            // Simple folding maps one unit to one unit: "ß" stays "ß" and does not become "ss".
            units[i] = QChar(unit).toCaseFolded().unicode();
        }
    }
    return result;
}

// An alias with its heard form folded and its length, computed once per call.
struct Measured {
    TermAlias alias;
    QString foldedWrong;
    // Taken from the heard form as stored, not from the folded one; it serves for sorting, not as
    // an offset into text.
    qsizetype length;
};

// Approved aliases that can match at all: an empty heard form would match everywhere.
std::vector<Measured> measured(QList<TermAlias> aliases) {
    std::vector<Measured> result;
    result.reserve(size_t(aliases.size()));
    for (TermAlias& alias : aliases) {
        if (alias.wrong.isEmpty()) continue;
        // The folded form and the length must be taken before the alias is moved into the result
        // below, which may leave its strings empty.
        QString foldedWrong = folded(alias.wrong);
        const qsizetype length = Graphemes::count(alias.wrong);
        result.push_back({std::move(alias), std::move(foldedWrong), length});
    }
    return result;
}

// Matches a decimal digit of any script, not only 0 to 9. The pattern is built once, on first use.
const QRegularExpression& decimalDigitPattern() {
    static const QRegularExpression re(QStringLiteral("\\p{Nd}"));
    return re;
}

}  // namespace

QString AliasStore::Applied::summary() const {
    QStringList parts;
    for (const Replacement& r : replacements)
        parts.append(r.wrong + QStringLiteral(" → ") + r.right);
    return parts.join(QStringLiteral("、"));
}

AliasStore::AliasStore(const QString& folder, Clock clock)
    : clock_(std::move(clock)),
      db_(SqliteDatabase::open(folder + QStringLiteral("/corpus.sqlite"))) {
    // A failed open leaves db_ null, and the methods that use the connection test for that first.
    if (db_) createSchema();
}

// Defined here because the header only forward-declares SqliteDatabase, and unique_ptr needs the
// complete type to delete it.
AliasStore::~AliasStore() = default;

void AliasStore::createSchema() {
    // Additive, each statement on its own: an ALTER for a column that exists fails harmlessly.
    static const char* const statements[] = {
        "CREATE TABLE IF NOT EXISTS aliases (wrong TEXT PRIMARY KEY, right_term TEXT NOT NULL, "
        "approved INTEGER NOT NULL DEFAULT 0, created_at REAL NOT NULL, "
        "hits INTEGER NOT NULL DEFAULT 0);",
        "ALTER TABLE aliases ADD COLUMN updated_at REAL NOT NULL DEFAULT 0;",
        "ALTER TABLE aliases ADD COLUMN deleted INTEGER NOT NULL DEFAULT 0;",
        "ALTER TABLE aliases ADD COLUMN origin TEXT NOT NULL DEFAULT '';",
        "ALTER TABLE aliases ADD COLUMN example TEXT NOT NULL DEFAULT '';",
        // Rows from before the change stamp take their creation time as their first stamp.
        "UPDATE aliases SET updated_at = created_at WHERE updated_at = 0;",
    };
    // Runs in this order on every open. A new table also gets its later columns from the ALTERs,
    // and the final UPDATE needs updated_at to exist; it passes over rows that already carry a
    // stamp.
    for (const char* sql : statements) db_->exec(sql);
}

// Trims copies of its own, so addManual() may pass raw input but has to trim again before writing.
// " qt " and "Qt" both come down to "qt" and are refused.
bool AliasStore::acceptsManual(const QString& wrong, const QString& right) {
    const QString w = wrong.trimmed();
    const QString r = right.trimmed();
    return !w.isEmpty() && !r.isEmpty() && w.toLower() != r.toLower();
}

bool AliasStore::addManual(const QString& wrong, const QString& right) {
    if (!acceptsManual(wrong, right) || !db_) return false;
    return writeApproved(*db_, wrong.trimmed(), right.trimmed(), clock_());
}

// An existing row gets the new right side, becomes approved and is revived if it was deleted,
// while created_at, hits, origin and example keep their values. The key is compared exactly, so
// "Qt" and "qt" are two rows.
bool AliasStore::writeApproved(SqliteDatabase& db, const QString& wrong, const QString& right,
                               Date now) {
    SqliteStatement s = db.cached(
        "INSERT INTO aliases (wrong, right_term, approved, created_at, hits, updated_at, deleted)\n"
        "VALUES (?, ?, 1, ?, 0, ?, 0)\n"
        "ON CONFLICT(wrong) DO UPDATE SET\n"
        "  right_term = excluded.right_term,\n"
        "  approved = 1,\n"
        "  deleted = 0,\n"
        "  updated_at = excluded.updated_at;");
    s.bindText(1, wrong).bindText(2, right).bindDate(3, now).bindDate(4, now);
    return s.run();
}

// Without a connection the body does not run at all.
bool AliasStore::transaction(const std::function<bool()>& body) {
    return db_ && db_->transaction(body);
}

void AliasStore::learn(const QString& wrong, const QString& right) {
    if (!db_) return;
    writeApproved(*db_, wrong, right, clock_());  // bound exactly as passed in, not trimmed
}

// Approved rows are guarded twice: the lookup below answers for live ones, and the WHERE of the
// upsert keeps the statement off deleted ones. A pending row, live or deleted, takes the new right
// side, origin and example and is live again, with its created_at and hits kept.
AliasStore::Suggestion AliasStore::suggest(const QString& wrong, const QString& right,
                                           const QString& origin, const QString& example) {
    const QString w = wrong.trimmed();
    const QString r = right.trimmed();
    if (const auto stored = storedAlias(w); stored && stored->approved) {
        // A difference in case alone is no conflict: with "Qt" stored, a suggested "qt" answers
        // kept and the stored spelling remains.
        return QString::compare(stored->right, r, Qt::CaseInsensitive) == 0
                   ? Suggestion::kept
                   : Suggestion::refusedApproved;
    }
    if (!db_) return Suggestion::refusedShort;
    SqliteStatement s = db_->prepare(
        "INSERT INTO aliases (wrong, right_term, approved, created_at, hits, updated_at, deleted, "
        "origin, example)\n"
        "VALUES (?, ?, 0, ?, 0, ?, 0, ?, ?)\n"
        "ON CONFLICT(wrong) DO UPDATE SET\n"
        "  right_term = excluded.right_term,\n"
        "  approved = 0,\n"
        "  deleted = 0,\n"
        "  updated_at = excluded.updated_at,\n"
        "  origin = excluded.origin,\n"
        "  example = excluded.example\n"
        "WHERE aliases.approved = 0;");
    if (!s.isValid()) return Suggestion::refusedShort;
    const Date now = clock_();
    s.bindText(1, w).bindText(2, r).bindDate(3, now).bindDate(4, now).bindText(5, origin).bindText(
        6, example);
    // A conflict whose WHERE does not hold is still a successful run, so success alone does not
    // show that a row was written. The change count has to be read before another statement writes
    // on this connection.
    if (!s.run()) return Suggestion::refusedShort;
    // Nothing changed: the heard form belongs to an approved alias the user deleted, which a
    // suggestion must not revive, so it was not stored and cannot be reported as waiting.
    if (db_->changes() == 0) return Suggestion::refusedApproved;
    return Suggestion::pending;
}

std::optional<AliasStore::StoredAlias> AliasStore::storedAlias(const QString& wrong) const {
    if (!db_) return std::nullopt;
    SqliteStatement s = db_->prepare(
        "SELECT right_term, approved FROM aliases WHERE wrong = ? AND deleted = 0 LIMIT 1;");
    s.bindText(1, wrong);
    // A missing row and a failed step give the same answer.
    if (s.step() != SqliteStatement::Step::row) return std::nullopt;
    return StoredAlias{s.text(0), s.int64(1) == 1};
}

// An unknown heard form matches no row and nothing is written. The fresh stamp makes the approval
// the later change when records are merged.
void AliasStore::approve(const QString& wrong) {
    if (!db_) return;
    SqliteStatement s = db_->prepare(
        "UPDATE aliases SET approved = 1, deleted = 0, updated_at = ? WHERE wrong = ?;");
    s.bindDate(1, clock_()).bindText(2, wrong);
    s.run();
}

// The approved flag stays on the row; suggest() depends on it to tell a deleted approved alias,
// which it must not revive, from a deleted pending one, which it may.
void AliasStore::deleteAlias(const QString& wrong) {
    if (!db_) return;
    SqliteStatement s =
        db_->prepare("UPDATE aliases SET deleted = 1, updated_at = ? WHERE wrong = ?;");
    s.bindDate(1, clock_()).bindText(2, wrong);
    s.run();
}

QList<TermAlias> AliasStore::all() const {
    return db_ ? readAll(*db_) : QList<TermAlias>();
}

QList<TermAlias> AliasStore::readAll(SqliteDatabase& db) {
    QList<TermAlias> result;
    // The UTF-8 bytes are a temporary that lives until the end of this full expression, long
    // enough for prepare() to read them.
    SqliteStatement s = db.prepare(QStringLiteral("SELECT %1 FROM aliases WHERE deleted = 0 "
                                                  "ORDER BY approved ASC, created_at DESC;")
                                       .arg(QLatin1String(kAliasColumns))
                                       .toUtf8()
                                       .constData());
    while (s.step() == SqliteStatement::Step::row) result.append(readAlias(s));
    return result;
}

QList<TermAlias> AliasStore::approvedAliases() const {
    // The approved part of all(), read directly: rewriting a transcript reads it every time.
    QList<TermAlias> result;
    if (!db_) return result;
    SqliteStatement s =
        db_->prepare(QStringLiteral("SELECT %1 FROM aliases WHERE deleted = 0 AND approved = 1 "
                                    "ORDER BY created_at DESC;")
                         .arg(QLatin1String(kAliasColumns))
                         .toUtf8()
                         .constData());
    while (s.step() == SqliteStatement::Step::row) result.append(readAlias(s));
    return result;
}

QList<PolishCandidate> AliasStore::polishCandidates(const QString& text, int limit) const {
    QList<PolishCandidate> result;
    if (text.isEmpty() || limit <= 0) return result;
    std::vector<Measured> found = measured(approvedAliases());
    const QString foldedText = folded(text);
    // A plain substring test that knows no word boundaries: the heard form "art" is found in
    // "start".
    std::erase_if(found, [&](const Measured& m) { return !foldedText.contains(m.foldedWrong); });
    // Sorting comes before the cut at limit, so the cut drops the lowest ranked. With a limit of
    // 1, an alias with 5 hits and length 3 stays and one with 2 hits and length 9 goes.
    std::stable_sort(found.begin(), found.end(), [](const Measured& a, const Measured& b) {
        if (a.alias.hits != b.alias.hits) return a.alias.hits > b.alias.hits;
        if (a.length != b.length) return a.length > b.length;
        return a.alias.createdAt > b.alias.createdAt;
    });
    for (const Measured& m : found) {
        if (result.size() == limit) break;
        // The last two values are the same for every candidate, so rank shows only in the order of
        // the list.
        result.append({m.alias.wrong, m.alias.right, QStringLiteral("approved_alias"), 1.0});
    }
    return result;
}

AliasStore::Applied AliasStore::apply(const QString& text) {
    Applied result{text, {}};
    if (text.isEmpty()) return result;
    // These arrive newest first, and the stable sort below keeps that order among forms of equal
    // length.
    std::vector<Measured> aliases = measured(approvedAliases());
    if (aliases.empty()) return result;
    // Longest heard form first, so a longer form is replaced before a shorter one inside it.
    std::stable_sort(aliases.begin(), aliases.end(),
                     [](const Measured& a, const Measured& b) { return a.length > b.length; });
    QString foldedText = folded(text);
    for (const Measured& m : aliases) {
        if (!foldedText.contains(m.foldedWrong)) continue;
        // Literal replacement: the right side is inserted as it stands, "$1" included.
        result.text.replace(m.alias.wrong, m.alias.right, Qt::CaseInsensitive);
        // The folded copy must follow each change, as later aliases are tested against it. With
        // "cube net is" → "Kubernetes" and "cube" → "Cube", the text "cube net is" becomes
        // "Kubernetes" and the second alias no longer matches. A replacement can also feed a later
        // one: "gee pee" → "GP", then "gp" → "doctor", ends as "doctor" with two entries.
        foldedText = folded(result.text);
        result.replacements.append({m.alias.wrong, m.alias.right});
    }
    // Past this point db_ is not null: without a connection approvedAliases() is empty and the
    // method has already returned.
    if (result.replacements.isEmpty()) return result;

    // One hit per applied alias, however often it occurred; a single commit for all of them.
    db_->transaction([&] {
        // updated_at is left alone, so merely using an alias does not make its row look newer than
        // an edit in a merge.
        for (const Replacement& r : result.replacements) {
            SqliteStatement s = db_->prepare("UPDATE aliases SET hits = hits + 1 WHERE wrong = ?;");
            // This is the heard form as stored, not as spelled in the text, so it matches the key
            // even where the case differed.
            s.bindText(1, r.wrong);
            s.run();
        }
        // The body answers true whatever run() returned, and the caller gets the rewritten text
        // whether or not the hits were stored.
        return true;
    });
    logEvent("alias applied count=%d", int(result.replacements.size()));
    return result;
}

QList<LexiconAliasRecord> AliasStore::syncExport() const {
    return db_ ? readSyncExport(*db_) : QList<LexiconAliasRecord>();
}

QList<LexiconAliasRecord> AliasStore::readSyncExport(SqliteDatabase& db) {
    QList<LexiconAliasRecord> result;
    // Live pending rows stay out. Deleted rows go out whether or not they were approved, so that
    // the deletion itself can travel.
    SqliteStatement s = db.prepare(
        "SELECT wrong, right_term, approved, hits, updated_at, deleted FROM aliases "
        "WHERE deleted = 1 OR approved = 1;");
    while (s.step() == SqliteStatement::Step::row) {
        // The stamp is read as a plain number, where readAlias() makes a Date of it;
        // writeMergeRecord() binds it as a number again.
        result.append({.wrong = s.text(0),
                       .right = s.text(1),
                       .approved = s.int64(2) == 1,
                       .hits = s.int64(3),
                       .updatedAt = s.real(4),
                       .deleted = s.int64(5) == 1});
    }
    return result;
}

void AliasStore::merge(const QList<LexiconAliasRecord>& records) {
    if (db_) writeMerge(*db_, records);
}

void AliasStore::writeMerge(SqliteDatabase& db, const QList<LexiconAliasRecord>& records) {
    // A record that is not admitted is skipped and the loop goes on; the null room means no limit
    // is drawn on here.
    for (const LexiconAliasRecord& record : records) writeMergeRecord(db, record, nullptr);
}

DictionaryLimit::Merge AliasStore::writeMergeRecord(SqliteDatabase& db,
                                                    const LexiconAliasRecord& record,
                                                    DictionaryLimit::Room* room) {
    const DictionaryLimit::Merge admitted =
        admitMerge(db, MergeTable::aliases, record.wrong, record.updatedAt, record.deleted, room);
    // Any other verdict goes back to the caller as it is, before the upsert.
    if (admitted != DictionaryLimit::Merge::written) return admitted;
    // A record carries no creation time, so a new row takes the record's stamp for created_at
    // while an existing row keeps its own. Hits take the larger count: 7 here and 4 in the record
    // leave 7.
    SqliteStatement s = db.cached(
        "INSERT INTO aliases (wrong, right_term, approved, created_at, hits, updated_at, "
        "deleted)\n"
        "VALUES (?, ?, ?, ?, ?, ?, ?)\n"
        "ON CONFLICT(wrong) DO UPDATE SET\n"
        "  right_term = excluded.right_term,\n"
        "  approved = excluded.approved,\n"
        "  updated_at = excluded.updated_at,\n"
        "  deleted = excluded.deleted,\n"
        "  hits = MAX(aliases.hits, excluded.hits);");
    s.bindText(1, record.wrong)
        .bindText(2, record.right)
        .bindInt32(3, record.approved ? 1 : 0)
        .bindDouble(4, record.updatedAt)
        .bindInt64(5, record.hits)
        .bindDouble(6, record.updatedAt)
        .bindInt32(7, record.deleted ? 1 : 0);
    s.run();
    return DictionaryLimit::Merge::written;
}

// Each test looks for one matching character anywhere, so a mixed text counts for both scripts:
// "Qt框架" and "Qt" are a cross-script pair.
bool AliasStore::isCrossScriptPair(const QString& a, const QString& b) {
    const auto has = [](const QRegularExpression& re, const QString& text) {
        return re.match(text).hasMatch();
    };
    return (has(ScriptPatterns::han(), a) && has(ScriptPatterns::latin(), b)) ||
           (has(ScriptPatterns::latin(), a) && has(ScriptPatterns::han(), b));
}

bool AliasStore::isEligible(const QString& wrong, const QString& right) {
    const QString w = wrong.trimmed();
    const QString r = right.trimmed();
    if (w.isEmpty() || r.isEmpty() || w.toLower() == r.toLower()) return false;
    const bool crossScript = isCrossScriptPair(w, r);
    // Each side has its own minimum, and Han is tested first, so a side with both Han and a digit
    // goes by the Han rule. "库伯" with "Kubernetes" passes, with 2 of 2 and 10 of 4. "k8s" meets
    // its minimum of 3 thanks to the digit, while "Qt" falls short of 4 and rules out its pair.
    const auto minimum = [crossScript](const QString& side) {
        if (ScriptPatterns::han().match(side).hasMatch()) return crossScript ? 2 : 3;
        if (decimalDigitPattern().match(side).hasMatch()) return 3;
        return 4;
    };
    return Graphemes::count(w) >= minimum(w) && Graphemes::count(r) >= minimum(r);
}

}  // namespace orvel
