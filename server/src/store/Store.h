#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

#include "AccountRecords.h"
#include "Failure.h"
#include "SqlSession.h"
#include "StoreRecords.h"

namespace orvel::server {

// Everything the server keeps between requests. Implementations are thread-safe, and a call
// that returns success has made its change durable against a crash of the process. Nothing
// throws: failures come back as the error of the expected.
class Store {
  public:
    virtual ~Store() = default;

    // Install credentials, reports and results: the same SQL on every store (ServiceQueries
    // documents each call).
    tl::expected<void, Failure> addInstallCredential(std::string_view installId,
                                                     std::string_view credentialHash, double now);
    tl::expected<std::optional<std::string>, Failure> installForCredential(
        std::string_view credentialHash);
    tl::expected<std::string, Failure> saveReport(const ReportRecord& report,
                                                  std::string_view fingerprint,
                                                  std::string_view newId, double now,
                                                  std::uint64_t quotaBytes);
    tl::expected<void, Failure> addResult(const ResultRecord& result, double now);

    // Succeeds when the store answers a query now; for the health check.
    tl::expected<void, Failure> ping();

    // Accounts, sign-in codes, sessions, history and dictionary: the same SQL on every store
    // (AccountQueries, LoginQueries and LexiconMerge document each call).
    tl::expected<bool, Failure> issueLoginCode(std::string_view email, std::string_view codeHash,
                                               double now, const LoginPolicy& policy);
    tl::expected<void, Failure> withdrawLoginCode(std::string_view codeHash);
    tl::expected<RedeemOutcome, Failure> redeemLoginCode(const std::optional<std::string>& codeHash,
                                                         std::string_view installId,
                                                         std::string_view network,
                                                         std::string_view sessionHash,
                                                         std::string_view newAccountId, double now,
                                                         const LoginPolicy& policy);
    // The session's account while the session is in use (LoginPolicy's idle lifetime).
    tl::expected<std::optional<Account>, Failure> accountForSession(std::string_view sessionHash);
    tl::expected<std::optional<Account>, Failure> accountForSession(std::string_view sessionHash,
                                                                    double now,
                                                                    double idleLifetime);
    tl::expected<void, Failure> endSession(std::string_view sessionHash);
    tl::expected<void, Failure> deleteAccountData(
        std::string_view accountId,
        const std::function<tl::expected<void, Failure>(SqlSession&)>& alsoRemove =
            [](SqlSession&) { return tl::expected<void, Failure>(); });
    tl::expected<bool, Failure> spendAllowance(std::string_view key, int limit, double period,
                                               double now);
    tl::expected<std::optional<std::string>, Failure> accountOfInstall(std::string_view installId);
    // The writes of an account, each checked against its session and the quotas set here. Each
    // sets `rowsWritten`, when given, to the rows it changed, also when it then failed.
    tl::expected<HistoryMerge, Failure> mergeHistory(std::string_view accountId,
                                                     std::string_view sessionHash,
                                                     const std::vector<HistoryRecord>& records,
                                                     std::size_t* rowsWritten = nullptr);
    tl::expected<std::vector<HistoryRecord>, Failure> historyPage(std::string_view accountId,
                                                                  double since, int pageSize,
                                                                  int maxRows);
    tl::expected<std::vector<HistoryRecord>, Failure> historyGroup(std::string_view accountId,
                                                                   double updatedAt,
                                                                   std::string_view afterCloudId,
                                                                   int maxRows);
    // Whether `bytes` of audio for the record would be kept now; the write checks again.
    tl::expected<void, Failure> audioRoom(std::string_view accountId, std::string_view cloudId,
                                          std::int64_t bytes);
    tl::expected<void, Failure> noteAudio(
        std::string_view accountId, std::string_view sessionHash, std::string_view cloudId,
        std::int64_t bytes, double now,
        const std::function<tl::expected<void, Failure>(SqlSession&)>& keepBytes);
    // Merges a dictionary push (LexiconMerge) and answers what the pusher lacks.
    tl::expected<Lexicon, Failure> mergeLexicon(std::string_view accountId,
                                                std::string_view sessionHash,
                                                const Lexicon& incoming,
                                                std::size_t* rowsWritten = nullptr);

    // Set before the store is shared between threads.
    void setQuotas(const AccountQuotas& quotas) { quotas_ = quotas; }
    const AccountQuotas& quotas() const { return quotas_; }

  protected:
    // Runs `work` on a connection of the store's, held for this thread until it returns; a
    // failure when no connection can be had.
    virtual tl::expected<void, Failure> withSession(
        const std::function<void(SqlSession&)>& work) = 0;

  private:
    template <typename T, typename Query>
    tl::expected<T, Failure> onSession(Query&& query);

    AccountQuotas quotas_;
};

}  // namespace orvel::server
