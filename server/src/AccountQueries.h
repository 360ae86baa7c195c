#pragma once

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

    // Records a new code for the address unless policy.maxMails were sent in the mail window;
    // false when throttled (nothing is recorded then).
    static tl::expected<bool, Failure> issueLoginCode(SqlSession& db, std::string_view email,
                                                      std::string_view codeHash, double now,
                                                      const LoginPolicy& policy);
    // Forgets a code whose mail could not be sent, so that it neither works nor counts.
    static tl::expected<void, Failure> withdrawLoginCode(SqlSession& db, std::string_view codeHash);

    // Redeems a code for an installation: on success the account (created on its first sign-in,
    // with `newAccountId`), a session with `sessionHash` and the installation's binding to the
    // account. A null `codeHash` is a code that cannot exist; it counts as a wrong one.
    static tl::expected<RedeemOutcome, Failure> redeemLoginCode(
        SqlSession& db, const std::optional<std::string>& codeHash, std::string_view installId,
        std::string_view sessionHash, std::string_view newAccountId, double now,
        const LoginPolicy& policy);

    static tl::expected<std::optional<Account>, Failure> accountForSession(
        SqlSession& db, std::string_view sessionHash);
    static tl::expected<void, Failure> endSession(SqlSession& db, std::string_view sessionHash);
    // Removes the account's sessions, history, audio rows and dictionary; the account row and
    // its installation bindings stay.
    static tl::expected<void, Failure> deleteAccountData(SqlSession& db,
                                                         std::string_view accountId);
    // The installation's account, for tests and support.
    static tl::expected<std::optional<std::string>, Failure> accountOfInstall(
        SqlSession& db, std::string_view installId);

    // Keeps per cloudId the record with the larger updatedAt; a tie takes the incoming one.
    static tl::expected<void, Failure> mergeHistory(SqlSession& db, std::string_view accountId,
                                                    const std::vector<HistoryRecord>& records);
    // Records with updatedAt > since, ascending; at least pageSize of them when there are that
    // many, and never a group of equal updatedAt split, unless the page would then exceed
    // maxRows: it ends there.
    static tl::expected<std::vector<HistoryRecord>, Failure> historyPage(SqlSession& db,
                                                                         std::string_view accountId,
                                                                         double since, int pageSize,
                                                                         int maxRows);
    // For each updatedAt of `records`, how many stored records of the account other than
    // those share it; values no other record has are absent.
    static tl::expected<std::map<double, std::int64_t>, Failure> othersSharingUpdatedAt(
        SqlSession& db, std::string_view accountId, const std::vector<HistoryRecord>& records);
    static tl::expected<void, Failure> noteAudio(SqlSession& db, std::string_view accountId,
                                                 std::string_view cloudId, std::int64_t bytes,
                                                 double now);

    // Merges the incoming dictionary (last writer wins on updatedAt, a tie takes the incoming
    // one, an alias keeps the larger hits) and returns the account's whole dictionary.
    static tl::expected<Lexicon, Failure> mergeLexicon(SqlSession& db, std::string_view accountId,
                                                       const Lexicon& incoming);
};

}  // namespace orvel::server
