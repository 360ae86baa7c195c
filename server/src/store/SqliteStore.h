#pragma once

#include <condition_variable>
#include <cstdint>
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
// the process (a power loss may take the last ones back). One connection serves all threads,
// one at a time.
class SqliteStore final : public Store {
  public:
    // Opens or creates the database and brings its tables up to date.
    static tl::expected<std::unique_ptr<SqliteStore>, Failure> open(
        const std::filesystem::path& file);

    SqliteStore(const SqliteStore&) = delete;
    SqliteStore& operator=(const SqliteStore&) = delete;

  protected:
    tl::expected<void, Failure> withSession(const std::function<void(SqlSession&)>& work) override;

  private:
    explicit SqliteStore(SqliteHandle db) : db_(std::move(db)), session_(db_.get()) {}

    // The connection is handed out in the order it was asked for, so that a thread that takes
    // it again and again (a large dictionary merge, step after step) lets the others in between.
    std::mutex mutex_;
    std::condition_variable turn_;
    std::uint64_t nextTicket_ = 0;  // guarded by mutex_
    std::uint64_t serving_ = 0;     // guarded by mutex_
    // Declared first, so destroyed last: the session's statements are finalized before the
    // connection closes.
    SqliteHandle db_;
    SqliteSession session_;  // every query's statements, prepared once, used in turn
};

}  // namespace orvel::server
