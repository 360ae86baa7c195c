#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

#include "Failure.h"
#include "SqlValue.h"

namespace orvel::server {

// Closes a connection when its owner goes; statements must be finalized before.
struct SqliteCloser {
    void operator()(sqlite3* db) const { sqlite3_close(db); }
};
using SqliteHandle = std::unique_ptr<sqlite3, SqliteCloser>;

// One prepared statement, finalized with its owner. Values are always bound, never spliced into
// SQL. Not thread-safe: the connection's owner serialises its use. Nothing throws: a failed bind
// is remembered and reported by the next step().
class SqliteStatement {
  public:
    static tl::expected<SqliteStatement, Failure> prepare(sqlite3* db, std::string_view sql);

    SqliteStatement(SqliteStatement&& other) noexcept;
    SqliteStatement& operator=(SqliteStatement&& other) noexcept;
    ~SqliteStatement();
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    // Parameters are numbered from 1, as in SQLite.
    SqliteStatement& bind(int index, std::string_view value);
    SqliteStatement& bind(int index, std::int64_t value);
    SqliteStatement& bind(int index, double value);
    SqliteStatement& bind(int index, const std::optional<std::string>& value);
    SqliteStatement& bind(int index, const std::optional<std::int64_t>& value);
    SqliteStatement& bind(int index, const SqlValue& value);

    // Runs to the next row: true when a row is ready, false when the statement is done.
    tl::expected<bool, Failure> step();

    // Steps to the end, for statements that return no rows or whose rows are not needed.
    tl::expected<void, Failure> run();

    // Makes the statement ready for new values.
    void reset();

    std::string columnText(int column) const;
    std::int64_t columnInt64(int column) const;
    int columnCount() const;
    // The cell with the type SQLite holds it in.
    SqlValue columnValue(int column) const;

  private:
    SqliteStatement(sqlite3* db, sqlite3_stmt* statement) : db_(db), statement_(statement) {}
    void remember(int rc, const char* what);
    Failure failure(int rc, const char* what) const;

    sqlite3* db_ = nullptr;
    sqlite3_stmt* statement_ = nullptr;
    std::optional<Failure> bindFailure_;
};

// Resets a reused statement when the scope ends, whatever path leaves it.
class ResetOnExit {
  public:
    explicit ResetOnExit(SqliteStatement& statement) : statement_(statement) {}
    ~ResetOnExit() { statement_.reset(); }
    ResetOnExit(const ResetOnExit&) = delete;
    ResetOnExit& operator=(const ResetOnExit&) = delete;

  private:
    SqliteStatement& statement_;
};

}  // namespace orvel::server
