#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvel::server {

// One prepared statement, finalized with its owner. Values are always bound, never spliced into
// SQL. Not thread-safe: the connection's owner serialises its use.
class SqliteStatement {
  public:
    SqliteStatement(sqlite3* db, std::string_view sql);
    ~SqliteStatement();
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    // Parameters are numbered from 1, as in SQLite.
    SqliteStatement& bind(int index, std::string_view value);
    SqliteStatement& bind(int index, std::int64_t value);
    SqliteStatement& bind(int index, double value);
    SqliteStatement& bind(int index, const std::optional<std::string>& value);
    SqliteStatement& bind(int index, const std::optional<std::int64_t>& value);

    // Runs to the next row: true when a row is ready, false when the statement is done.
    bool step();

    // Makes the statement ready for new values.
    void reset();

    std::string columnText(int column) const;
    std::int64_t columnInt64(int column) const;

  private:
    void check(int rc, const char* what) const;

    sqlite3* db_;
    sqlite3_stmt* statement_ = nullptr;
};

}  // namespace orvel::server
