#pragma once

#include <sqlite3.h>

#include <filesystem>
#include <memory>
#include <mutex>

#include "SqliteStatement.h"
#include "Store.h"

namespace orvel::server {

// The Store in one SQLite file in WAL mode. Each change is its own transaction, committed
// before the call returns; synchronous=NORMAL keeps every committed change across a crash of
// the process (a power loss may take the last ones back). One connection serves all threads.
class SqliteStore final : public Store {
  public:
    // Opens or creates the database and brings its tables up to date. Throws StoreError.
    explicit SqliteStore(const std::filesystem::path& file);
    ~SqliteStore() override;
    SqliteStore(const SqliteStore&) = delete;
    SqliteStore& operator=(const SqliteStore&) = delete;

    void addInstallCredential(std::string_view installId, std::string_view credentialHash,
                              double now) override;
    std::optional<std::string> installForCredential(std::string_view credentialHash) override;
    std::string saveReport(const ReportRecord& report, std::string_view fingerprint,
                           std::string_view newId, double now) override;
    void addResult(const ResultRecord& result, double now) override;

  private:
    void execute(const char* sql);
    void migrate();

    std::mutex mutex_;
    sqlite3* db_ = nullptr;
    // Prepared once and reused under mutex_; destroyed before the connection closes.
    std::unique_ptr<SqliteStatement> insertInstall_;
    std::unique_ptr<SqliteStatement> insertCredential_;
    std::unique_ptr<SqliteStatement> findCredential_;
    std::unique_ptr<SqliteStatement> upsertReport_;
    std::unique_ptr<SqliteStatement> insertResult_;
};

}  // namespace orvel::server
