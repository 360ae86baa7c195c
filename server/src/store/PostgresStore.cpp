/*
 * Shares a bounded set of PostgreSQL connections among threads and brings the schema up to date
 * before the first one is handed out. A request enters through withSession or withConnection,
 * which borrows a session with acquire, runs the work and gives it back with release. open_ counts
 * idle and borrowed sessions as well as those still being connected, and mutex_ guards it together
 * with the idle list and the outage state. Connecting and logging happen outside that mutex.
 */
#include "PostgresStore.h"

#include <chrono>

#include "AccountQueries.h"
#include "Log.h"
#include "LoginQueries.h"

namespace orvel::server {

namespace {

// Raise this together with a new step in migrate; a database that records a higher number is
// refused.
constexpr int kPostgresSchemaVersion = 4;

// Taken by every process that opens the database, so that only one creates the tables.
constexpr const char* kSchemaLock = "SELECT pg_advisory_xact_lock(7306146587243001)";

// The tables of version 1. A new database gets these and then every later upgrade, so a change
// made here alone would never reach an existing one. The single report_usage row inserted below is
// the running total that saveReport reads and updates.
constexpr const char* kPostgresSchema = R"sql(
CREATE TABLE installs (
  install_id TEXT PRIMARY KEY,
  created_at DOUBLE PRECISION NOT NULL
);
CREATE TABLE install_credentials (
  credential_sha256 TEXT PRIMARY KEY,
  install_id TEXT NOT NULL REFERENCES installs(install_id),
  created_at DOUBLE PRECISION NOT NULL
);
CREATE TABLE reports (
  id TEXT PRIMARY KEY,
  fingerprint TEXT NOT NULL UNIQUE,
  received_at DOUBLE PRECISION NOT NULL,
  updated_at DOUBLE PRECISION NOT NULL,
  app TEXT NOT NULL,
  version TEXT NOT NULL,
  engine TEXT NOT NULL,
  kind TEXT NOT NULL,
  text TEXT NOT NULL,
  note TEXT NOT NULL,
  evidence TEXT,
  created_at TEXT NOT NULL,
  local_id BIGINT NOT NULL,
  size_bytes BIGINT NOT NULL
);
CREATE TABLE report_usage (
  id INTEGER PRIMARY KEY CHECK (id = 1),
  total_bytes BIGINT NOT NULL
);
INSERT INTO report_usage(id, total_bytes) VALUES (1, 0);
CREATE TABLE results (
  id BIGSERIAL PRIMARY KEY,
  received_at DOUBLE PRECISION NOT NULL,
  install_id TEXT NOT NULL,
  app_version TEXT NOT NULL,
  result TEXT NOT NULL,
  audio_ms BIGINT,
  finish_to_insert_ms BIGINT,
  output_chars BIGINT,
  route TEXT,
  outcome TEXT,
  source_chars BIGINT,
  final_chars BIGINT,
  edit_distance BIGINT,
  corrected_terms BIGINT
);
)sql";

// Version 3: the bytes of history audio, in chunks (PostgresAudioStore). Stored without
// compression: PCM hardly compresses, and compressing costs every write.
constexpr const char* kUpgradeTo3 = R"sql(
CREATE TABLE history_audio_chunks (
  account_id TEXT NOT NULL REFERENCES accounts(account_id),
  cloud_id TEXT NOT NULL,
  seq INTEGER NOT NULL,
  data BYTEA NOT NULL,
  PRIMARY KEY (account_id, cloud_id, seq)
);
ALTER TABLE history_audio_chunks ALTER COLUMN data SET STORAGE EXTERNAL;
)sql";

// Everything runs in one transaction, and PostgreSQL creates tables transactionally, so a step
// that fails leaves no half-built schema. The lock comes first: a second process waits there, then
// reads the version the first one wrote and has nothing left to do.
tl::expected<void, Failure> migrate(PostgresSession& db) {
    return inSqlTransaction(db, [&]() -> tl::expected<void, Failure> {
        if (auto locked = db.exec(kSchemaLock); !locked) return locked;
        if (auto made =
                db.exec("CREATE TABLE IF NOT EXISTS orvel_schema (version INTEGER NOT NULL)");
            !made) {
            return made;
        }
        auto version = db.query("SELECT MAX(version) FROM orvel_schema", {});
        if (!version) return tl::make_unexpected(version.error());
        // MAX over an empty table still yields one row, holding NULL, so a new database goes
        // through sqlInt here rather than the literal 0.
        const std::int64_t current = version->empty() ? 0 : sqlInt(version->front()[0]);
        if (current == kPostgresSchemaVersion) return {};
        if (current > kPostgresSchemaVersion) {
            return tl::make_unexpected(Failure::error("the database has schema version " +
                                                      std::to_string(current) +
                                                      ", newer than this server knows"));
        }
        // The steps add up: version 2 runs the last two, a new database all of them. Their order
        // matters, since kUpgradeTo3 refers to accounts, which has to exist by then.
        if (current < 1) {
            if (auto created = db.exec(kPostgresSchema); !created) return created;
            if (auto created = db.exec(AccountQueries::kTables); !created) return created;
        }
        if (current < 2) {
            // Version 2: session use, account usage, shared rate windows.
            if (auto upgraded = db.exec(AccountQueries::kUpgrade1); !upgraded) return upgraded;
        }
        if (current < 3) {
            if (auto upgraded = db.exec(kUpgradeTo3); !upgraded) return upgraded;
        }
        if (current < 4) {
            // Version 4: wrong sign-in codes counted in sliding rate windows.
            if (auto upgraded = db.exec(LoginQueries::kSlidingGuessesUpgrade); !upgraded) {
                return upgraded;
            }
        }
        // Adds a row instead of changing one, so a database brought from 2 to 4 holds both
        // numbers; that is why the version is read with MAX.
        return db
            .query("INSERT INTO orvel_schema(version) VALUES (?1)",
                   {SqlValue(std::int64_t(kPostgresSchemaVersion))})
            .map([](const std::vector<SqlRow>&) {});
    });
}

}  // namespace

tl::expected<std::unique_ptr<PostgresStore>, Failure> PostgresStore::open(std::string url,
                                                                          std::size_t connections) {
    auto first = PostgresSession::connect(url);
    if (!first) return tl::make_unexpected(std::move(first.error()));
    if (auto migrated = migrate(**first); !migrated) {
        return tl::make_unexpected(std::move(migrated.error()));
    }
    // The connection that ran the migration becomes the pool's first. A size of 0 is raised to 1,
    // as otherwise no slot would remain to replace that connection once release dropped it.
    return std::unique_ptr<PostgresStore>(new PostgresStore(
        std::move(url), std::max<std::size_t>(1, connections), std::move(*first)));
}

PostgresStore::PostgresStore(std::string url, std::size_t connections,
                             std::unique_ptr<PostgresSession> first)
    : url_(std::move(url)), maxConnections_(connections), open_(1) {
    idle_.push_back(std::move(first));
}

tl::expected<std::unique_ptr<PostgresSession>, Failure> PostgresStore::acquire() {
    std::unique_lock lock(mutex_);
    // The mutex is free during the wait, so other threads can release. Either an idle session or
    // an unused slot ends it.
    const bool got = available_.wait_for(lock, std::chrono::seconds(10), [this] {
        return !idle_.empty() || open_ < maxConnections_;
    });
    if (!got) return tl::make_unexpected(Failure::error("postgresql: no free connection"));
    // Takes the session returned last. stillOpen never waits for the network, so it may run under
    // the mutex.
    while (!idle_.empty()) {
        auto session = std::move(idle_.back());
        idle_.pop_back();
        if (session->stillOpen()) return session;
        // Closed while idle: dropped, and replaced below.
        --open_;
    }
    // Here a slot is free: either the wait found one or the loop above dropped a session. It is
    // claimed before unlocking, so that two threads cannot both take the last one, and connecting,
    // which can be slow, holds nobody up.
    ++open_;
    lock.unlock();
    auto session = PostgresSession::connect(url_);
    // noteConnect locks mutex_ itself, so it must be called with the mutex free.
    noteConnect(session);
    if (!session) {
        const std::lock_guard relock(mutex_);
        // Gives back the slot claimed above and wakes a waiter to try it; without this each failed
        // connect would shrink the pool for good.
        --open_;
        available_.notify_one();
        // Whatever libpq said, no connection means no database for this request.
        session.error().kind = Failure::Kind::Unavailable;
    }
    return session;
}

void PostgresStore::noteConnect(
    const tl::expected<std::unique_ptr<PostgresSession>, Failure>& outcome) {
    std::string line;
    {
        const std::lock_guard lock(mutex_);
        // Only a change of unreachable_ produces a line, so a hundred failed connects in a row log
        // one. The text is built under the mutex and written after it.
        if (!outcome && !unreachable_) {
            unreachable_ = true;
            unreachableSince_ = std::chrono::steady_clock::now();
            line =
                "postgresql: the database cannot be reached, requests that need it fail until "
                "it can (" +
                outcome.error().message + ")";
        } else if (outcome && unreachable_) {
            unreachable_ = false;
            const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                std::chrono::steady_clock::now() - unreachableSince_);
            line = "postgresql: the database can be reached again, after " +
                   std::to_string(seconds.count()) + " s";
        }
    }
    if (!line.empty()) logLine(line);
}

void PostgresStore::release(std::unique_ptr<PostgresSession> session) {
    bool lost = false;
    {
        const std::lock_guard lock(mutex_);
        // A lost connection is dropped; the next caller opens a new one.
        if (session->healthy()) {
            idle_.push_back(std::move(session));
        } else {
            // The session was not moved away, so it is closed when the function returns, after the
            // mutex is free.
            --open_;
            lost = !unreachable_;
        }
        // Useful in both cases: the waiter finds either an idle session or a free slot.
        available_.notify_one();
    }
    // At most one line per pooled connection: while the database cannot be reached, nothing.
    if (lost) logLine("postgresql: a connection was lost during a request");
}

tl::expected<void, Failure> PostgresStore::withSession(
    const std::function<void(SqlSession&)>& work) {
    return withConnection(work);
}

// Success means only that a connection was had; the work reports its own outcome through what it
// captures. It may be called twice, so it must not build on what a first run left behind.
tl::expected<void, Failure> PostgresStore::withConnection(
    const std::function<void(PostgresSession&)>& work) {
    auto session = acquire();
    if (!session) return tl::make_unexpected(std::move(session.error()));
    (*session)->resetSuccesses();
    work(**session);
    // If BEGIN already fails, the count is 0 and the work runs again; once BEGIN has succeeded it
    // is at least 1 and the failure stands. The second run is not repeated.
    if (!(*session)->healthy() && (*session)->successes() == 0) {
        // The connection was lost before the work changed anything (a server that ended it
        // without a word): the work runs once more on a new connection rather than fail.
        release(std::move(*session));
        // The release above has to come first: in a pool of one, acquire would otherwise wait for
        // the slot this thread still holds.
        session = acquire();
        if (!session) return tl::make_unexpected(std::move(session.error()));
        (*session)->resetSuccesses();
        work(**session);
    }
    release(std::move(*session));
    return {};
}

}  // namespace orvel::server
