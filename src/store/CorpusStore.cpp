/*
 * Keeps dictations as rows of one SQLite table and turns rows back into Dictation values. The
 * constructor opens the database and brings its schema up to date; if opening fails, db_ stays
 * empty, and later reads answer empty lists while writes answer false, nothing or no value.
 * Deleting a dictation only flags its row, and the reads here filter on that flag. Text changes
 * and single deletions finish in markChanged(), which stamps the time that synchronisation goes
 * by. Times come from the injected clock_, so a caller decides what "now" is.
 */
#include "CorpusStore.h"

#include <QUuid>

#include <algorithm>

#include "SqliteDatabase.h"
#include "support/Log.h"

namespace orvel {
namespace {

// Every column a Dictation is read from, in the order readDictation expects.
constexpr const char* kDictationColumns =
    "id, text, created_at, engine, telemetry_allowed, audio_file, status, raw_text, "
    "normalized_text, processed_text, polish_state, output_mode, alias_summary, word_times, "
    "prompt_version, polish_metadata, clean_text, organize_text, answer_text, insert_method, "
    "capture_ms, stt_ms, clean_ms, organize_ms, answer_ms";

// Rows a history read makes room for at once; a longer read grows as it goes.
constexpr int kReservedRows = 256;

// prev: the row read before this one, whose short repeating values (engine, status, modes)
// this row shares when they are the same, instead of converting them again.
void readDictation(const SqliteStatement& s, Dictation& d, const Dictation* prev) {
    // Column numbers count from 0 in the order of kDictationColumns: id is 0 and answer_ms is 24.
    // A column added in the middle of that list shifts each number after it, so append new ones at
    // the end and read them here.
    d.id = s.int64(0);
    d.text = s.text(1);
    d.createdAt = s.date(2);
    d.engine = prev ? s.optionalText(3, prev->engine).value_or(QString()) : s.text(3);
    d.telemetryAllowed = s.int64(4) != 0;
    d.audioFile = s.optionalText(5);
    d.status = s.optionalText(6, prev ? std::optional(prev->status) : std::nullopt)
                   .value_or(QStringLiteral("ok"));
    // Often the very text of column 1: one shared copy instead of three more conversions.
    d.rawText = s.optionalText(7, 1, d.text);
    d.normalizedText = s.optionalText(8, 1, d.text);
    d.processedText = s.optionalText(9, 1, d.text);
    d.polishState = s.optionalText(10, prev ? prev->polishState : std::nullopt);
    d.outputMode = s.optionalText(11, prev ? prev->outputMode : std::nullopt);
    d.aliasSummary = s.optionalText(12);
    d.wordTimes = s.optionalText(13);
    d.promptVersion = s.optionalText(14, prev ? prev->promptVersion : std::nullopt);
    d.polishMetadata = s.optionalText(15);
    d.cleanText = s.optionalText(16);
    d.organizeText = s.optionalText(17);
    d.answerText = s.optionalText(18);
    d.insertMethod = s.optionalText(19, prev ? prev->insertMethod : std::nullopt);
    d.stageTiming.captureMs = s.optionalInt64(20);
    d.stageTiming.sttMs = s.optionalInt64(21);
    d.stageTiming.cleanMs = s.optionalInt64(22);
    d.stageTiming.organizeMs = s.optionalInt64(23);
    d.stageTiming.answerMs = s.optionalInt64(24);
}

// Stage columns come only from this table, never from outside text.
const char* stageColumn(StageTiming::Stage stage) {
    switch (stage) {
        case StageTiming::Stage::capture:
            return "capture_ms";
        case StageTiming::Stage::stt:
            return "stt_ms";
        case StageTiming::Stage::clean:
            return "clean_ms";
        case StageTiming::Stage::organize:
            return "organize_ms";
        case StageTiming::Stage::answer:
            return "answer_ms";
    }
    // Reached only with a value outside the five cases above; without this return, such a value
    // would run off the end of the function, which is undefined behaviour.
    return "capture_ms";
}

// SQLite reads a negative LIMIT as "no limit". Clamped, a limit of -1 asks for 0 rows instead of
// the whole table.
int nonNegative(int value) {
    return value < 0 ? 0 : value;
}

}  // namespace

CorpusStore::CorpusStore(const QString& folder, Clock clock)
    : clock_(std::move(clock)), db_(SqliteDatabase::open(folder + QLatin1Char('/') + fileName())) {
    // The object stays usable without a database: the methods test db_ before they use it.
    if (!db_) return;
    // Has to come first: on a new database no table exists until this call has made it.
    createSchema();
    installCharCounts();
    upgradeSchema();
}

// Defined in this file, where SqliteDatabase is a complete type, as destroying what db_ holds
// requires.
CorpusStore::~CorpusStore() = default;

// A random UUID in its 36-character form, hyphens kept. The unique index on cloud_id would refuse
// a second row with the same one.
QString CorpusStore::newCloudId() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// Order counts: a column must be added before the index that names it, as cloud_id is. A new NOT
// NULL column needs a DEFAULT, since SQLite has to fill the rows already there. Rows without a
// cloud_id can coexist, because a unique index lets NULL repeat; markChanged() gives them an id
// later. The created_at index has the same sort order as history(), which can then read its pages
// without sorting.
void CorpusStore::createSchema() {
    // Additive: each statement runs on its own, and an ALTER for a column that already
    // exists fails harmlessly.
    static const char* const statements[] = {
        "CREATE TABLE IF NOT EXISTS dictations (id INTEGER PRIMARY KEY AUTOINCREMENT, "
        "text TEXT NOT NULL, created_at REAL NOT NULL, engine TEXT NOT NULL);",
        "ALTER TABLE dictations ADD COLUMN telemetry_allowed INTEGER NOT NULL DEFAULT 0;",
        "ALTER TABLE dictations ADD COLUMN audio_file TEXT;",
        "ALTER TABLE dictations ADD COLUMN status TEXT NOT NULL DEFAULT 'ok';",
        "ALTER TABLE dictations ADD COLUMN raw_text TEXT;",
        "ALTER TABLE dictations ADD COLUMN word_times TEXT;",
        "ALTER TABLE dictations ADD COLUMN normalized_text TEXT;",
        "ALTER TABLE dictations ADD COLUMN processed_text TEXT;",
        "ALTER TABLE dictations ADD COLUMN polish_state TEXT;",
        "ALTER TABLE dictations ADD COLUMN output_mode TEXT;",
        "ALTER TABLE dictations ADD COLUMN alias_summary TEXT;",
        "ALTER TABLE dictations ADD COLUMN prompt_version TEXT;",
        "ALTER TABLE dictations ADD COLUMN polish_metadata TEXT;",
        "ALTER TABLE dictations ADD COLUMN clean_text TEXT;",
        "ALTER TABLE dictations ADD COLUMN organize_text TEXT;",
        "ALTER TABLE dictations ADD COLUMN answer_text TEXT;",
        "ALTER TABLE dictations ADD COLUMN insert_method TEXT;",
        "ALTER TABLE dictations ADD COLUMN cloud_id TEXT;",
        "ALTER TABLE dictations ADD COLUMN sync_updated_at REAL NOT NULL DEFAULT 0;",
        "ALTER TABLE dictations ADD COLUMN deleted INTEGER NOT NULL DEFAULT 0;",
        "ALTER TABLE dictations ADD COLUMN audio_uploaded INTEGER NOT NULL DEFAULT 0;",
        "CREATE UNIQUE INDEX IF NOT EXISTS idx_dictations_cloud_id ON dictations(cloud_id);",
        "ALTER TABLE dictations ADD COLUMN capture_ms INTEGER;",
        "ALTER TABLE dictations ADD COLUMN stt_ms INTEGER;",
        "ALTER TABLE dictations ADD COLUMN clean_ms INTEGER;",
        "ALTER TABLE dictations ADD COLUMN organize_ms INTEGER;",
        "ALTER TABLE dictations ADD COLUMN answer_ms INTEGER;",
        "CREATE INDEX IF NOT EXISTS idx_dictations_created_at "
        "ON dictations(created_at DESC, id DESC);",
        "CREATE TABLE IF NOT EXISTS dictation_reviews (dictation_id INTEGER PRIMARY KEY, "
        "original_text TEXT NOT NULL, corrected_text TEXT NOT NULL, "
        "edit_distance INTEGER NOT NULL, corrected_terms TEXT NOT NULL, "
        "updated_at REAL NOT NULL);",
    };
    for (const char* sql : statements) db_->exec(sql);
}

// Answers a Dictation built from the values just written, without reading the row back. The clean,
// organize and answer texts and the insert method are not part of the insert, so those columns
// start as NULL; updateModeText() fills the first three.
std::optional<Dictation> CorpusStore::insertDictation(const NewRow& row) {
    if (!db_) return std::nullopt;
    // Read once, so that created_at, sync_updated_at and the createdAt handed back are the same
    // instant.
    const Date now = clock_();
    const QString cloudId = newCloudId();
    SqliteStatement s = db_->cached(
        "INSERT INTO dictations (\n"
        "  text, created_at, engine, telemetry_allowed, audio_file, status,\n"
        "  raw_text, normalized_text, processed_text, polish_state, output_mode, "
        "alias_summary,\n"
        "  word_times, prompt_version, polish_metadata, cloud_id, sync_updated_at,\n"
        "  capture_ms, stt_ms, clean_ms, organize_ms, answer_ms\n"
        ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?);");
    if (!s.isValid()) {
        logEvent("corpus append prepare failed: %s", qUtf8Printable(db_->errorMessage()));
        return std::nullopt;
    }
    // Bind positions count from 1, unlike the column numbers in readDictation(), and follow the
    // column list of the INSERT: 1 to 17 here, then the five durations as 18 to 22. A column added
    // to the list moves the positions after it.
    s.bindText(1, row.texts.text)
        .bindDate(2, now)
        .bindText(3, row.texts.engine)
        .bindInt32(4, row.telemetryAllowed ? 1 : 0)
        .bindText(5, row.audioFile)
        .bindText(6, row.status)
        .bindText(7, row.texts.rawText)
        .bindText(8, row.texts.normalizedText)
        .bindText(9, row.texts.processedText)
        .bindText(10, row.texts.polishState)
        .bindText(11, row.texts.outputMode)
        .bindText(12, row.texts.aliasSummary)
        .bindText(13, row.wordTimes)
        .bindText(14, row.texts.promptVersion)
        .bindText(15, row.texts.polishMetadata)
        .bindText(16, cloudId)
        .bindDate(17, now);
    s.bindOptionalInt64(18, row.stageTiming.captureMs)
        .bindOptionalInt64(19, row.stageTiming.sttMs)
        .bindOptionalInt64(20, row.stageTiming.cleanMs)
        .bindOptionalInt64(21, row.stageTiming.organizeMs)
        .bindOptionalInt64(22, row.stageTiming.answerMs);
    if (!s.run()) {
        logEvent("corpus append step failed: %s", qUtf8Printable(db_->errorMessage()));
        return std::nullopt;
    }
    Dictation d;
    // Must be read before another insert on this connection, which would replace the value.
    d.id = db_->lastInsertRowId();
    d.createdAt = now;
    d.takeResult(row.texts);
    d.telemetryAllowed = row.telemetryAllowed;
    d.audioFile = row.audioFile;
    d.status = row.status;
    d.wordTimes = row.wordTimes;
    for (const StageTiming::Stage stage : StageTiming::allStages)
        d.stageTiming.duration(stage) = row.stageTiming.duration(stage);
    return d;
}

std::optional<Dictation> CorpusStore::appendFailed(const QString& engine,
                                                   const std::optional<QString>& audioFile) {
    NewRow row;
    row.texts.engine = engine;
    row.audioFile = audioFile;
    // The SQL in forgetAudioFiles() selects rows by this exact word, and restoreFailed() writes it
    // too; the three have to agree.
    row.status = QStringLiteral("failed");
    return insertDictation(row);
}

// Turns an existing row into a successful one in place: id, creation time, audio file, word times
// and stage durations stay as they were, while telemetry_allowed becomes 1. restoreFailed() goes
// the opposite way.
bool CorpusStore::rewriteAsSuccess(qint64 id, const ResultTexts& t) {
    if (!db_) return false;
    SqliteStatement s = db_->prepare(
        "UPDATE dictations SET\n"
        "  text = ?, engine = ?, telemetry_allowed = ?, status = 'ok',\n"
        "  raw_text = ?, normalized_text = ?, processed_text = ?, polish_state = ?, "
        "output_mode = ?, alias_summary = ?,\n"
        "  prompt_version = ?, polish_metadata = ?\n"
        "WHERE id = ?;");
    if (!s.isValid()) return false;
    s.bindText(1, t.text)
        .bindText(2, t.engine)
        .bindInt32(3, 1)
        .bindText(4, t.rawText)
        .bindText(5, t.normalizedText)
        .bindText(6, t.processedText)
        .bindText(7, t.polishState)
        .bindText(8, t.outputMode)
        .bindText(9, t.aliasSummary)
        .bindText(10, t.promptVersion)
        .bindText(11, t.polishMetadata)
        .bindInt64(12, id);
    // An UPDATE that matches no row still runs without error, so only the count of changed rows
    // reveals an unknown id. The count has to be read before markChanged(), whose own UPDATE
    // replaces it.
    if (!s.run() || db_->changes() != 1) return false;
    markChanged(id);
    return true;
}

// Newest first. `from` is included and `to` is not, so two ranges that meet at one instant never
// both return the same row. The id settles the order of rows with equal times, which keeps pages
// read by offset from repeating or skipping them.
QList<Dictation> CorpusStore::history(std::optional<Date> from, std::optional<Date> to, int limit,
                                      int offset) const {
    if (!db_) return {};
    // One fixed text per kind of range, so each stays prepared in the connection's cache.
    static const QByteArray head = QByteArray("SELECT ") + kDictationColumns + " FROM dictations ";
    static const QByteArray tail = " ORDER BY created_at DESC, id DESC LIMIT ? OFFSET ?;";
    static const QByteArray between =
        head + "WHERE created_at >= ? AND created_at < ? AND deleted = 0" + tail;
    static const QByteArray since = head + "WHERE created_at >= ? AND deleted = 0" + tail;
    static const QByteArray before = head + "WHERE created_at < ? AND deleted = 0" + tail;
    static const QByteArray all = head + "WHERE deleted = 0" + tail;
    // Reads as a chain: both bounds, only `from`, only `to`, none. The choice must match the
    // binding below, which binds just the bounds that are present.
    const QByteArray& sql = from && to ? between : from ? since : to ? before : all;
    SqliteStatement s = db_->cached(sql.constData());
    if (!s.isValid()) return {};
    // The position moves with the bounds. With both, the dates take 1 and 2, the limit 3 and the
    // offset 4; with only `to`, they are 1, 2 and 3; with neither, the limit is 1 and the offset
    // 2.
    int index = 1;
    if (from) s.bindDate(index++, *from);
    if (to) s.bindDate(index++, *to);
    s.bindInt32(index++, nonNegative(limit));
    s.bindInt32(index, nonNegative(offset));
    QList<Dictation> rows;
    // A limit of 20 reserves 20 rows, while a limit of 1,000,000 reserves only 256, so a huge
    // limit costs no memory up front.
    rows.reserve(std::min(nonNegative(limit), kReservedRows));
    while (s.step() == SqliteStatement::Step::row) {
        Dictation& d = rows.emplaceBack();
        // The pointer to the previous row is taken after emplaceBack(), which may move the list's
        // storage; one kept from the last round could dangle. With three rows in the list, the new
        // one is at index 2 and the previous at index 1.
        readDictation(s, d, rows.size() > 1 ? &rows.at(rows.size() - 2) : nullptr);
    }
    return rows;
}

// Several rows may name the same file; they come oldest first by id. Rows flagged as deleted do
// not count as users of the file.
QList<Dictation> CorpusStore::rowsWithAudio(const QString& file) const {
    if (!db_) return {};
    static const QByteArray sql = QByteArray("SELECT ") + kDictationColumns +
                                  " FROM dictations WHERE audio_file = ? AND deleted = 0 "
                                  "ORDER BY id ASC;";
    SqliteStatement s = db_->cached(sql.constData());
    if (!s.isValid()) return {};
    s.bindText(1, file);
    QList<Dictation> rows;
    while (s.step() == SqliteStatement::Step::row) readDictation(s, rows.emplaceBack(), nullptr);
    return rows;
}

// The limit counts rows before failed ones are dropped: with a limit of 10 and 3 failed rows among
// the newest 10, 7 texts come back.
QStringList CorpusStore::recentTexts(int limit) const {
    QStringList texts;
    for (const Dictation& d : history(std::nullopt, std::nullopt, limit, 0)) {
        if (!d.isFailed()) texts.append(d.text);
    }
    return texts;
}

// Orders by id, not by creation time as history() does, and does not look at the status. The limit
// is bound without clamping, so a negative one means no limit to SQLite.
QStringList CorpusStore::texts(Date before, int limit) const {
    if (!db_) return {};
    SqliteStatement s = db_->prepare(
        "SELECT text FROM dictations WHERE created_at < ? AND deleted = 0 ORDER BY id DESC "
        "LIMIT ?;");
    s.bindDate(1, before).bindInt32(2, limit);
    QStringList texts;
    while (s.step() == SqliteStatement::Step::row) texts.append(s.text(0));
    return texts;
}

// The review row is really removed, but the dictation row stays, flagged as deleted with a new
// change time, so that the deletion itself can still be synchronised. Both happen in one
// transaction: if removing the review fails, the dictation stays visible.
void CorpusStore::deleteDictation(const Dictation& item) {
    if (!db_) return;
    const Date now = clock_();
    const bool committed = db_->transaction([&] {
        SqliteStatement review =
            db_->prepare("DELETE FROM dictation_reviews WHERE dictation_id = ?;");
        review.bindInt64(1, item.id);
        if (!review.run()) return false;
        SqliteStatement row =
            db_->prepare("UPDATE dictations SET deleted = 1, sync_updated_at = ? WHERE id = ?;");
        row.bindDate(1, now).bindInt64(2, item.id);
        return row.run();
    });
    // Only a committed deletion is a change to carry; a rolled-back one changed nothing.
    if (committed) markChanged(item.id);
}

void CorpusStore::deleteOlderThan(int days) {
    // With zero days the cutoff would be now, and with fewer it would lie in the future, so
    // practically the whole history would match.
    if (!db_ || days <= 0) return;
    const Date now = clock_();
    db_->transaction([&] {
        SqliteStatement s = db_->prepare(
            "SELECT id FROM dictations WHERE created_at < ? AND deleted = 0 ORDER BY id;");
        // For 30 days the cutoff lies 2,592,000 seconds back; a row created exactly then is kept,
        // as the comparison is strict. The product is computed in double because an int would
        // overflow from 24,856 days on.
        s.bindDate(1, now - double(days) * 86400.0);
        // The ids are collected before anything is written, so that the updates do not change rows
        // the SELECT is still walking through.
        QList<qint64> ids;
        while (s.step() == SqliteStatement::Step::row) ids.append(s.int64(0));
        return deleteEach(ids, now);
    });
}

// Empties the result of a row and marks it failed again. The text becomes an empty string because
// its column forbids NULL, while the other result columns go to NULL. The audio file and creation
// time are left alone, so the recording can still be found through the row.
bool CorpusStore::restoreFailed(qint64 id, const QString& engine) {
    if (!db_) return false;
    SqliteStatement s = db_->prepare(
        "UPDATE dictations SET text = '', engine = ?, telemetry_allowed = 0, status = 'failed', "
        "raw_text = NULL, normalized_text = NULL, processed_text = NULL, polish_state = NULL, "
        "output_mode = NULL, alias_summary = NULL, prompt_version = NULL, "
        "polish_metadata = NULL, clean_text = NULL, organize_text = NULL, answer_text = NULL, "
        "insert_method = NULL WHERE id = ?;");
    s.bindText(1, engine).bindInt64(2, id);
    return s.run() && db_->changes() == 1;
}

bool CorpusStore::updateStageMilliseconds(qint64 id, StageTiming::Stage stage,
                                          qint64 milliseconds) {
    if (!db_) return false;
    // SQL cannot bind a column name as a parameter, so it is joined into the text; stageColumn()
    // limits it to five fixed names. The values are still bound.
    const QByteArray sql =
        QByteArray("UPDATE dictations SET ") + stageColumn(stage) + " = ? WHERE id = ?;";
    SqliteStatement s = db_->prepare(sql.constData());
    // A negative duration is stored as 0: -5 becomes 0 and 120 stays 120.
    s.bindInt64(1, std::max<qint64>(0, milliseconds)).bindInt64(2, id);
    return s.run() && db_->changes() == 1;
}

// Writes all five columns together, including the stages for which `timing` holds no value;
// updateStageMilliseconds() changes one and leaves the others as they are.
bool CorpusStore::updateStageTiming(qint64 id, const StageTiming& timing) {
    if (!db_) return false;
    SqliteStatement s = db_->prepare(
        "UPDATE dictations SET capture_ms = ?, stt_ms = ?, clean_ms = ?, organize_ms = ?, "
        "answer_ms = ? WHERE id = ?;");
    s.bindOptionalInt64(1, timing.captureMs)
        .bindOptionalInt64(2, timing.sttMs)
        .bindOptionalInt64(3, timing.cleanMs)
        .bindOptionalInt64(4, timing.organizeMs)
        .bindOptionalInt64(5, timing.answerMs)
        .bindInt64(6, id);
    return s.run() && db_->changes() == 1;
}

bool CorpusStore::updateModeText(qint64 id, OutputMode mode, const QString& text) {
    if (!db_) return false;
    const char* column = nullptr;
    switch (mode) {
        case OutputMode::raw:
            // Raw output has no column of its own here, so the call is refused before any SQL is
            // built.
            return false;
        case OutputMode::clean:
            column = "clean_text";
            break;
        case OutputMode::organize:
            column = "organize_text";
            break;
        case OutputMode::answer:
            column = "answer_text";
            break;
    }
    const QByteArray sql = QByteArray("UPDATE dictations SET ") + column + " = ? WHERE id = ?;";
    SqliteStatement s = db_->prepare(sql.constData());
    s.bindText(1, text).bindInt64(2, id);
    if (!s.run() || db_->changes() != 1) return false;
    // Comes only after the text is known to be stored, so a failed update leaves the change time
    // as it was.
    markChanged(id);
    return true;
}

// Stamps the row with the current time and gives it a cloud id if it has none. An existing id is
// kept, since a new one would make the same dictation look like a different row to
// synchronisation. The UUID is generated on each call and goes unused when the row already has
// one.
void CorpusStore::markChanged(qint64 id) {
    if (!db_) return;
    SqliteStatement s = db_->cached(
        "UPDATE dictations SET sync_updated_at = ?, cloud_id = CASE WHEN cloud_id IS NULL OR "
        "cloud_id = '' THEN ? ELSE cloud_id END WHERE id = ?;");
    s.bindDate(1, clock_()).bindText(2, newCloudId()).bindInt64(3, id);
    s.run();
}

// Flags the failed dictations as deleted and clears the file name in the remaining rows, which
// keep their text. Only the database changes here; the audio files themselves are not touched.
void CorpusStore::forgetAudioFiles() {
    if (!db_) return;
    // The change time carries its fraction like every other: a whole second could fall at or
    // below a push cursor taken earlier in that second, and the deletions would never be sent.
    const Date now = clock_();
    // One transaction: a clear that is cut short leaves every row as it was.
    db_->transaction([&] {
        QList<qint64> ids;
        {
            // The inner block ends this statement's life before the writes below begin.
            SqliteStatement s = db_->prepare(
                "SELECT id FROM dictations WHERE status = 'failed' AND deleted = 0 ORDER BY id;");
            while (s.step() == SqliteStatement::Step::row) ids.append(s.int64(0));
        }
        // If deleting the rows fails, the && skips the UPDATE and the lambda answers false. The
        // UPDATE has no WHERE clause, so rows already flagged as deleted lose their file name as
        // well.
        return deleteEach(ids, now) && db_->exec("UPDATE dictations SET audio_file = NULL;");
    });
}

}  // namespace orvel
