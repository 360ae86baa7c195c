#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>

#include "SqliteSession.h"
#include "SqliteStatement.h"
#include "Store.h"

namespace orvel::server {

// The Store in one SQLite file in WAL mode. Each change is its own transaction, committed
// before the call returns; synchronous=NORMAL keeps every committed change across a crash of
// the process (a power loss may take the last ones back). One connection serves all threads.
class SqliteStore final : public Store {
  public:
    // Opens or creates the database and brings its tables up to date.
    static tl::expected<std::unique_ptr<SqliteStore>, Failure> open(
        const std::filesystem::path& file);

    SqliteStore(const SqliteStore&) = delete;
    SqliteStore& operator=(const SqliteStore&) = delete;

    tl::expected<void, Failure> addInstallCredential(std::string_view installId,
                                                     std::string_view credentialHash,
                                                     double now) override;
    tl::expected<std::optional<std::string>, Failure> installForCredential(
        std::string_view credentialHash) override;
    tl::expected<std::string, Failure> saveReport(const ReportRecord& report,
                                                  std::string_view fingerprint,
                                                  std::string_view newId, double now,
                                                  std::uint64_t quotaBytes) override;
    tl::expected<void, Failure> addResult(const ResultRecord& result, double now) override;

  protected:
    tl::expected<void, Failure> withSession(const std::function<void(SqlSession&)>& work) override;

  private:
    // The statements, prepared once and reused under mutex_.
    struct Statements {
        SqliteStatement insertInstall;
        SqliteStatement insertCredential;
        SqliteStatement findCredential;
        SqliteStatement upsertReport;
        SqliteStatement reportSize;
        SqliteStatement reportUsage;
        SqliteStatement addReportUsage;
        SqliteStatement insertResult;
    };

    SqliteStore(SqliteHandle db, Statements statements)
        : db_(std::move(db)), statements_(std::move(statements)), session_(db_.get()) {}

    std::mutex mutex_;
    // Declared first, so destroyed last: the statements are finalized before the connection
    // closes.
    SqliteHandle db_;
    Statements statements_;
    SqliteSession session_;  // the account queries' statements, on the same connection
};

}  // namespace orvel::server
