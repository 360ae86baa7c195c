#include "SqliteStore.h"

#include "StoreError.h"

namespace orvel::server {

namespace {

// Written to the file's user_version. SQLite reports 0 for a new database, so 0 means that no
// tables exist yet and real versions start at 1.
constexpr int kSchemaVersion = 1;

// Runs only on a file at version 0, so an edit here does not reach databases that already have
// tables. The UNIQUE on fingerprint is what the upsert's ON CONFLICT(fingerprint) relies on;
// without it that statement would not prepare.
constexpr const char* kSchema = R"sql(
CREATE TABLE installs (
  install_id TEXT PRIMARY KEY,
  created_at REAL NOT NULL
);
CREATE TABLE install_credentials (
  credential_sha256 TEXT PRIMARY KEY,
  install_id TEXT NOT NULL REFERENCES installs(install_id),
  created_at REAL NOT NULL
);
CREATE TABLE reports (
  id TEXT PRIMARY KEY,
  fingerprint TEXT NOT NULL UNIQUE,
  received_at REAL NOT NULL,
  updated_at REAL NOT NULL,
  app TEXT NOT NULL,
  version TEXT NOT NULL,
  engine TEXT NOT NULL,
  kind TEXT NOT NULL,
  text TEXT NOT NULL,
  note TEXT NOT NULL,
  evidence TEXT,
  created_at TEXT NOT NULL,
  local_id INTEGER NOT NULL
);
CREATE TABLE results (
  id INTEGER PRIMARY KEY,
  received_at REAL NOT NULL,
  install_id TEXT NOT NULL,
  app_version TEXT NOT NULL,
  result TEXT NOT NULL,
  audio_ms INTEGER,
  finish_to_insert_ms INTEGER,
  output_chars INTEGER,
  route TEXT,
  outcome TEXT,
  source_chars INTEGER,
  final_chars INTEGER,
  edit_distance INTEGER,
  corrected_terms INTEGER
);
)sql";

// Leaves a reused statement ready for the next call, also when a step throws.
class ResetOnExit {
  public:
    explicit ResetOnExit(SqliteStatement& statement) : statement_(statement) {}
    // Runs during unwinding too, where an exception escaping from reset() would terminate the
    // process.
    ~ResetOnExit() { statement_.reset(); }
    ResetOnExit(const ResetOnExit&) = delete;
    ResetOnExit& operator=(const ResetOnExit&) = delete;

  private:
    SqliteStatement& statement_;
};

}  // namespace

// A constructor that throws does not run the destructor, so both failure paths below close the
// connection themselves.
SqliteStore::SqliteStore(const std::filesystem::path& file) {
    // NOMUTEX turns off SQLite's own lock on the connection, which is why later use of db_ has to
    // happen under mutex_.
    const int rc =
        sqlite3_open_v2(file.c_str(), &db_,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        const std::string reason = sqlite3_errstr(rc);
        // SQLite usually hands back a handle even when opening fails, and it still has to be
        // closed; closing a null handle does nothing.
        sqlite3_close(db_);
        db_ = nullptr;
        throw StoreError("cannot open " + file.string() + ": " + reason);
    }
    try {
        // Waits up to 5000 ms for a lock held by another connection. Set first, so that it also
        // covers the switch to WAL and the migration.
        sqlite3_busy_timeout(db_, 5000);
        {
            SqliteStatement journal(db_, "PRAGMA journal_mode=WAL");
            if (!journal.step() || journal.columnText(0) != "wal") {
                throw StoreError("the database cannot use WAL mode");
            }
        }
        execute("PRAGMA synchronous=NORMAL");
        execute("PRAGMA foreign_keys=ON");
        migrate();
        // A known install keeps its row and first created_at, which lets a further credential be
        // added to it.
        insertInstall_ = std::make_unique<SqliteStatement>(
            db_,
            "INSERT INTO installs(install_id, created_at) VALUES(?1, ?2) "
            "ON CONFLICT(install_id) DO NOTHING");
        // Without a conflict clause a repeated hash fails on the primary key instead of moving the
        // credential to another install.
        insertCredential_ = std::make_unique<SqliteStatement>(
            db_,
            "INSERT INTO install_credentials(credential_sha256, install_id, created_at) "
            "VALUES(?1, ?2, ?3)");
        findCredential_ = std::make_unique<SqliteStatement>(
            db_, "SELECT install_id FROM install_credentials WHERE credential_sha256 = ?1");
        // ?3 fills both times on the first insert; a repeat moves only updated_at. RETURNING gives
        // the id of the stored row: a report saved as "a" and sent again with newId "b" still
        // yields "a".
        upsertReport_ = std::make_unique<SqliteStatement>(
            db_,
            "INSERT INTO reports(id, fingerprint, received_at, updated_at, app, version, engine, "
            "kind, text, note, evidence, created_at, local_id) "
            "VALUES(?1, ?2, ?3, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12) "
            "ON CONFLICT(fingerprint) DO UPDATE SET updated_at = excluded.updated_at, "
            "version = excluded.version, note = excluded.note, evidence = excluded.evidence "
            "RETURNING id");
        insertResult_ = std::make_unique<SqliteStatement>(
            db_,
            "INSERT INTO results(received_at, install_id, app_version, result, audio_ms, "
            "finish_to_insert_ms, output_chars, route, outcome, source_chars, final_chars, "
            "edit_distance, corrected_terms) "
            "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13)");
    } catch (...) {
        // sqlite3_close refuses to close while a prepared statement remains, so the statements go
        // first.
        insertInstall_.reset();
        insertCredential_.reset();
        findCredential_.reset();
        upsertReport_.reset();
        insertResult_.reset();
        sqlite3_close(db_);
        db_ = nullptr;
        throw;
    }
}

SqliteStore::~SqliteStore() {
    // Members are destroyed only after this body has run, which would be too late for
    // sqlite3_close below.
    insertInstall_.reset();
    insertCredential_.reset();
    findCredential_.reset();
    upsertReport_.reset();
    insertResult_.reset();
    sqlite3_close(db_);
}

void SqliteStore::execute(const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        // Copied before sqlite3_free releases the message.
        const std::string reason = error != nullptr ? error : "unknown error";
        sqlite3_free(error);
        throw StoreError(std::string("sqlite exec: ") + reason);
    }
}

// Version 1 returns at once, 0 creates the tables, and any other value throws without touching the
// file.
void SqliteStore::migrate() {
    std::int64_t current = 0;
    {
        SqliteStatement version(db_, "PRAGMA user_version");
        version.step();
        current = version.columnInt64(0);
    }
    if (current == kSchemaVersion) return;
    if (current != 0) {
        throw StoreError("the database has schema version " + std::to_string(current) +
                         ", newer than this server knows");
    }
    execute("BEGIN IMMEDIATE");
    try {
        execute(kSchema);
        execute(("PRAGMA user_version=" + std::to_string(kSchemaVersion)).c_str());
        execute("COMMIT");
    } catch (...) {
        // Called directly, not through execute(), so that a failing rollback cannot replace the
        // exception being rethrown.
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

void SqliteStore::addInstallCredential(std::string_view installId, std::string_view credentialHash,
                                       double now) {
    const std::lock_guard lock(mutex_);
    // IMMEDIATE takes the write lock at the start, so a wait for another writer happens here and
    // not between the two inserts.
    execute("BEGIN IMMEDIATE");
    try {
        {
            // The install goes first because the credential's foreign key refers to it. The inner
            // scopes reset both statements before COMMIT.
            const ResetOnExit reset(*insertInstall_);
            insertInstall_->bind(1, installId).bind(2, now).step();
        }
        {
            const ResetOnExit reset(*insertCredential_);
            insertCredential_->bind(1, credentialHash).bind(2, installId).bind(3, now).step();
        }
        execute("COMMIT");
    } catch (...) {
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

std::optional<std::string> SqliteStore::installForCredential(std::string_view credentialHash) {
    const std::lock_guard lock(mutex_);
    // Declared after the lock, so it is destroyed first and the reset still happens under mutex_.
    const ResetOnExit reset(*findCredential_);
    findCredential_->bind(1, credentialHash);
    if (!findCredential_->step()) return std::nullopt;
    // The returned string is built before the guard resets the statement and its row is gone.
    return findCredential_->columnText(0);
}

std::string SqliteStore::saveReport(const ReportRecord& report, std::string_view fingerprint,
                                    std::string_view newId, double now) {
    const std::lock_guard lock(mutex_);
    const ResetOnExit reset(*upsertReport_);
    // newId is stored only when the fingerprint is new; otherwise the existing row keeps its own
    // id.
    upsertReport_->bind(1, newId)
        .bind(2, fingerprint)
        .bind(3, now)
        .bind(4, std::string_view(report.app))
        .bind(5, std::string_view(report.version))
        .bind(6, std::string_view(report.engine))
        .bind(7, std::string_view(report.kind))
        .bind(8, std::string_view(report.text))
        .bind(9, std::string_view(report.note))
        .bind(10, report.evidenceJson)
        .bind(11, std::string_view(report.createdAt))
        .bind(12, report.localId);
    if (!upsertReport_->step()) throw StoreError("sqlite upsert returned no report id");
    std::string id = upsertReport_->columnText(0);
    // RETURNING rows are only final once the statement has run to its end.
    while (upsertReport_->step()) {
    }
    return id;
}

void SqliteStore::addResult(const ResultRecord& result, double now) {
    const std::lock_guard lock(mutex_);
    const ResetOnExit reset(*insertResult_);
    // The numbers follow the column list of insertResult_; a new column has to be added in both
    // places.
    insertResult_->bind(1, now)
        .bind(2, std::string_view(result.installId))
        .bind(3, std::string_view(result.appVersion))
        .bind(4, std::string_view(result.result))
        .bind(5, result.audioMs)
        .bind(6, result.finishToInsertMs)
        .bind(7, result.outputChars)
        .bind(8, result.route)
        .bind(9, result.outcome)
        .bind(10, result.sourceChars)
        .bind(11, result.finalChars)
        .bind(12, result.editDistance)
        .bind(13, result.correctedTerms);
    // One step completes an insert that returns no rows. Nothing is deduplicated: each call adds a
    // row.
    insertResult_->step();
}

}  // namespace orvel::server
