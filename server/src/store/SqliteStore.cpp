#include "SqliteStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <vector>

#include <utility>

#include "AccountQueries.h"
#include "LoginQueries.h"

namespace orvel::server {

namespace {

constexpr int kSqliteSchemaVersion = 5;

// Version 1.
constexpr const char* kSqliteSchema = R"sql(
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

// Version 2: each report's size and the total of all of them, kept in step by saveReport, for
// the report quota.
constexpr const char* kUpgradeTo2 = R"sql(
ALTER TABLE reports ADD COLUMN size_bytes INTEGER NOT NULL DEFAULT 0;
UPDATE reports SET size_bytes = length(CAST(text AS BLOB)) + length(CAST(note AS BLOB)) +
  COALESCE(length(CAST(evidence AS BLOB)), 0);
CREATE TABLE report_usage (
  id INTEGER PRIMARY KEY CHECK (id = 1),
  total_bytes INTEGER NOT NULL
);
INSERT INTO report_usage(id, total_bytes) SELECT 1, COALESCE(SUM(size_bytes), 0) FROM reports;
)sql";

tl::unexpected<Failure> failed(std::string message) {
    return tl::make_unexpected(Failure::error(std::move(message)));
}

tl::expected<void, Failure> exec(sqlite3* db, const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        const std::string reason = error != nullptr ? error : "unknown error";
        sqlite3_free(error);
        return failed("sqlite exec: " + reason);
    }
    return {};
}

// Runs `body` in one IMMEDIATE transaction: committed when it succeeds, rolled back otherwise.
template <typename Body>
auto inTransaction(sqlite3* db, Body&& body) -> decltype(body()) {
    if (auto begun = exec(db, "BEGIN IMMEDIATE"); !begun) {
        return tl::make_unexpected(std::move(begun.error()));
    }
    auto result = body();
    if (result) {
        if (auto committed = exec(db, "COMMIT"); !committed) {
            sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
            return tl::make_unexpected(std::move(committed.error()));
        }
    } else {
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    return result;
}

tl::expected<std::int64_t, Failure> singleInteger(sqlite3* db, const char* sql) {
    auto statement = SqliteStatement::prepare(db, sql);
    if (!statement) return tl::make_unexpected(std::move(statement.error()));
    auto row = statement->step();
    if (!row) return tl::make_unexpected(std::move(row.error()));
    if (!*row) return failed(std::string("sqlite: no row from ") + sql);
    return statement->columnInt64(0);
}

tl::expected<void, Failure> migrate(sqlite3* db) {
    const auto current = singleInteger(db, "PRAGMA user_version");
    if (!current) return tl::make_unexpected(current.error());
    if (*current == kSqliteSchemaVersion) return {};
    if (*current > kSqliteSchemaVersion || *current < 0) {
        return failed("the database has schema version " + std::to_string(*current) +
                      ", newer than this server knows");
    }
    const std::int64_t from = *current;
    return inTransaction(db, [db, from]() -> tl::expected<void, Failure> {
        if (from < 1) {
            if (auto created = exec(db, kSqliteSchema); !created) return created;
        }
        if (from < 2) {
            if (auto upgraded = exec(db, kUpgradeTo2); !upgraded) return upgraded;
        }
        if (from < 3) {
            // Version 3: accounts, sign-in codes, sessions, installation bindings, history with
            // its audio, and the dictionary.
            if (auto upgraded = exec(db, AccountQueries::kTables); !upgraded) return upgraded;
        }
        if (from < 4) {
            // Version 4: session use, account usage, rate windows.
            if (auto upgraded = exec(db, AccountQueries::kUpgrade1); !upgraded) return upgraded;
        }
        if (from < 5) {
            // Version 5: wrong sign-in codes counted in sliding rate windows.
            if (auto upgraded = exec(db, LoginQueries::kSlidingGuessesUpgrade); !upgraded) {
                return upgraded;
            }
        }
        return exec(db, ("PRAGMA user_version=" + std::to_string(kSqliteSchemaVersion)).c_str());
    });
}

tl::expected<void, Failure> useWal(sqlite3* db) {
    auto journal = SqliteStatement::prepare(db, "PRAGMA journal_mode=WAL");
    if (!journal) return tl::make_unexpected(std::move(journal.error()));
    const auto row = journal->step();
    if (!row || !*row || journal->columnText(0) != "wal") {
        return failed("the database cannot use WAL mode");
    }
    return {};
}

// Accounts, sessions and history are the users' own: the database and its journal files are
// readable by the server's user only. SQLite gives the journal files the mode of the database,
// so the database is made 0600 before SQLite first opens it; files of an older server are
// narrowed.
tl::expected<void, Failure> keepPrivate(const std::filesystem::path& file) {
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return failed("cannot open " + file.string() + ": " + std::strerror(errno));
    ::close(fd);
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
        const std::string path = file.string() + suffix;
        if (::chmod(path.c_str(), 0600) != 0 && errno != ENOENT) {
            return failed("cannot restrict " + path + ": " + std::strerror(errno));
        }
    }
    return {};
}

// The shared SQL asks PostgreSQL, with set_config(name, value, is_local), to commit telemetry
// without waiting for the disk; in WAL mode with synchronous=NORMAL every SQLite commit already
// does, so here the call changes nothing and answers its value, as PostgreSQL's does.
tl::expected<void, Failure> answerSetConfig(sqlite3* db) {
    const auto answerValue = [](sqlite3_context* context, int, sqlite3_value** args) {
        sqlite3_result_value(context, args[1]);
    };
    if (sqlite3_create_function_v2(db, "set_config", 3, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                                   answerValue, nullptr, nullptr, nullptr) != SQLITE_OK) {
        return failed(std::string("sqlite set_config: ") + sqlite3_errmsg(db));
    }
    return {};
}

}  // namespace

tl::expected<std::unique_ptr<SqliteStore>, Failure> SqliteStore::open(
    const std::filesystem::path& file) {
    if (auto owned = keepPrivate(file); !owned) return tl::make_unexpected(owned.error());
    sqlite3* raw = nullptr;
    const int rc =
        sqlite3_open_v2(file.c_str(), &raw,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    SqliteHandle db(raw);
    if (rc != SQLITE_OK) return failed("cannot open " + file.string() + ": " + sqlite3_errstr(rc));
    sqlite3_busy_timeout(db.get(), 5000);
    if (auto wal = useWal(db.get()); !wal) return tl::make_unexpected(std::move(wal.error()));
    for (const char* pragma : {"PRAGMA synchronous=NORMAL", "PRAGMA foreign_keys=ON"}) {
        if (auto done = exec(db.get(), pragma); !done) {
            return tl::make_unexpected(std::move(done.error()));
        }
    }
    if (auto migrated = migrate(db.get()); !migrated) {
        return tl::make_unexpected(std::move(migrated.error()));
    }
    if (auto shared = answerSetConfig(db.get()); !shared) {
        return tl::make_unexpected(std::move(shared.error()));
    }
    return std::unique_ptr<SqliteStore>(new SqliteStore(std::move(db)));
}

tl::expected<void, Failure> SqliteStore::withSession(const std::function<void(SqlSession&)>& work) {
    {
        std::unique_lock lock(mutex_);
        const std::uint64_t ticket = nextTicket_++;
        turn_.wait(lock, [&] { return serving_ == ticket; });
    }
    work(session_);
    {
        const std::lock_guard lock(mutex_);
        ++serving_;
    }
    turn_.notify_all();
    return {};
}

}  // namespace orvel::server
