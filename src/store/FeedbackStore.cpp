/*
 * Keeps problem reports and user requests in two SQLite tables and tracks the delivery of their
 * rows. A row is stored without a submission time; later the caller passes on the outcome, and
 * markSubmitted() or markRequestSubmitted() stamps the time and the remote id, while
 * setReportError() or setRequestError() records just the failure text. Requests are addressed by
 * their own row id, reports by dictation id, for which the table holds at most one row. The times
 * written here come from clock_.
 */
#include "FeedbackStore.h"

#include "SqliteDatabase.h"

namespace orvel {
namespace {

// readReport() reads these by position, counting from 0: id is column 0 and evidence_json column
// 9. A new column goes at the end, or the indexes there must shift with it.
constexpr const char* kReportColumns =
    "id, dictation_id, text, engine, note, created_at, submitted_at, remote_id, last_error, "
    "evidence_json";

// A NULL has to stay absent, because FeedbackReport::isSubmitted() looks only at whether
// submittedAt holds a value.
std::optional<Date> optionalDate(const SqliteStatement& s, int column) {
    if (s.isNull(column)) return std::nullopt;
    return s.date(column);
}

FeedbackReport readReport(const SqliteStatement& s) {
    FeedbackReport r;
    r.id = s.int64(0);
    r.dictationId = s.int64(1);
    r.text = s.text(2);
    r.engine = s.text(3);
    r.note = s.text(4);
    r.createdAt = s.date(5);
    r.submittedAt = optionalDate(s, 6);
    r.remoteId = s.optionalText(7);
    r.lastError = s.optionalText(8);
    // Damaged evidence is no evidence; the report itself still counts.
    if (const auto json = s.optionalText(9)) r.evidence = ReportEvidence::decode(json->toUtf8());
    return r;
}

}  // namespace

FeedbackStore::FeedbackStore(const QString& folder, Clock clock)
    : clock_(std::move(clock)), db_(SqliteDatabase::open(folder + QLatin1Char('/') + fileName())) {
    if (!db_) return;
    db_->exec(
        "CREATE TABLE IF NOT EXISTS reports (id INTEGER PRIMARY KEY AUTOINCREMENT, "
        "dictation_id INTEGER NOT NULL UNIQUE, text TEXT NOT NULL, engine TEXT NOT NULL, "
        "note TEXT NOT NULL, created_at REAL NOT NULL, submitted_at REAL, remote_id TEXT, "
        "last_error TEXT);");
    // The CREATE above has neither kind nor evidence_json, so a new table gets them from these two
    // statements just as an older one does. Once a column exists, SQLite refuses to add it again
    // and leaves the table unchanged. NOT NULL needs the default here, since rows already stored
    // must receive a value.
    db_->exec("ALTER TABLE reports ADD COLUMN kind TEXT NOT NULL DEFAULT 'recognition';");
    db_->exec("ALTER TABLE reports ADD COLUMN evidence_json TEXT;");
    db_->exec(
        "CREATE TABLE IF NOT EXISTS requests (id INTEGER PRIMARY KEY AUTOINCREMENT, "
        "text TEXT NOT NULL, created_at REAL NOT NULL, submitted_at REAL, remote_id TEXT, "
        "last_error TEXT);");
}

// Defined here because unique_ptr needs the complete SqliteDatabase type to delete it, and the
// header only forward-declares that class.
FeedbackStore::~FeedbackStore() = default;

qint64 FeedbackStore::addRequest(const QString& text) {
    if (!db_) return -1;
    SqliteStatement s = db_->prepare("INSERT INTO requests (text, created_at) VALUES (?, ?);");
    s.bindText(1, text).bindDate(2, clock_());
    if (!s.run()) return -1;
    // Has to be read before any other insert on this connection, which would replace the value.
    return db_->lastInsertRowId();
}

// SQLite takes a negative limit as no limit; 0 gives an empty list.
QList<UserRequest> FeedbackStore::allRequests(int limit) const {
    if (!db_) return {};
    SqliteStatement s = db_->prepare(
        "SELECT id, text, created_at, submitted_at, remote_id, last_error FROM requests "
        "ORDER BY id DESC LIMIT ?;");
    s.bindInt32(1, limit);
    QList<UserRequest> list;
    while (s.step() == SqliteStatement::Step::row) {
        list.append(UserRequest{s.int64(0), s.text(1), s.date(2), optionalDate(s, 3),
                                s.optionalText(4), s.optionalText(5)});
    }
    return list;
}

// Clearing last_error keeps the failure of an earlier attempt from lingering on a delivered
// request. An id without a row updates nothing.
void FeedbackStore::markRequestSubmitted(qint64 id, const QString& remoteId) {
    if (!db_) return;
    SqliteStatement s = db_->prepare(
        "UPDATE requests SET submitted_at = ?, remote_id = ?, last_error = NULL WHERE id = ?;");
    s.bindDate(1, clock_()).bindText(2, remoteId).bindInt64(3, id);
    s.run();
}

void FeedbackStore::setRequestError(qint64 id, const QString& error) {
    if (!db_) return;
    SqliteStatement s = db_->prepare("UPDATE requests SET last_error = ? WHERE id = ?;");
    s.bindText(1, error).bindInt64(2, id);
    s.run();
}

QList<FeedbackReport> FeedbackStore::all() const {
    if (!db_) return {};
    const QByteArray sql =
        QByteArray("SELECT ") + kReportColumns + " FROM reports ORDER BY id DESC;";
    SqliteStatement s = db_->prepare(sql.constData());
    QList<FeedbackReport> list;
    while (s.step() == SqliteStatement::Step::row) list.append(readReport(s));
    return list;
}

std::optional<FeedbackReport> FeedbackStore::report(qint64 dictationId) const {
    if (!db_) return std::nullopt;
    const QByteArray sql =
        QByteArray("SELECT ") + kReportColumns + " FROM reports WHERE dictation_id = ?;";
    SqliteStatement s = db_->prepare(sql.constData());
    s.bindInt64(1, dictationId);
    // dictation_id is UNIQUE, so one step finds the only possible row.
    if (s.step() != SqliteStatement::Step::row) return std::nullopt;
    return readReport(s);
}

// The UNIQUE dictation_id turns a second insert into an update of the existing row. That row keeps
// its id, so a rewritten report holds its place in all(), although created_at moves to the time of
// the rewrite. Resetting the three delivery columns stops the new content from passing as already
// submitted.
void FeedbackStore::upsertReport(qint64 dictationId, const QString& text, const QString& engine,
                                 const QString& note,
                                 const std::optional<ReportEvidence>& evidence) {
    if (!db_) return;
    SqliteStatement s = db_->prepare(
        "INSERT INTO reports (dictation_id, text, engine, note, created_at, submitted_at, "
        "remote_id, last_error, kind, evidence_json) VALUES (?, ?, ?, ?, ?, NULL, NULL, NULL, "
        "'pipeline_bug', ?) ON CONFLICT(dictation_id) DO UPDATE SET note = excluded.note, "
        "text = excluded.text, engine = excluded.engine, created_at = excluded.created_at, "
        "kind = excluded.kind, evidence_json = excluded.evidence_json, submitted_at = NULL, "
        "remote_id = NULL, last_error = NULL;");
    std::optional<QString> json;
    if (evidence) json = QString::fromUtf8(evidence->encode());
    // Bind positions count from 1 and cover only the question marks: the literal NULLs and the
    // kind take no number, so evidence_json is 6.
    s.bindInt64(1, dictationId)
        .bindText(2, text)
        .bindText(3, engine)
        .bindText(4, note)
        .bindDate(5, clock_())
        .bindText(6, json);
    s.run();
}

void FeedbackStore::markSubmitted(qint64 dictationId, const QString& remoteId) {
    if (!db_) return;
    SqliteStatement s = db_->prepare(
        "UPDATE reports SET submitted_at = ?, remote_id = ?, last_error = NULL WHERE "
        "dictation_id = ?;");
    s.bindDate(1, clock_()).bindText(2, remoteId).bindInt64(3, dictationId);
    s.run();
}

void FeedbackStore::setReportError(qint64 dictationId, const QString& error) {
    if (!db_) return;
    SqliteStatement s = db_->prepare("UPDATE reports SET last_error = ? WHERE dictation_id = ?;");
    s.bindText(1, error).bindInt64(2, dictationId);
    s.run();
}

}  // namespace orvel
