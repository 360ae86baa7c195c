#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <vector>

#include "AccountRecords.h"
#include "Failure.h"
#include "SqlSession.h"

namespace orvel::server {

// The account half of the store, in SQL that SQLite and PostgreSQL both run, so that both stores
// merge, page and lock alike. Each call is one transaction on the session it is given.
class AccountQueries {
  public:
    // The tables these calls use, as both stores first create them; a later change to them is an
    // upgrade step of each store's own.
    static const char* const kTables;
    // The first upgrade of those tables: sessions remember their last use, per-account usage
    // counts, store-counted rate windows, and indexes for pruning old rows.
    static const char* const kUpgrade1;

    // The session's account while the session has been used within `idleLifetime`; marks the
    // use (at most once an hour, so that checks stay reads).
    static tl::expected<std::optional<Account>, Failure> accountForSession(
        SqlSession& db, std::string_view sessionHash, double now, double idleLifetime);
    static tl::expected<void, Failure> endSession(SqlSession& db, std::string_view sessionHash);
    // Removes the account's sessions, history, audio rows, usage and dictionary, then runs
    // `alsoRemove` (the audio's bytes, given `db` so that bytes in the database go in this
    // transaction) before the change commits; a failure of
    // it undoes the whole deletion. Serialised with every write of the account, so that a write
    // authorised before the deletion either lands before it (and goes with it) or not at all.
    // The account row and its installation bindings stay.
    static tl::expected<void, Failure> deleteAccountData(
        SqlSession& db, std::string_view accountId,
        const std::function<tl::expected<void, Failure>(SqlSession&)>& alsoRemove);

    // Counts one event under `key` in the current window of `period` seconds; true while the
    // window holds at most `limit` of them. Shared by every process on the store.
    static tl::expected<bool, Failure> spendAllowance(SqlSession& db, std::string_view key,
                                                      int limit, double period, double now);
    // The installation's account, for tests and support.
    static tl::expected<std::optional<std::string>, Failure> accountOfInstall(
        SqlSession& db, std::string_view installId);

    // Takes the account's write lock for the rest of the transaction and checks, under it, that
    // the session still exists (SessionEnded otherwise): a deletion takes the same lock and ends
    // every session, so a write that passes here commits before the deletion starts.
    static tl::expected<void, Failure> holdAccount(SqlSession& db, std::string_view accountId,
                                                   std::string_view sessionHash);

    // The writes below run for the session `sessionHash` of the account, checked in the write's
    // own transaction: a session ended (by a deletion) fails with SessionEnded, a quota that
    // would be passed with QuotaExceeded; either way nothing changes.

    // Keeps per cloudId the record with the larger updatedAt; a tie takes the incoming one.
    // Records new to the account may not take it past quotas.historyRecords, and no updatedAt
    // may come to be shared by more than quotas.recordsPerUpdatedAt records (CrowdedUpdatedAt,
    // nothing changed): counted under the account's lock, so racing pushes cannot pass it. A
    // record sent again as stored is not rewritten; `rowsWritten`, when given, counts the rows
    // changed.
    static tl::expected<HistoryMerge, Failure> mergeHistory(
        SqlSession& db, std::string_view accountId, std::string_view sessionHash,
        const std::vector<HistoryRecord>& records, const AccountQuotas& quotas,
        std::size_t* rowsWritten = nullptr);
    // Records with updatedAt > since, ascending; at least pageSize of them when there are that
    // many, and never a group of equal updatedAt split, unless the page would then exceed
    // maxRows: it ends there.
    static tl::expected<std::vector<HistoryRecord>, Failure> historyPage(SqlSession& db,
                                                                         std::string_view accountId,
                                                                         double since, int pageSize,
                                                                         int maxRows);
    // The records of one updatedAt after `afterCloudId` in cloudId order, at most maxRows: the
    // rest of a group that a page could not hold.
    static tl::expected<std::vector<HistoryRecord>, Failure> historyGroup(
        SqlSession& db, std::string_view accountId, double updatedAt, std::string_view afterCloudId,
        int maxRows);
    // Whether audio of `bytes` for the record may be stored: UnknownRecord when the account has
    // not pushed the record, QuotaExceeded when the account's audio would pass its quota.
    static tl::expected<void, Failure> audioRoom(SqlSession& db, std::string_view accountId,
                                                 std::string_view cloudId, std::int64_t bytes,
                                                 const AccountQuotas& quotas);
    // After the checks of audioRoom, runs `keepBytes` (which stores the audio's bytes, given `db`
    // so that bytes in the database go in this transaction) and records the audio, under the
    // account's write lock, so that a deletion can
    // never come between the check and the stored bytes.
    static tl::expected<void, Failure> noteAudio(
        SqlSession& db, std::string_view accountId, std::string_view sessionHash,
        std::string_view cloudId, std::int64_t bytes, double now, const AccountQuotas& quotas,
        const std::function<tl::expected<void, Failure>(SqlSession&)>& keepBytes);
};

}  // namespace orvel::server
