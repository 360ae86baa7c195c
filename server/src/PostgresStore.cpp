/*
 * Keeps installs, reports and results in PostgreSQL through a bounded pool of connections. open
 * connects once, brings the schema up to date on that connection and makes it the first of the
 * pool. Each operation hands a callback to withSession or withConnection, which borrow a session,
 * run the callback and give the session back. The callback writes its outcome to a variable of the
 * caller, so two results are checked: whether a connection was had, and what the SQL gave. mutex_
 * guards idle_ and open_, and available_ wakes threads waiting for either to change.
 */
#include "PostgresStore.h"

#include <chrono>

#include "AccountQueries.h"

namespace orvel::server {

namespace {

// A new upgrade step needs a higher number here as well as its block in migrate, because a
// database already at this version returns before the steps are reached.
constexpr int kSchemaVersion = 3;

// Taken by every process that opens the database, so that only one creates the tables.
constexpr const char* kSchemaLock = "SELECT pg_advisory_xact_lock(7306146587243001)";

// The tables of version 1, run only on a database below that version; with no IF NOT EXISTS, a
// second run would fail. The unique fingerprint is what the upsert in saveReport conflicts on. The
// CHECK keeps report_usage to one row, inserted here so that there is a row to lock.
constexpr const char* kSchema = R"sql(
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

// Brings a database of any known version up to kSchemaVersion. The steps and the new version row
// share one transaction, as PostgreSQL allows for table changes too, so the recorded version and
// the tables belong together.
tl::expected<void, Failure> migrate(PostgresSession& db) {
    return inSqlTransaction(db, [&]() -> tl::expected<void, Failure> {
        // Must come before the version is read: a second process waits here until the first one's
        // transaction ends, then finds the new version and has nothing to do. The lock goes with
        // the transaction, so there is no unlock.
        if (auto locked = db.exec(kSchemaLock); !locked) return locked;
        if (auto made =
                db.exec("CREATE TABLE IF NOT EXISTS orvel_schema (version INTEGER NOT NULL)");
            !made) {
            return made;
        }
        auto version = db.query("SELECT MAX(version) FROM orvel_schema", {});
        if (!version) return tl::make_unexpected(version.error());
        // MAX gives one row even for an empty table, holding NULL, so a new database depends on
        // sqlInt reading that as a number below 1.
        const std::int64_t current = version->empty() ? 0 : sqlInt(version->front()[0]);
        if (current == kSchemaVersion) return {};
        // An older server stops here and leaves the tables of a newer one as they are.
        if (current > kSchemaVersion) {
            return tl::make_unexpected(Failure::error("the database has schema version " +
                                                      std::to_string(current) +
                                                      ", newer than this server knows"));
        }
        // The steps build on each other and are not exclusive: a new database runs all three, one
        // at version 2 only the last. Their order matters, since kUpgradeTo3 refers to accounts,
        // which kSchema does not create.
        if (current < 1) {
            if (auto created = db.exec(kSchema); !created) return created;
            if (auto created = db.exec(AccountQueries::kTables); !created) return created;
        }
        if (current < 2) {
            // Version 2: session use, account usage, shared rate windows.
            if (auto upgraded = db.exec(AccountQueries::kUpgrade1); !upgraded) return upgraded;
        }
        if (current < 3) {
            if (auto upgraded = db.exec(kUpgradeTo3); !upgraded) return upgraded;
        }
        // Adds a row and keeps the older ones, which is why the version is read with MAX.
        return db
            .query("INSERT INTO orvel_schema(version) VALUES (?1)",
                   {SqlValue(std::int64_t(kSchemaVersion))})
            .map([](const std::vector<SqlRow>&) {});
    });
}

SqlValue text(std::string_view value) {
    return SqlValue(std::string(value));
}

// An absent value becomes a default SqlValue, which is distinct from an empty string or a zero.
SqlValue optional(const std::optional<std::string>& value) {
    return value ? SqlValue(*value) : SqlValue();
}

SqlValue optional(const std::optional<std::int64_t>& value) {
    return value ? SqlValue(*value) : SqlValue();
}

}  // namespace

// Connects and migrates before a store exists, so a bad url or a failed upgrade is reported here
// and not by the first request. A connection count of 0 is raised to 1, as a pool of none could
// never lend the session it starts with.
tl::expected<std::unique_ptr<PostgresStore>, Failure> PostgresStore::open(std::string url,
                                                                          std::size_t connections) {
    auto first = PostgresSession::connect(url);
    if (!first) return tl::make_unexpected(std::move(first.error()));
    if (auto migrated = migrate(**first); !migrated) {
        return tl::make_unexpected(std::move(migrated.error()));
    }
    return std::unique_ptr<PostgresStore>(new PostgresStore(
        std::move(url), std::max<std::size_t>(1, connections), std::move(*first)));
}

// open_ starts at 1 for the session that migrated. It counts the idle sessions, those lent out and
// those still connecting.
PostgresStore::PostgresStore(std::string url, std::size_t connections,
                             std::unique_ptr<PostgresSession> first)
    : url_(std::move(url)), maxConnections_(connections), open_(1) {
    idle_.push_back(std::move(first));
}

// Lends a session, waiting up to ten seconds for an idle one or for room to open another. Whoever
// gets one must give it back through release, or its place in the pool is lost.
tl::expected<std::unique_ptr<PostgresSession>, Failure> PostgresStore::acquire() {
    std::unique_lock lock(mutex_);
    const bool got = available_.wait_for(lock, std::chrono::seconds(10), [this] {
        return !idle_.empty() || open_ < maxConnections_;
    });
    if (!got) return tl::make_unexpected(Failure::error("postgresql: no free connection"));
    while (!idle_.empty()) {
        // Takes the session returned last.
        auto session = std::move(idle_.back());
        idle_.pop_back();
        if (session->stillOpen()) return session;
        // Closed while idle: dropped, and replaced below.
        --open_;
    }
    // Claims the place before connecting, so that other threads count it and the limit holds. With
    // a limit of 4 all open and one idle session found dead, open_ goes from 4 to 3 and back to 4
    // here.
    ++open_;
    // Connecting can take long, and holding the mutex would stop every other acquire and release
    // meanwhile.
    lock.unlock();
    auto session = PostgresSession::connect(url_);
    // Gives the claimed place back and wakes a waiter, which may now try to connect itself.
    // Without this, each failed attempt would shrink the pool for good.
    if (!session) {
        const std::lock_guard relock(mutex_);
        --open_;
        available_.notify_one();
    }
    return session;
}

void PostgresStore::release(std::unique_ptr<PostgresSession> session) {
    const std::lock_guard lock(mutex_);
    // A lost connection is dropped; the next caller opens a new one.
    if (session->healthy()) {
        idle_.push_back(std::move(session));
    } else {
        --open_;
    }
    // Either branch makes room for one waiter: an idle session to take, or a place for a new
    // connection.
    available_.notify_one();
}

// For work that needs no more than the SqlSession interface; the pooling and the second run are
// those of withConnection.
tl::expected<void, Failure> PostgresStore::withSession(
    const std::function<void(SqlSession&)>& work) {
    return withConnection(work);
}

// Runs work on a borrowed session. The returned failure means only that no session could be had;
// errors of the SQL itself are for work to keep. Since work may run twice, it must assign its
// outcome afresh each time and not add to what the first run left.
tl::expected<void, Failure> PostgresStore::withConnection(
    const std::function<void(PostgresSession&)>& work) {
    auto session = acquire();
    if (!session) return tl::make_unexpected(std::move(session.error()));
    (*session)->resetSuccesses();
    work(**session);
    // One statement that succeeded is enough to rule out a second run, which could apply its
    // effect twice.
    if (!(*session)->healthy() && (*session)->successes() == 0) {
        // The connection was lost before the work changed anything (a server that ended it
        // without a word): the work runs once more on a new connection rather than fail.
        release(std::move(*session));
        // The lost session is released before this call: in a pool of one it would still fill the
        // only place, and acquire would wait out its ten seconds.
        session = acquire();
        if (!session) return tl::make_unexpected(std::move(session.error()));
        (*session)->resetSuccesses();
        work(**session);
    }
    release(std::move(*session));
    return {};
}

tl::expected<void, Failure> PostgresStore::addInstallCredential(std::string_view installId,
                                                                std::string_view credentialHash,
                                                                double now) {
    tl::expected<void, Failure> result;
    auto used = withSession([&](SqlSession& db) {
        result = inSqlTransaction(db, [&]() -> tl::expected<void, Failure> {
            // The install row comes first because the credential row refers to it. For a known
            // install the conflict clause leaves the row and its first created_at alone, and the
            // credential is still added.
            auto install = db.query(
                "INSERT INTO installs(install_id, created_at) VALUES(?1, ?2) "
                "ON CONFLICT(install_id) DO NOTHING",
                {text(installId), now});
            if (!install) return tl::make_unexpected(install.error());
            return db
                .query(
                    "INSERT INTO install_credentials(credential_sha256, install_id, created_at) "
                    "VALUES(?1, ?2, ?3)",
                    {text(credentialHash), text(installId), now})
                .map([](const std::vector<SqlRow>&) {});
        });
    });
    // If no connection was had, result still holds its default, which reads as success, so used
    // has to be checked first.
    if (!used) return used;
    return result;
}

// Tells three cases apart: a Failure when the lookup did not work, nullopt when no install has
// this credential, and otherwise the install id. The hash is the primary key, so there is at most
// one row.
tl::expected<std::optional<std::string>, Failure> PostgresStore::installForCredential(
    std::string_view credentialHash) {
    tl::expected<std::optional<std::string>, Failure> result;
    auto used = withSession([&](SqlSession& db) {
        auto rows =
            db.query("SELECT install_id FROM install_credentials WHERE credential_sha256 = ?1",
                     {text(credentialHash)});
        if (!rows) {
            result = tl::make_unexpected(rows.error());
        } else {
            result = rows->empty() ? std::optional<std::string>()
                                   : std::optional<std::string>(sqlText(rows->front()[0]));
        }
    });
    if (!used) return tl::make_unexpected(used.error());
    return result;
}

// Stores a report, or updates the one with the same fingerprint, and returns the id it is stored
// under. The quota check, the upsert and the new total share one transaction, so that the total
// follows the sizes of the rows.
tl::expected<std::string, Failure> PostgresStore::saveReport(const ReportRecord& report,
                                                             std::string_view fingerprint,
                                                             std::string_view newId, double now,
                                                             std::uint64_t quotaBytes) {
    // Only the text, the note and the evidence count towards the quota; the short fields do not.
    const auto size = static_cast<std::int64_t>(report.text.size() + report.note.size() +
                                                report.evidenceJson.value_or("").size());
    tl::expected<std::string, Failure> result;
    auto used = withSession([&](SqlSession& db) {
        result = inSqlTransaction(db, [&]() -> tl::expected<std::string, Failure> {
            // The usage row is the quota's lock: one report at a time across processes.
            auto usage =
                db.query("SELECT total_bytes FROM report_usage WHERE id = 1 FOR UPDATE", {});
            if (!usage) return tl::make_unexpected(usage.error());
            const std::int64_t used = usage->empty() ? 0 : sqlInt(usage->front()[0]);
            auto found = db.query("SELECT size_bytes FROM reports WHERE fingerprint = ?1",
                                  {text(fingerprint)});
            if (!found) return tl::make_unexpected(found.error());
            // The size of the report being replaced, or 0 for a new one. It is read after the
            // usage row is locked, so another saveReport cannot change it before the total is
            // updated.
            const std::int64_t previous = found->empty() ? 0 : sqlInt(found->front()[0]);
            // With a quota of 1000, a total of 900 and a previous size of 100, a new size of 200
            // gives 1000 and passes, while 250 gives 1050 and is refused. A report that does not
            // grow passes even when the quota is already exceeded.
            if (size > previous && used - previous + size > static_cast<std::int64_t>(quotaBytes)) {
                return tl::make_unexpected(
                    Failure{Failure::Kind::QuotaExceeded, "the report quota is used up"});
            }
            // On a conflict the row keeps its id and received_at, so RETURNING gives the id from
            // the first time and newId goes unused. ?3 fills both times of a new row.
            auto upsert = db.query(
                "INSERT INTO reports(id, fingerprint, received_at, updated_at, app, version, "
                "engine, kind, text, note, evidence, created_at, local_id, size_bytes) "
                "VALUES(?1, ?2, ?3, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13) "
                "ON CONFLICT(fingerprint) DO UPDATE SET updated_at = excluded.updated_at, "
                "version = excluded.version, note = excluded.note, evidence = excluded.evidence, "
                "size_bytes = excluded.size_bytes RETURNING id",
                {text(newId), text(fingerprint), now, text(report.app), text(report.version),
                 text(report.engine), text(report.kind), text(report.text), text(report.note),
                 optional(report.evidenceJson), text(report.createdAt), report.localId, size});
            if (!upsert) return tl::make_unexpected(upsert.error());
            if (upsert->empty()) {
                return tl::make_unexpected(Failure::error("postgresql: no report id returned"));
            }
            // Adds the difference, which is negative when a report shrinks: from 250 to 100 bytes
            // the total falls by 150.
            auto added =
                db.query("UPDATE report_usage SET total_bytes = total_bytes + ?1 WHERE id = 1",
                         {size - previous});
            if (!added) return tl::make_unexpected(added.error());
            return sqlText(upsert->front()[0]);
        });
    });
    if (!used) return tl::make_unexpected(used.error());
    return result;
}

tl::expected<void, Failure> PostgresStore::addResult(const ResultRecord& result, double now) {
    // A telemetry row lost to a power failure costs nothing; waiting for the disk at every one
    // would bound the route by the disk's flush rate. set_config(…, true) is SET LOCAL: the
    // setting ends with this statement's own transaction, so the pooled connection goes back
    // durable for rows that must last. One statement, so that a row is one round trip.
    tl::expected<void, Failure> outcome;
    auto used = withConnection([&](PostgresSession& db) {
        // The insert selects FROM async because PostgreSQL skips a WITH query that only reads and
        // is never referred to, and the setting would then not be made. async gives one row, so
        // one result is inserted.
        outcome =
            db.query(
                  "WITH async AS (SELECT set_config('synchronous_commit', 'off', true)) "
                  "INSERT INTO results(received_at, install_id, app_version, result, "
                  "audio_ms, finish_to_insert_ms, output_chars, route, outcome, "
                  "source_chars, final_chars, edit_distance, corrected_terms) "
                  "SELECT ?1::DOUBLE PRECISION, ?2::TEXT, ?3::TEXT, ?4::TEXT, ?5::BIGINT, "
                  "?6::BIGINT, ?7::BIGINT, ?8::TEXT, ?9::TEXT, ?10::BIGINT, ?11::BIGINT, "
                  "?12::BIGINT, ?13::BIGINT FROM async",
                  {now, text(result.installId), text(result.appVersion), text(result.result),
                   optional(result.audioMs), optional(result.finishToInsertMs),
                   optional(result.outputChars), optional(result.route), optional(result.outcome),
                   optional(result.sourceChars), optional(result.finalChars),
                   optional(result.editDistance), optional(result.correctedTerms)})
                .map([](const std::vector<SqlRow>&) {});
    });
    if (!used) return used;
    return outcome;
}

}  // namespace orvel::server
