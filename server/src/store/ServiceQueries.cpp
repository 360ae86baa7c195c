/*
 * Reads and writes install credentials, problem reports and result rows through whichever
 * SqlSession the caller passes, keeping no state of its own. Writes that touch several rows run
 * inside inSqlTransaction, and a failed step returns its failure from there at once. Reports share
 * one total in report_usage, which saveReport checks and adjusts under a lock.
 */
#include "ServiceQueries.h"

#include <vector>

namespace orvel::server {

namespace {

// An absent value becomes a default SqlValue, which is bound as NULL, so a missing measurement
// stays distinct from 0 or an empty text.
template <typename T>
SqlValue optional(const std::optional<T>& value) {
    return value ? SqlValue(*value) : SqlValue();
}

}  // namespace

tl::expected<void, Failure> ServiceQueries::addInstallCredential(SqlSession& db,
                                                                 std::string_view installId,
                                                                 std::string_view credentialHash,
                                                                 double now) {
    return inSqlTransaction(db, [&]() -> tl::expected<void, Failure> {
        // The installation goes in first because the credential row refers to it. On a later
        // credential the conflict is ignored, which keeps the first created_at.
        auto install = sqlRun(db,
                              "INSERT INTO installs(install_id, created_at) VALUES(?1, ?2) "
                              "ON CONFLICT(install_id) DO NOTHING",
                              {sqlString(installId), now});
        if (!install) return install;
        // There is no conflict clause here: the hash is the primary key, so storing the same one
        // again fails, even for the same installation.
        return sqlRun(db,
                      "INSERT INTO install_credentials(credential_sha256, install_id, created_at) "
                      "VALUES(?1, ?2, ?3)",
                      {sqlString(credentialHash), sqlString(installId), now});
    });
}

tl::expected<std::optional<std::string>, Failure> ServiceQueries::installForCredential(
    SqlSession& db, std::string_view credentialHash) {
    auto rows = db.query("SELECT install_id FROM install_credentials WHERE credential_sha256 = ?1",
                         {sqlString(credentialHash)});
    if (!rows) return tl::make_unexpected(std::move(rows.error()));
    // An unknown hash is an answer, not a failure: the caller gets an empty optional and can tell
    // it from a database error.
    if (rows->empty()) return std::optional<std::string>();
    return std::optional<std::string>(sqlText(rows->front()[0]));
}

tl::expected<std::string, Failure> ServiceQueries::saveReport(SqlSession& db,
                                                              const ReportRecord& report,
                                                              std::string_view fingerprint,
                                                              std::string_view newId, double now,
                                                              std::uint64_t quotaBytes) {
    // Counts the bytes of the three long texts only; missing evidence adds 0. The same figure is
    // stored as size_bytes, so the next save can subtract it.
    const auto size = static_cast<std::int64_t>(report.text.size() + report.note.size() +
                                                report.evidenceJson.value_or("").size());
    return inSqlTransaction(db, [&]() -> tl::expected<std::string, Failure> {
        // One report at a time across processes: the quota is checked and spent in one step.
        if (auto locked = db.lockKey("report-usage"); !locked) {
            return tl::make_unexpected(std::move(locked.error()));
        }
        auto usage = db.query("SELECT total_bytes FROM report_usage WHERE id = 1", {});
        if (!usage) return tl::make_unexpected(std::move(usage.error()));
        const std::int64_t used = usage->empty() ? 0 : sqlInt(usage->front()[0]);
        auto found = db.query("SELECT size_bytes FROM reports WHERE fingerprint = ?1",
                              {sqlString(fingerprint)});
        if (!found) return tl::make_unexpected(std::move(found.error()));
        // Stays 0 for a new fingerprint. The lock is held until the transaction ends, so neither
        // this nor the total can be changed by another save before the update below.
        const std::int64_t previous = found->empty() ? 0 : sqlInt(found->front()[0]);
        // The old size is taken out before the new one is added. With a quota of 1000, 950 used
        // and a previous size of 100, a report of 150 fits exactly (950 - 100 + 150 = 1000) and
        // one of 151 is refused. A report that does not grow always passes, even when the total is
        // already above the quota.
        if (size > previous && used - previous + size > static_cast<std::int64_t>(quotaBytes)) {
            return tl::make_unexpected(
                Failure{Failure::Kind::QuotaExceeded, "the report quota is used up"});
        }
        // The unique fingerprint decides between insert and update. On an update the row keeps its
        // id and received_at, and RETURNING yields that stored id instead of newId. ?3 fills both
        // times of a new row.
        auto upsert = db.query(
            "INSERT INTO reports(id, fingerprint, received_at, updated_at, app, version, "
            "engine, kind, text, note, evidence, created_at, local_id, size_bytes) "
            "VALUES(?1, ?2, ?3, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13) "
            "ON CONFLICT(fingerprint) DO UPDATE SET updated_at = excluded.updated_at, "
            "version = excluded.version, note = excluded.note, evidence = excluded.evidence, "
            "size_bytes = excluded.size_bytes RETURNING id",
            {sqlString(newId), sqlString(fingerprint), now, sqlString(report.app),
             sqlString(report.version), sqlString(report.engine), sqlString(report.kind),
             sqlString(report.text), sqlString(report.note), optional(report.evidenceJson),
             sqlString(report.createdAt), report.localId, size});
        if (!upsert) return tl::make_unexpected(std::move(upsert.error()));
        if (upsert->empty()) return tl::make_unexpected(Failure::error("no report id returned"));
        // Adds only the difference, which may be negative: a report going from 150 to 120 bytes
        // adds -30. Being in the same transaction as the upsert, the total moves together with
        // size_bytes.
        auto added =
            sqlRun(db, "UPDATE report_usage SET total_bytes = total_bytes + ?1 WHERE id = 1",
                   {size - previous});
        if (!added) return tl::make_unexpected(std::move(added.error()));
        return sqlText(upsert->front()[0]);
    });
}

// The insert has to select FROM async: PostgreSQL does not run a WITH query that nothing reads, so
// without it the setting would never be applied. async yields one row, hence one result row. The
// casts name each parameter's type for the server, as PostgresSession::query prepares statements
// without giving any.
tl::expected<void, Failure> ServiceQueries::addResult(SqlSession& db, const ResultRecord& result,
                                                      double now) {
    // Waiting for the disk at every row would bound the route by the disk's flush rate.
    // set_config(…, true) is SET LOCAL: on PostgreSQL the setting ends with this statement's own
    // transaction, so the connection goes back durable for rows that must last. SQLite's commits
    // in WAL mode skip the flush already; its connection answers set_config as a no-op. One
    // statement, so that a row is one round trip.
    return sqlRun(
        db,
        "WITH async AS (SELECT set_config('synchronous_commit', 'off', true)) "
        "INSERT INTO results(received_at, install_id, app_version, result, "
        "audio_ms, finish_to_insert_ms, output_chars, route, outcome, "
        "source_chars, final_chars, edit_distance, corrected_terms) "
        "SELECT CAST(?1 AS DOUBLE PRECISION), CAST(?2 AS TEXT), CAST(?3 AS TEXT), "
        "CAST(?4 AS TEXT), CAST(?5 AS BIGINT), CAST(?6 AS BIGINT), CAST(?7 AS BIGINT), "
        "CAST(?8 AS TEXT), CAST(?9 AS TEXT), CAST(?10 AS BIGINT), CAST(?11 AS BIGINT), "
        "CAST(?12 AS BIGINT), CAST(?13 AS BIGINT) FROM async",
        {now, sqlString(result.installId), sqlString(result.appVersion), sqlString(result.result),
         optional(result.audioMs), optional(result.finishToInsertMs), optional(result.outputChars),
         optional(result.route), optional(result.outcome), optional(result.sourceChars),
         optional(result.finalChars), optional(result.editDistance),
         optional(result.correctedTerms)});
}

}  // namespace orvel::server
