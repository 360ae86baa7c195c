// What the history synchronisation reads from and writes to the dictation history.
#include "CorpusStore.h"
#include "SqliteDatabase.h"

namespace orvel {
namespace {

// historyRecord reads these columns by index 0 to 17, and changedRecords appends the id as column
// 18. Adding, removing or moving a column means adjusting both.
constexpr const char* kRecordColumns =
    "cloud_id, created_at, sync_updated_at, deleted, status, engine, text, raw_text, "
    "normalized_text, processed_text, polish_state, output_mode, alias_summary, prompt_version, "
    "clean_text, organize_text, answer_text, insert_method";

// The version whose stores hold no group of rows sharing one change time.
constexpr int kSpreadChangeTimesVersion = 1;

}  // namespace

// The version lives in SQLite's user_version, which is 0 in a database that never set it. Such a
// store goes through the spreading once; later openings stop at the version check.
void CorpusStore::upgradeSchema() {
    int version = 0;
    {
        // The block ends the read statement before the spreading starts to write.
        SqliteStatement s = db_->prepare("PRAGMA user_version;");
        if (s.step() == SqliteStatement::Step::row) version = int(s.int64(0));
    }
    if (version >= kSpreadChangeTimesVersion) return;
    spreadSharedChangeTimes();
}

// Rows sharing a change time move apart in id order: ids 3, 5 and 9 at 100.0 become 100.0,
// 100.000001 and 100.000002. Rows at 0 are left out, since 0 stands for no change time yet and
// backfillCloudIds looks for it.
void CorpusStore::spreadSharedChangeTimes() {
    db_->transaction([&] {
        SqliteStatement s = db_->prepare(
            "SELECT id, sync_updated_at FROM dictations WHERE sync_updated_at IN (SELECT "
            "sync_updated_at FROM dictations WHERE sync_updated_at > 0 GROUP BY sync_updated_at "
            "HAVING COUNT(*) > 1) ORDER BY sync_updated_at, id;");
        // The rows are collected before the first update, so the writes cannot alter the selection
        // while it is still being read.
        QList<std::pair<qint64, double>> rows;
        while (s.step() == SqliteStatement::Step::row) rows.append({s.int64(0), s.real(1)});
        int k = 0;
        for (qsizetype i = 0; i < rows.size(); ++i) {
            // The sorting puts equal times side by side, so comparing with the previous row is
            // enough. Times 5, 5, 7 give k = 0, 1, 0. The comparison uses the times as read, not
            // the ones already moved.
            k = i > 0 && rows[i].second == rows[i - 1].second ? k + 1 : 0;
            SqliteStatement update =
                db_->cached("UPDATE dictations SET sync_updated_at = ? WHERE id = ?;");
            update.bindDouble(1, rows[i].second + k * kChangeTimeStep).bindInt64(2, rows[i].first);
            if (!update.run()) return false;
        }
        const QByteArray version =
            "PRAGMA user_version = " + QByteArray::number(kSpreadChangeTimesVersion) + ";";
        return db_->exec(version.constData());
    });
}

// For ids 4 and 7 at time 200 the change times become 200 and 200.000001. The function opens no
// transaction of its own, so after a false the earlier rows are already updated unless the
// caller's transaction undoes them.
bool CorpusStore::deleteEach(const QList<qint64>& ids, Date time) {
    for (qsizetype k = 0; k < ids.size(); ++k) {
        SqliteStatement s =
            db_->cached("UPDATE dictations SET deleted = 1, sync_updated_at = ? WHERE id = ?;");
        s.bindDouble(1, time.secondsSince1970 + double(k) * kChangeTimeStep).bindInt64(2, ids[k]);
        if (!s.run()) return false;
    }
    return true;
}

// Can be called repeatedly, since it touches only rows whose cloud id is NULL or empty. A failed
// update is passed over; that row still lacks an id and is found by the next call.
void CorpusStore::backfillCloudIds() {
    if (!db_) return;
    QList<std::pair<qint64, double>> missing;
    {
        SqliteStatement s = db_->prepare(
            "SELECT id, created_at FROM dictations WHERE cloud_id IS NULL OR cloud_id = '';");
        while (s.step() == SqliteStatement::Step::row) missing.append({s.int64(0), s.real(1)});
    }
    for (const auto& [id, createdAt] : missing) {
        // Rows from before synchronisation enter it with their creation time as change time.
        const double fallback = createdAt > 0 ? createdAt : clock_().secondsSince1970;
        // Only a change time of 0 is replaced. A row that was already stamped keeps its time, so
        // receiving an id does not make it look newer than it is.
        SqliteStatement s = db_->prepare(
            "UPDATE dictations SET cloud_id = ?, sync_updated_at = CASE WHEN sync_updated_at = "
            "0 THEN ? ELSE sync_updated_at END WHERE id = ?;");
        s.bindText(1, newCloudId()).bindDouble(2, fallback).bindInt64(3, id);
        s.run();
    }
}

// The ids are filled in first because the selection skips rows without one. A row leaves this
// queue when its state becomes 1 or -1, which lets the next rows move into the batch of 8.
QList<CorpusStore::AudioUpload> CorpusStore::pendingAudioUploads() {
    if (!db_) return {};
    backfillCloudIds();
    SqliteStatement s = db_->prepare(
        "SELECT cloud_id, audio_file FROM dictations WHERE deleted = 0 AND audio_uploaded = 0 "
        "AND audio_file IS NOT NULL AND audio_file != '' AND cloud_id IS NOT NULL AND "
        "cloud_id != '' ORDER BY id LIMIT 8;");
    QList<AudioUpload> uploads;
    while (s.step() == SqliteStatement::Step::row) {
        AudioUpload upload{s.text(0), s.text(1)};
        if (!upload.cloudId.isEmpty() && !upload.file.isEmpty()) uploads.append(upload);
    }
    return uploads;
}

// The indexes follow kRecordColumns. A NULL status counts as "ok", and columns that may be NULL
// stay optional, so an absent text remains distinct from an empty one.
HistorySyncRecord CorpusStore::historyRecord(const SqliteStatement& s) {
    HistorySyncRecord r;
    r.cloudId = s.text(0);
    r.createdAt = s.real(1);
    r.updatedAt = s.real(2);
    r.deleted = s.int64(3) == 1;
    r.status = s.optionalText(4).value_or(QStringLiteral("ok"));
    r.engine = s.text(5);
    r.text = s.text(6);
    r.rawText = s.optionalText(7);
    r.normalizedText = s.optionalText(8);
    r.processedText = s.optionalText(9);
    r.polishState = s.optionalText(10);
    r.outputMode = s.optionalText(11);
    r.aliasSummary = s.optionalText(12);
    r.promptVersion = s.optionalText(13);
    r.cleanText = s.optionalText(14);
    r.organizeText = s.optionalText(15);
    r.answerText = s.optionalText(16);
    r.insertMethod = s.optionalText(17);
    // The selected columns say nothing about audio, so this is false even for a row that names a
    // file.
    r.hasAudio = false;
    return r;
}

// The pair of time and id lets a reader stop inside a group of equal times. With rows (10, id 1),
// (10, id 2) and (11, id 3), the cursor (10, 1) gives ids 2 and 3, while the cursor 10 without an
// id gives only id 3. Deleted rows are included, so that deletions reach the account as well.
QList<CorpusStore::Change> CorpusStore::changedRecords(double afterUpdatedAt,
                                                       std::optional<qint64> afterId,
                                                       int limit) const {
    if (!db_) return {};
    const QByteArray sql = QByteArray("SELECT ") + kRecordColumns +
                           ", id FROM dictations WHERE cloud_id IS NOT NULL AND cloud_id != '' AND "
                           "(sync_updated_at > ? OR (sync_updated_at = ? AND id > ?)) "
                           "ORDER BY sync_updated_at ASC, id ASC LIMIT ?;";
    // A negative limit is bound as 0 further down, because SQLite would take it as no limit and
    // return the whole history.
    SqliteStatement s = db_->prepare(sql.constData());
    // Without an id no row of the cursor's own time qualifies.
    s.bindDouble(1, afterUpdatedAt)
        .bindDouble(2, afterUpdatedAt)
        .bindInt64(3, afterId.value_or(std::numeric_limits<qint64>::max()))
        .bindInt32(4, limit < 0 ? 0 : limit);
    QList<Change> changes;
    while (s.step() == SqliteStatement::Step::row) changes.append({historyRecord(s), s.int64(18)});
    return changes;
}

// The later change wins as a whole row; fields are not merged. With a local time of 20, a record
// of 19 is dropped and one of 20 or 21 is written. The row takes the record's time rather than the
// local clock, so applying a record does not count as a new local change.
void CorpusStore::applyRemoteHistory(const HistorySyncRecord& r) {
    if (!db_) return;
    {
        SqliteStatement s =
            db_->prepare("SELECT sync_updated_at FROM dictations WHERE cloud_id = ?;");
        s.bindText(1, r.cloudId);
        // The local change is newer: it stays. On equal times the record wins.
        if (s.step() == SqliteStatement::Step::row && s.real(0) > r.updatedAt) return;
    }
    // The conflict clause needs a unique index on cloud_id. An existing row keeps its creation
    // time, telemetry flag, audio file and upload state, as the update list does not name them. A
    // record of a deleted dictation unknown here is inserted as a deleted row.
    SqliteStatement s = db_->prepare(
        "INSERT INTO dictations (text, created_at, engine, telemetry_allowed, status, raw_text, "
        "normalized_text, processed_text, polish_state, output_mode, alias_summary, "
        "prompt_version, clean_text, organize_text, answer_text, insert_method, cloud_id, "
        "sync_updated_at, deleted) VALUES (?, ?, ?, 0, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
        "?) ON CONFLICT(cloud_id) DO UPDATE SET text = excluded.text, status = excluded.status, "
        "engine = excluded.engine, raw_text = excluded.raw_text, normalized_text = "
        "excluded.normalized_text, processed_text = excluded.processed_text, polish_state = "
        "excluded.polish_state, output_mode = excluded.output_mode, alias_summary = "
        "excluded.alias_summary, prompt_version = excluded.prompt_version, clean_text = "
        "excluded.clean_text, organize_text = excluded.organize_text, answer_text = "
        "excluded.answer_text, insert_method = excluded.insert_method, sync_updated_at = "
        "excluded.sync_updated_at, deleted = excluded.deleted;");
    // The statement names 19 columns but has 18 placeholders, because telemetry_allowed is a
    // literal 0. From the status on, a parameter's number is therefore one less than its column's
    // position: status is the fifth column and parameter 4.
    s.bindText(1, r.text)
        .bindDouble(2, r.createdAt)
        .bindText(3, r.engine)
        .bindText(4, r.status)
        .bindText(5, r.rawText)
        .bindText(6, r.normalizedText)
        .bindText(7, r.processedText)
        .bindText(8, r.polishState)
        .bindText(9, r.outputMode)
        .bindText(10, r.aliasSummary)
        .bindText(11, r.promptVersion)
        .bindText(12, r.cleanText)
        .bindText(13, r.organizeText)
        .bindText(14, r.answerText)
        .bindText(15, r.insertMethod)
        .bindText(16, r.cloudId)
        .bindDouble(17, r.updatedAt)
        .bindInt32(18, r.deleted ? 1 : 0);
    s.run();  // a failure is retried by the next synchronisation
}

// Looks at deleted rows too. An empty answer does not tell an unknown cloud id from a row without
// audio.
std::optional<QString> CorpusStore::audioFileForCloudId(const QString& cloudId) const {
    if (!db_) return std::nullopt;
    SqliteStatement s = db_->prepare("SELECT audio_file FROM dictations WHERE cloud_id = ?;");
    s.bindText(1, cloudId);
    if (s.step() != SqliteStatement::Step::row) return std::nullopt;
    return s.optionalText(0);
}

void CorpusStore::markAudioUploaded(const QString& cloudId) {
    setAudioUploaded(cloudId, 1);
}

void CorpusStore::markAudioUnsendable(const QString& cloudId) {
    setAudioUploaded(cloudId, -1);
}

// Leaves the change time alone: the upload state is local bookkeeping, and a new time would send
// the whole record again. An unknown cloud id changes nothing.
void CorpusStore::setAudioUploaded(const QString& cloudId, int state) {
    if (!db_) return;
    SqliteStatement s =
        db_->prepare("UPDATE dictations SET audio_uploaded = ? WHERE cloud_id = ?;");
    s.bindInt32(1, state).bindText(2, cloudId);
    s.run();
}

// File and state are set in one statement. With the state still at 0, pendingAudioUploads would
// offer the downloaded file for upload again. An earlier -1 is overwritten as well.
void CorpusStore::setDownloadedAudio(const QString& cloudId, const QString& file) {
    if (!db_) return;
    SqliteStatement s = db_->prepare(
        "UPDATE dictations SET audio_file = ?, audio_uploaded = 1 WHERE cloud_id = ?;");
    s.bindText(1, file).bindText(2, cloudId);
    s.run();
}

}  // namespace orvel
