/*
 * Owns one sqlite3_stmt through its whole cycle: prepare compiles it, bind fills the parameters,
 * step or run executes it, the column readers look at the current row, and reset readies it for
 * another round. Bind calls can be chained because an error is kept in bindFailure_ instead of
 * being returned; step then refuses to run until reset clears it. Column values may be read only
 * after a step that answered true, and before the next step or reset.
 */
#include "SqliteStatement.h"

#include <utility>

namespace orvel::server {

tl::expected<SqliteStatement, Failure> SqliteStatement::prepare(sqlite3* db, std::string_view sql) {
    sqlite3_stmt* statement = nullptr;
    // The length is passed because a string_view need not end in a NUL. No tail pointer is asked
    // for, so only the first statement in `sql` is compiled. The persistent flag tells SQLite that
    // the statement will be kept for long.
    const int rc = sqlite3_prepare_v3(db, sql.data(), static_cast<int>(sql.size()),
                                      SQLITE_PREPARE_PERSISTENT, &statement, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(statement);
        return tl::make_unexpected(Failure::error(std::string("sqlite prepare: ") +
                                                  sqlite3_errstr(rc) + " (" + sqlite3_errmsg(db) +
                                                  ")"));
    }
    return SqliteStatement(db, statement);
}

// The source is left with a null handle, which sqlite3_finalize ignores, so the statement is
// finalized once however often it moves.
SqliteStatement::SqliteStatement(SqliteStatement&& other) noexcept
    : db_(other.db_),
      statement_(std::exchange(other.statement_, nullptr)),
      bindFailure_(std::move(other.bindFailure_)) {}

SqliteStatement& SqliteStatement::operator=(SqliteStatement&& other) noexcept {
    // Without this check a self-move would finalize the very handle it goes on to keep.
    if (this != &other) {
        sqlite3_finalize(statement_);
        db_ = other.db_;
        statement_ = std::exchange(other.statement_, nullptr);
        bindFailure_ = std::move(other.bindFailure_);
    }
    return *this;
}

SqliteStatement::~SqliteStatement() {
    sqlite3_finalize(statement_);
}

// Joins the general meaning of `rc` with the connection's latest message, so it has to be called
// before another SQLite call on that connection replaces the message.
Failure SqliteStatement::failure(int rc, const char* what) const {
    return Failure::error(std::string("sqlite ") + what + ": " + sqlite3_errstr(rc) + " (" +
                          sqlite3_errmsg(db_) + ")");
}

void SqliteStatement::remember(int rc, const char* what) {
    // The first failure wins, so the report names the original cause and not a later one.
    if (rc != SQLITE_OK && !bindFailure_) bindFailure_ = failure(rc, what);
}

SqliteStatement& SqliteStatement::bind(int index, std::string_view value) {
    // SQLITE_TRANSIENT makes SQLite copy the text at once, so the caller's buffer may go away
    // before step().
    remember(sqlite3_bind_text64(statement_, index, value.data(), value.size(), SQLITE_TRANSIENT,
                                 SQLITE_UTF8),
             "bind");
    return *this;
}

SqliteStatement& SqliteStatement::bind(int index, std::int64_t value) {
    remember(sqlite3_bind_int64(statement_, index, value), "bind");
    return *this;
}

SqliteStatement& SqliteStatement::bind(int index, double value) {
    remember(sqlite3_bind_double(statement_, index, value), "bind");
    return *this;
}

SqliteStatement& SqliteStatement::bind(int index, const std::optional<std::string>& value) {
    if (value) return bind(index, std::string_view(*value));
    remember(sqlite3_bind_null(statement_, index), "bind");
    return *this;
}

SqliteStatement& SqliteStatement::bind(int index, const std::optional<std::int64_t>& value) {
    if (value) return bind(index, *value);
    remember(sqlite3_bind_null(statement_, index), "bind");
    return *this;
}

// The explicit string_view picks the text overload; a plain std::string would convert equally well
// to several overloads and be ambiguous. What remains after the three typed cases is the null
// alternative.
SqliteStatement& SqliteStatement::bind(int index, const SqlValue& value) {
    if (const auto* text = std::get_if<std::string>(&value))
        return bind(index, std::string_view(*text));
    if (const auto* number = std::get_if<std::int64_t>(&value)) return bind(index, *number);
    if (const auto* real = std::get_if<double>(&value)) return bind(index, *real);
    remember(sqlite3_bind_null(statement_, index), "bind");
    return *this;
}

tl::expected<bool, Failure> SqliteStatement::step() {
    // Checked before SQLite is called, so a statement with a missing value never executes, not
    // even in part.
    if (bindFailure_) return tl::make_unexpected(*bindFailure_);
    const int rc = sqlite3_step(statement_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    return tl::make_unexpected(failure(rc, "step"));
}

tl::expected<void, Failure> SqliteStatement::run() {
    for (;;) {
        auto row = step();
        if (!row) return tl::make_unexpected(std::move(row.error()));
        if (!*row) return {};
    }
}

// Both SQLite calls are needed, since sqlite3_reset keeps the bound values. After clearing, a
// parameter that is not bound again reads as NULL instead of its previous value. The code from
// sqlite3_reset only repeats a failure that step() has already returned.
void SqliteStatement::reset() {
    sqlite3_reset(statement_);
    sqlite3_clear_bindings(statement_);
    bindFailure_.reset();
}

std::string SqliteStatement::columnText(int column) const {
    // The text must be fetched before its size: this call may convert the cell to UTF-8, and
    // sqlite3_column_bytes then counts that form. Using the size keeps embedded NULs. A null cell
    // becomes an empty string here; columnValue tells the two apart.
    const auto* text = sqlite3_column_text(statement_, column);
    if (text == nullptr) return {};
    return std::string(reinterpret_cast<const char*>(text),
                       static_cast<std::size_t>(sqlite3_column_bytes(statement_, column)));
}

std::int64_t SqliteStatement::columnInt64(int column) const {
    return sqlite3_column_int64(statement_, column);
}

int SqliteStatement::columnCount() const {
    return sqlite3_column_count(statement_);
}

SqlValue SqliteStatement::columnValue(int column) const {
    // The type is asked before any value is read, because a conversion by a column reader would
    // leave it undefined. Text and blobs both take the default branch and come back as a
    // std::string of their bytes.
    switch (sqlite3_column_type(statement_, column)) {
        case SQLITE_INTEGER:
            return SqlValue(std::int64_t(sqlite3_column_int64(statement_, column)));
        case SQLITE_FLOAT:
            return SqlValue(sqlite3_column_double(statement_, column));
        case SQLITE_NULL:
            return SqlValue();
        default:
            return SqlValue(columnText(column));
    }
}

}  // namespace orvel::server
