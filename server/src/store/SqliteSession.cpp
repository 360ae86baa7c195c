/*
 * Runs SQL on one SQLite connection and keeps the compiled statement for each SQL text in a map,
 * so a repeated query skips preparation. A query binds its values, steps to the end and copies the
 * rows out before the statement is reset for its next use. The transaction calls bypass that map
 * and go through sqlite3_exec.
 */
#include "SqliteSession.h"

namespace orvel::server {

tl::expected<std::vector<SqlRow>, Failure> SqliteSession::query(
    std::string_view sql, const std::vector<SqlValue>& params) {
    auto found = statements_.find(sql);
    if (found == statements_.end()) {
        auto prepared = SqliteStatement::prepare(db_, sql);
        if (!prepared) return tl::make_unexpected(std::move(prepared.error()));
        found = statements_.emplace(std::string(sql), std::move(*prepared)).first;
    }
    SqliteStatement& statement = found->second;
    // Covers the error returns below as well: a statement left in mid-run would stay active on the
    // connection and carry its old values into the next query with the same text.
    const ResetOnExit reset(statement);
    for (std::size_t i = 0; i < params.size(); ++i) {
        // params[0] becomes ?1. A bind that fails is not seen here but comes back from the first
        // step().
        statement.bind(static_cast<int>(i + 1), params[i]);
    }
    std::vector<SqlRow> rows;
    for (;;) {
        auto row = statement.step();
        if (!row) return tl::make_unexpected(std::move(row.error()));
        if (!*row) break;
        SqlRow cells;
        const int columns = statement.columnCount();
        cells.reserve(static_cast<std::size_t>(columns));
        for (int column = 0; column < columns; ++column) {
            cells.push_back(statement.columnValue(column));
        }
        rows.push_back(std::move(cells));
    }
    return rows;
}

tl::expected<void, Failure> SqliteSession::exec(const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        const std::string reason = error != nullptr ? error : "unknown error";
        sqlite3_free(error);
        return tl::make_unexpected(Failure::error("sqlite exec: " + reason));
    }
    return {};
}

tl::expected<void, Failure> SqliteSession::begin() {
    return exec("BEGIN IMMEDIATE");
}

tl::expected<void, Failure> SqliteSession::commit() {
    return exec("COMMIT");
}

void SqliteSession::rollback() {
    // The result is ignored on purpose: after some failed commits SQLite has already rolled back,
    // and this then only reports that no transaction is active.
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
}

}  // namespace orvel::server
