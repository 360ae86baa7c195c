/*
 * Wraps one prepared SQLite statement: bind the values, step through the rows while reading
 * columns, then reset to run it again. Result codes from preparing, binding and stepping go
 * through one check that throws StoreError.
 */
#include "SqliteStatement.h"

#include "StoreError.h"

namespace orvel::server {

SqliteStatement::SqliteStatement(sqlite3* db, std::string_view sql) : db_(db) {
    const int rc = sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()),
                                      SQLITE_PREPARE_PERSISTENT, &statement_, nullptr);
    check(rc, "prepare");
}

SqliteStatement::~SqliteStatement() {
    sqlite3_finalize(statement_);
}

void SqliteStatement::check(int rc, const char* what) const {
    if (rc == SQLITE_OK || rc == SQLITE_ROW || rc == SQLITE_DONE) return;
    // sqlite3_errmsg describes the latest call on the connection, so check has to follow the
    // failing call directly.
    throw StoreError(std::string("sqlite ") + what + ": " + sqlite3_errstr(rc) + " (" +
                     sqlite3_errmsg(db_) + ")");
}

SqliteStatement& SqliteStatement::bind(int index, std::string_view value) {
    // SQLITE_TRANSIENT makes SQLite copy the text, so the caller's buffer may go away before
    // step().
    check(sqlite3_bind_text64(statement_, index, value.data(), value.size(), SQLITE_TRANSIENT,
                              SQLITE_UTF8),
          "bind");
    return *this;
}

SqliteStatement& SqliteStatement::bind(int index, std::int64_t value) {
    check(sqlite3_bind_int64(statement_, index, value), "bind");
    return *this;
}

SqliteStatement& SqliteStatement::bind(int index, double value) {
    check(sqlite3_bind_double(statement_, index, value), "bind");
    return *this;
}

SqliteStatement& SqliteStatement::bind(int index, const std::optional<std::string>& value) {
    if (value) return bind(index, std::string_view(*value));
    check(sqlite3_bind_null(statement_, index), "bind");
    return *this;
}

SqliteStatement& SqliteStatement::bind(int index, const std::optional<std::int64_t>& value) {
    if (value) return bind(index, *value);
    check(sqlite3_bind_null(statement_, index), "bind");
    return *this;
}

// True means a row is ready to read, false that the statement has finished.
bool SqliteStatement::step() {
    const int rc = sqlite3_step(statement_);
    check(rc, "step");
    return rc == SQLITE_ROW;
}

void SqliteStatement::reset() {
    // The result is ignored because it only repeats an error that step() has already thrown.
    sqlite3_reset(statement_);
    // Bindings survive a reset; clearing them makes a forgotten bind NULL instead of the previous
    // value.
    sqlite3_clear_bindings(statement_);
}

std::string SqliteStatement::columnText(int column) const {
    const auto* text = sqlite3_column_text(statement_, column);
    if (text == nullptr) return {};
    // The byte count is asked for after the text, since fetching the text may convert the value.
    // Using it keeps embedded nulls.
    return std::string(reinterpret_cast<const char*>(text),
                       static_cast<std::size_t>(sqlite3_column_bytes(statement_, column)));
}

std::int64_t SqliteStatement::columnInt64(int column) const {
    return sqlite3_column_int64(statement_, column);
}

}  // namespace orvel::server
