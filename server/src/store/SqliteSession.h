#pragma once

#include <sqlite3.h>

#include <map>
#include <string>

#include "SqlSession.h"
#include "SqliteStatement.h"

namespace orvel::server {

// A SqlSession on a SQLite connection that its owner serialises; statements are prepared once
// and kept until the session goes.
class SqliteSession final : public SqlSession {
  public:
    explicit SqliteSession(sqlite3* db) : db_(db) {}

    tl::expected<std::vector<SqlRow>, Failure> query(std::string_view sql,
                                                     const std::vector<SqlValue>& params) override;
    tl::expected<void, Failure> begin() override;
    tl::expected<void, Failure> commit() override;
    void rollback() override;
    // Transactions on one SQLite file are exclusive already.
    tl::expected<void, Failure> lockKey(std::string_view) override { return {}; }

  private:
    tl::expected<void, Failure> exec(const char* sql);

    sqlite3* db_;
    std::map<std::string, SqliteStatement, std::less<>> statements_;
};

}  // namespace orvel::server
