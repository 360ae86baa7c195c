/*
 * Holds the SQL for accounts, sessions, history, audio sizes and rate windows, along with the
 * tables it works on. Failed queries come back as a Failure. History pushes, audio uploads and
 * deletions of account data take the same lock for an account inside a transaction, so they do not
 * interleave; pushes and uploads then check that the session still exists. Quotas are judged in
 * the transaction that makes the write they limit. The history reads take no lock and rely on a
 * single statement each.
 */
#include "AccountQueries.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <string>

namespace orvel::server {

// DOUBLE PRECISION and BIGINT are PostgreSQL's types and give SQLite's REAL and INTEGER affinity.
const char* const AccountQueries::kTables = R"sql(
CREATE TABLE accounts (
  account_id TEXT PRIMARY KEY,
  email TEXT NOT NULL UNIQUE,
  created_at DOUBLE PRECISION NOT NULL
);
CREATE TABLE login_codes (
  code_sha256 TEXT PRIMARY KEY,
  email TEXT NOT NULL,
  sent_at DOUBLE PRECISION NOT NULL,
  expires_at DOUBLE PRECISION NOT NULL,
  used_at DOUBLE PRECISION
);
CREATE INDEX login_codes_by_email ON login_codes(email, sent_at);
CREATE TABLE login_failures (
  install_id TEXT PRIMARY KEY,
  failures BIGINT NOT NULL,
  first_at DOUBLE PRECISION NOT NULL
);
CREATE TABLE sessions (
  session_sha256 TEXT PRIMARY KEY,
  account_id TEXT NOT NULL REFERENCES accounts(account_id),
  created_at DOUBLE PRECISION NOT NULL
);
CREATE INDEX sessions_by_account ON sessions(account_id);
CREATE TABLE install_accounts (
  install_id TEXT PRIMARY KEY,
  account_id TEXT NOT NULL REFERENCES accounts(account_id),
  bound_at DOUBLE PRECISION NOT NULL
);
CREATE TABLE history (
  account_id TEXT NOT NULL REFERENCES accounts(account_id),
  cloud_id TEXT NOT NULL,
  updated_at DOUBLE PRECISION NOT NULL,
  record TEXT NOT NULL,
  PRIMARY KEY (account_id, cloud_id)
);
CREATE INDEX history_by_time ON history(account_id, updated_at);
CREATE TABLE history_audio (
  account_id TEXT NOT NULL REFERENCES accounts(account_id),
  cloud_id TEXT NOT NULL,
  size_bytes BIGINT NOT NULL,
  stored_at DOUBLE PRECISION NOT NULL,
  PRIMARY KEY (account_id, cloud_id)
);
CREATE TABLE lexicon_terms (
  account_id TEXT NOT NULL REFERENCES accounts(account_id),
  term TEXT NOT NULL,
  script TEXT NOT NULL,
  source TEXT NOT NULL,
  approved INTEGER NOT NULL,
  is_protected INTEGER NOT NULL,
  score DOUBLE PRECISION NOT NULL,
  updated_at DOUBLE PRECISION NOT NULL,
  deleted INTEGER NOT NULL,
  PRIMARY KEY (account_id, term)
);
CREATE TABLE lexicon_aliases (
  account_id TEXT NOT NULL REFERENCES accounts(account_id),
  wrong TEXT NOT NULL,
  right_text TEXT NOT NULL,
  approved INTEGER NOT NULL,
  hits BIGINT NOT NULL,
  updated_at DOUBLE PRECISION NOT NULL,
  deleted INTEGER NOT NULL,
  PRIMARY KEY (account_id, wrong)
);
)sql";

// The order of the statements matters. The new NOT NULL column needs a default for the rows
// already there, and the UPDATE then replaces that 0, since a session last used at 0 would count
// as idle for far too long and end. account_usage is filled from the history already stored,
// because mergeHistory only adds to the number and never counts the rows again.
const char* const AccountQueries::kUpgrade1 = R"sql(
ALTER TABLE sessions ADD COLUMN last_used_at DOUBLE PRECISION NOT NULL DEFAULT 0;
UPDATE sessions SET last_used_at = created_at;
CREATE INDEX sessions_by_use ON sessions(last_used_at);
CREATE INDEX login_codes_by_time ON login_codes(sent_at);
CREATE INDEX login_failures_by_time ON login_failures(first_at);
CREATE TABLE rate_windows (
  rate_key TEXT NOT NULL,
  window_start DOUBLE PRECISION NOT NULL,
  window_end DOUBLE PRECISION NOT NULL,
  hits BIGINT NOT NULL,
  PRIMARY KEY (rate_key, window_start)
);
CREATE INDEX rate_windows_by_end ON rate_windows(window_end);
CREATE TABLE account_usage (
  account_id TEXT PRIMARY KEY REFERENCES accounts(account_id),
  history_records BIGINT NOT NULL
);
INSERT INTO account_usage(account_id, history_records)
  SELECT account_id, COUNT(*) FROM history GROUP BY account_id;
)sql";

namespace {

using Rows = std::vector<SqlRow>;

// Runs a statement and returns the first column of its first row, or 0 when there is no row. It
// also serves the INSERT statements with RETURNING, so a call may write as well as read.
tl::expected<std::int64_t, Failure> count(SqlSession& db, std::string_view sql,
                                          const std::vector<SqlValue>& params) {
    auto rows = db.query(sql, params);
    if (!rows) return tl::make_unexpected(rows.error());
    return rows->empty() ? 0 : sqlInt(rows->front()[0]);
}

tl::unexpected<Failure> quotaExceeded(const char* what) {
    return tl::make_unexpected(Failure{Failure::Kind::QuotaExceeded, what});
}

// The start of the fixed window of `period` seconds that holds `now`.
double windowStart(double now, double period) {
    // Windows lie on multiples of the period and do not start at a key's first event: for now =
    // 125 and a period of 60 the start is floor(2.08) * 60 = 120. Calls in the same window thus
    // get the same start, which is part of the table's key.
    return std::floor(now / period) * period;
}

// Counts one more event under `key` in the window and returns the window's count.
tl::expected<std::int64_t, Failure> addHit(SqlSession& db, const std::string& key, double start,
                                           double period) {
    // The first event inserts a row with 1 and later ones raise it, in one statement, so that no
    // event is lost between a read and a write. The column is written as rate_windows.hits because
    // PostgreSQL finds a bare hits ambiguous there.
    return count(db,
                 "INSERT INTO rate_windows(rate_key, window_start, window_end, hits) "
                 "VALUES(?1, ?2, ?3, 1) ON CONFLICT(rate_key, window_start) DO UPDATE SET "
                 "hits = rate_windows.hits + 1 RETURNING hits",
                 {sqlString(key), start, start + period});
}

// Rows of cloud_id, updated_at, record and an audio count, as records.
std::vector<HistoryRecord> historyRecords(const Rows& rows) {
    std::vector<HistoryRecord> records;
    records.reserve(rows.size());
    for (const auto& row : rows) {
        // The columns are read by position, so the SELECT lists of historyPage and historyGroup
        // must keep this order. The audio count only becomes a flag.
        records.push_back(
            HistoryRecord{sqlText(row[0]), sqlDouble(row[1]), sqlText(row[2]), sqlInt(row[3]) > 0});
    }
    return records;
}

// Whether the records, once stored, would put more than `bound` records of the account on one
// updatedAt: those already there that the push does not move away, and the push's own.
tl::expected<bool, Failure> crowdsAnUpdatedAt(SqlSession& db, std::string_view accountId,
                                              const std::vector<const HistoryRecord*>& landing,
                                              std::int64_t bound) {
    // Starts with the push's own records per updatedAt; the stored ones are added from the query
    // below. The push must not be empty, or both IN lists would be empty, which PostgreSQL
    // rejects; mergeHistory returns before that.
    std::map<double, std::int64_t> counts;
    std::vector<SqlValue> params{sqlString(accountId)};
    std::string times;
    std::string ids;
    for (const HistoryRecord* record : landing) {
        // Only the first record on a time adds a placeholder. Two records at 10 and one at 20 give
        // the times ?2 and ?3, as ?1 is the account, and the three ids then become ?4, ?5 and ?6.
        if (counts[record->updatedAt]++ == 0) {
            params.push_back(record->updatedAt);
            times += (times.empty() ? "?" : ", ?") + std::to_string(params.size());
        }
    }
    for (const HistoryRecord* record : landing) {
        params.push_back(sqlString(record->cloudId));
        ids += (ids.empty() ? "?" : ", ?") + std::to_string(params.size());
    }
    // Stored rows with an id from the push are left out, because they are about to be replaced and
    // are already counted at their new time. Counting them here too would make a repeated push
    // look twice its size.
    auto rows = db.query(
        "SELECT updated_at, COUNT(*) FROM history WHERE account_id = ?1 AND updated_at IN (" +
            times + ") AND cloud_id NOT IN (" + ids + ") GROUP BY updated_at",
        params);
    if (!rows) return tl::make_unexpected(rows.error());
    for (const auto& row : *rows) counts[sqlDouble(row[0])] += sqlInt(row[1]);
    // Exactly `bound` records on one time are still allowed.
    return std::any_of(counts.begin(), counts.end(),
                       [bound](const auto& entry) { return entry.second > bound; });
}

}  // namespace

// Must run inside the transaction of the write it protects. The lock comes before the look at the
// session because deleteAccountData takes the same lock: when a deletion went first, its session
// rows are gone by the time this query runs, and the caller stops with SessionEnded and does not
// write data back into an emptied account.
tl::expected<void, Failure> AccountQueries::holdAccount(SqlSession& db, std::string_view accountId,
                                                        std::string_view sessionHash) {
    if (auto locked = db.lockKey("account:" + std::string(accountId)); !locked) return locked;
    auto session = db.query("SELECT 1 FROM sessions WHERE session_sha256 = ?1 AND account_id = ?2",
                            {sqlString(sessionHash), sqlString(accountId)});
    if (!session) return tl::make_unexpected(session.error());
    if (session->empty()) {
        return tl::make_unexpected(Failure{Failure::Kind::SessionEnded, "the session has ended"});
    }
    return {};
}

tl::expected<std::optional<Account>, Failure> AccountQueries::accountForSession(
    SqlSession& db, std::string_view sessionHash, double now, double idleLifetime) {
    // The comparison is strict, so a session last used exactly idleLifetime ago has already ended.
    auto rows = db.query(
        "SELECT s.account_id, a.email, s.last_used_at FROM sessions s JOIN accounts a "
        "ON a.account_id = s.account_id WHERE s.session_sha256 = ?1 AND s.last_used_at > ?2",
        {sqlString(sessionHash), now - idleLifetime});
    if (!rows) return tl::make_unexpected(rows.error());
    // An unknown hash and an idle session look the same to the caller: an empty optional, which is
    // not a Failure.
    if (rows->empty()) return std::optional<Account>();
    // The time of use is renewed only when it is more than an hour old, which spares a write on
    // most requests of a busy session. Recorded at 10:00, it stays as it is at 10:30 and is
    // renewed at 11:01. The idle time is therefore measured from a value that may lag behind the
    // last request by up to an hour.
    if (sqlDouble(rows->front()[2]) < now - 3600) {
        if (auto used =
                sqlRun(db, "UPDATE sessions SET last_used_at = ?2 WHERE session_sha256 = ?1",
                       {sqlString(sessionHash), now});
            !used) {
            return tl::make_unexpected(used.error());
        }
    }
    return Account{sqlText(rows->front()[0]), sqlText(rows->front()[1])};
}

tl::expected<void, Failure> AccountQueries::endSession(SqlSession& db,
                                                       std::string_view sessionHash) {
    // A hash without a row deletes nothing, which SQL does not treat as an error, so ending a
    // session twice does no harm.
    return sqlRun(db, "DELETE FROM sessions WHERE session_sha256 = ?1", {sqlString(sessionHash)});
}

tl::expected<void, Failure> AccountQueries::deleteAccountData(
    SqlSession& db, std::string_view accountId,
    const std::function<tl::expected<void, Failure>(SqlSession&)>& alsoRemove) {
    return inSqlTransaction(db, [&]() -> tl::expected<void, Failure> {
        // Waits for a push or an upload that already holds the account; those that come later find
        // no session and stop in holdAccount.
        if (auto locked = db.lockKey("account:" + std::string(accountId)); !locked) return locked;
        for (const char* sql : {"DELETE FROM sessions WHERE account_id = ?1",
                                "DELETE FROM history WHERE account_id = ?1",
                                "DELETE FROM history_audio WHERE account_id = ?1",
                                "DELETE FROM account_usage WHERE account_id = ?1",
                                "DELETE FROM lexicon_terms WHERE account_id = ?1",
                                "DELETE FROM lexicon_aliases WHERE account_id = ?1"}) {
            // The first failed statement ends the transaction's work at once, and alsoRemove is
            // then not called.
            if (auto done = sqlRun(db, sql, {sqlString(accountId)}); !done) return done;
        }
        // Runs last, with the same session and within the same transaction, and its result decides
        // the outcome: if it fails, the deletion as a whole is reported as failed.
        return alsoRemove(db);
    });
}

// Counts one event under the key and tells whether it is still within the limit. Being over the
// limit is the value false and not a Failure, which is kept for the database.
tl::expected<bool, Failure> AccountQueries::spendAllowance(SqlSession& db, std::string_view key,
                                                           int limit, double period, double now) {
    return inSqlTransaction(db, [&]() -> tl::expected<bool, Failure> {
        // Clears the ended windows of all keys, not just this one, which keeps the table small
        // without a separate task. The current window is not touched: for now = 125 and a period
        // of 60 it ends at 180.
        if (auto pruned = sqlRun(db, "DELETE FROM rate_windows WHERE window_end <= ?1", {now});
            !pruned) {
            return tl::make_unexpected(pruned.error());
        }
        auto hits = addHit(db, std::string(key), windowStart(now, period), period);
        if (!hits) return tl::make_unexpected(hits.error());
        // The count already includes this event: with a limit of 5 the fifth is allowed and the
        // sixth is not. Refused events are counted as well.
        return *hits <= limit;
    });
}

tl::expected<std::optional<std::string>, Failure> AccountQueries::accountOfInstall(
    SqlSession& db, std::string_view installId) {
    auto rows = db.query("SELECT account_id FROM install_accounts WHERE install_id = ?1",
                         {sqlString(installId)});
    if (!rows) return tl::make_unexpected(rows.error());
    // An install that is bound to no account is an ordinary answer, so it gives an empty optional.
    if (rows->empty()) return std::optional<std::string>();
    return sqlText(rows->front()[0]);
}

tl::expected<HistoryMerge, Failure> AccountQueries::mergeHistory(
    SqlSession& db, std::string_view accountId, std::string_view sessionHash,
    const std::vector<HistoryRecord>& records, const AccountQuotas& quotas,
    std::size_t* rowsWritten) {
    // Set before anything can return, so that the caller reads 0 after a refusal or a failure.
    if (rowsWritten != nullptr) *rowsWritten = 0;
    // The statements below are built from the records and need at least one of them to be valid
    // SQL.
    if (records.empty()) return HistoryMerge::Merged;
    // One row per cloudId, the one the merge rule keeps of those in this push (a tie goes to the
    // later one), in key order, so that concurrent pushes lock rows in one order and never
    // deadlock.
    std::map<std::string_view, const HistoryRecord*> kept;
    // For one cloudId at the times 5, 7 and 7 the third record is kept. The map holds views and
    // pointers into `records`, which must not change until the transaction is over.
    for (const auto& record : records) {
        auto [it, fresh] = kept.emplace(record.cloudId, &record);
        if (!fresh && record.updatedAt >= it->second->updatedAt) it->second = &record;
    }
    std::string stored =
        "SELECT cloud_id, updated_at FROM history WHERE account_id = ?1 AND "
        "cloud_id IN (";
    std::vector<SqlValue> ids{sqlString(accountId)};
    // Numbers the ids from ?2 on, as ?1 is the account: ids holds one value before the first
    // record, so size + 1 gives 2.
    for (const auto& [cloudId, record] : kept) {
        stored += (ids.size() > 1 ? ", ?" : "?") + std::to_string(ids.size() + 1);
        ids.push_back(sqlString(record->cloudId));
    }
    stored += ")";
    std::size_t changed = 0;
    auto merged = inSqlTransaction(db, [&]() -> tl::expected<HistoryMerge, Failure> {
        // Comes before the first read, because what is read below is only dependable while the
        // account is held.
        if (auto held = holdAccount(db, accountId, sessionHash); !held) {
            return tl::make_unexpected(held.error());
        }
        // Read under the account's lock, so that pushes racing each other see each other's
        // records: the group bound holds however many arrive at once.
        auto rows = db.query(stored, ids);
        if (!rows) return tl::make_unexpected(rows.error());
        // Holds only ids that are in this push, so its size is the number of pushed records that
        // already exist.
        std::map<std::string, double> storedAt;
        for (const auto& row : *rows) storedAt.emplace(sqlText(row[0]), sqlDouble(row[1]));
        // The records that will take their place: new ones, and those at least as new as the
        // stored ones.
        std::vector<const HistoryRecord*> landing;
        for (const auto& [cloudId, record] : kept) {
            const auto it = storedAt.find(record->cloudId);
            // A record with the same time goes on as well; whether it changes anything is decided
            // by the condition in the INSERT, which compares the texts.
            if (it == storedAt.end() || record->updatedAt >= it->second) landing.push_back(record);
        }
        // When each pushed record is older than its stored one, the push succeeds without writing.
        // This also keeps empty lists out of the statements that follow.
        if (landing.empty()) return HistoryMerge::Merged;
        auto crowded = crowdsAnUpdatedAt(db, accountId, landing, quotas.recordsPerUpdatedAt);
        if (!crowded) return tl::make_unexpected(crowded.error());
        // Returned as a value before the first write, so nothing has to be undone.
        if (*crowded) return HistoryMerge::CrowdedUpdatedAt;
        // Counts the records that are new to the account: five kept, three of them stored, gives
        // two. It cannot be negative, since the stored ids were looked up from the kept ones.
        const auto added = std::int64_t(kept.size()) - std::int64_t(storedAt.size());
        // A push that only replaces records leaves the usage alone and skips the quota, so an
        // account that has used up its quota can still update what it has.
        if (added > 0) {
            // Raises the number and returns the new total in one statement. An account without a
            // usage row gets one that starts at `added`.
            auto total = count(db,
                               "INSERT INTO account_usage(account_id, history_records) "
                               "VALUES(?1, ?2) ON CONFLICT(account_id) DO UPDATE SET "
                               "history_records = account_usage.history_records + "
                               "excluded.history_records RETURNING history_records",
                               {sqlString(accountId), added});
            if (!total) return tl::make_unexpected(total.error());
            // The total already contains this push, so reaching the quota exactly is allowed. The
            // number has been raised by now, so this check must stay inside the transaction, which
            // is what can take the raise back.
            if (*total > quotas.historyRecords)
                return quotaExceeded("the history quota is used up");
        }
        // One statement, so that the push is one round trip.
        std::string sql = "INSERT INTO history(account_id, cloud_id, updated_at, record) VALUES ";
        std::vector<SqlValue> params{sqlString(accountId)};
        params.reserve(1 + 3 * landing.size());
        for (const HistoryRecord* record : landing) {
            // n is the number of values so far. The first record finds 1 and becomes (?1, ?2, ?3,
            // ?4), the second finds 4 and becomes (?1, ?5, ?6, ?7). The three values must be
            // pushed in the order of the column list.
            const auto n = params.size();
            sql += (n > 1 ? ", (?1, ?" : "(?1, ?") + std::to_string(n + 1) + ", ?" +
                   std::to_string(n + 2) + ", ?" + std::to_string(n + 3) + ")";
            params.push_back(sqlString(record->cloudId));
            params.push_back(record->updatedAt);
            params.push_back(sqlString(record->json));
        }
        // A record equal to the stored one is left as it is, and its row is not counted.
        sql +=
            " ON CONFLICT(account_id, cloud_id) DO UPDATE "
            "SET updated_at = excluded.updated_at, record = excluded.record "
            "WHERE excluded.updated_at > history.updated_at OR "
            "(excluded.updated_at = history.updated_at AND excluded.record <> history.record) "
            "RETURNING cloud_id";
        auto written = db.query(sql, params);
        if (!written) return tl::make_unexpected(written.error());
        // RETURNING gives a row for each record inserted or updated and none for those the WHERE
        // clause left alone, so the number of rows is the number of changes.
        changed = written->size();
        return HistoryMerge::Merged;
    });
    // Counted once committed: a rolled back push changed nothing.
    if (merged && rowsWritten != nullptr) *rowsWritten = changed;
    return merged;
}

// `since` is exclusive, so the last updatedAt of one page is the `since` of the next. With a
// pageSize of 2 and records at 1, 2, 2 and 3, the second record sets the end to 2 and the page
// holds three records; the next one starts after 2. When fewer than pageSize records are left, the
// inner SELECT finds no row and infinity stands in for the end, so the rest is returned. pageSize
// must be at least 1, or the offset becomes negative.
tl::expected<std::vector<HistoryRecord>, Failure> AccountQueries::historyPage(
    SqlSession& db, std::string_view accountId, double since, int pageSize, int maxRows) {
    // The page ends at the updatedAt of its pageSize-th record and takes every record sharing
    // it; one statement, so that it reads one snapshot. Pushes keep the records sharing one
    // updatedAt few, so maxRows only cuts what was stored before they did.
    auto rows = db.query(
        "SELECT h.cloud_id, h.updated_at, h.record, "
        "(SELECT COUNT(*) FROM history_audio a WHERE a.account_id = h.account_id "
        "AND a.cloud_id = h.cloud_id) "
        "FROM history h WHERE h.account_id = ?1 AND h.updated_at > ?2 AND h.updated_at <= "
        "COALESCE((SELECT updated_at FROM history WHERE account_id = ?1 AND updated_at > ?2 "
        "ORDER BY updated_at LIMIT 1 OFFSET ?3), ?4) "
        "ORDER BY h.updated_at, h.cloud_id LIMIT ?5",
        {sqlString(accountId), since, std::int64_t(pageSize - 1),
         std::numeric_limits<double>::infinity(), std::int64_t(maxRows)});
    if (!rows) return tl::make_unexpected(rows.error());
    return historyRecords(*rows);
}

// Walks through the records of a single updatedAt by cloudId, beginning after the given one. The
// order is the one historyPage uses within a time, so a reader can go on from the last record of a
// page that maxRows cut. updatedAt is compared for equality and must be passed exactly as it was
// read.
tl::expected<std::vector<HistoryRecord>, Failure> AccountQueries::historyGroup(
    SqlSession& db, std::string_view accountId, double updatedAt, std::string_view afterCloudId,
    int maxRows) {
    auto rows = db.query(
        "SELECT h.cloud_id, h.updated_at, h.record, "
        "(SELECT COUNT(*) FROM history_audio a WHERE a.account_id = h.account_id "
        "AND a.cloud_id = h.cloud_id) "
        "FROM history h WHERE h.account_id = ?1 AND h.updated_at = ?2 AND h.cloud_id > ?3 "
        "ORDER BY h.cloud_id LIMIT ?4",
        {sqlString(accountId), updatedAt, sqlString(afterCloudId), std::int64_t(maxRows)});
    if (!rows) return tl::make_unexpected(rows.error());
    return historyRecords(*rows);
}

// Only reads and reserves nothing. It has to run while the account is held, as in noteAudio;
// otherwise two uploads could each find room for themselves and exceed the quota together.
tl::expected<void, Failure> AccountQueries::audioRoom(SqlSession& db, std::string_view accountId,
                                                      std::string_view cloudId, std::int64_t bytes,
                                                      const AccountQuotas& quotas) {
    auto record = count(db, "SELECT COUNT(*) FROM history WHERE account_id = ?1 AND cloud_id = ?2",
                        {sqlString(accountId), sqlString(cloudId)});
    if (!record) return tl::make_unexpected(record.error());
    // Audio is accepted only for a record that is already stored, so the record has to be pushed
    // before its audio.
    if (*record == 0) {
        return tl::make_unexpected(
            Failure{Failure::Kind::UnknownRecord, "audio for a record the account lacks"});
    }
    // The audio this upload replaces does not count against it.
    auto others = count(db,
                        "SELECT COALESCE(SUM(size_bytes), 0) FROM history_audio "
                        "WHERE account_id = ?1 AND cloud_id <> ?2",
                        {sqlString(accountId), sqlString(cloudId)});
    if (!others) return tl::make_unexpected(others.error());
    // With 90 bytes in other audio and a quota of 100, an upload of 10 still fits and one of 11
    // does not.
    if (*others + bytes > quotas.audioBytes) return quotaExceeded("the audio quota is used up");
    return {};
}

tl::expected<void, Failure> AccountQueries::noteAudio(
    SqlSession& db, std::string_view accountId, std::string_view sessionHash,
    std::string_view cloudId, std::int64_t bytes, double now, const AccountQuotas& quotas,
    const std::function<tl::expected<void, Failure>(SqlSession&)>& keepBytes) {
    // The order is fixed: hold the account, check the room, keep the bytes, then write the row. A
    // refused session or quota thus ends the work before keepBytes is called.
    return inSqlTransaction(db, [&]() -> tl::expected<void, Failure> {
        if (auto held = holdAccount(db, accountId, sessionHash); !held) return held;
        if (auto room = audioRoom(db, accountId, cloudId, bytes, quotas); !room) return room;
        // The row comes after the bytes because the history reads take it as the sign that a
        // record has audio; when keepBytes fails, no row is written for this upload.
        if (auto kept = keepBytes(db); !kept) return kept;
        // A second upload for the same record replaces the size and the time, so the sum in
        // audioRoom counts each record's audio once.
        return sqlRun(db,
                      "INSERT INTO history_audio(account_id, cloud_id, size_bytes, stored_at) "
                      "VALUES(?1, ?2, ?3, ?4) ON CONFLICT(account_id, cloud_id) DO UPDATE SET "
                      "size_bytes = excluded.size_bytes, stored_at = excluded.stored_at",
                      {sqlString(accountId), sqlString(cloudId), bytes, now});
    });
}

}  // namespace orvel::server
