#include "SqliteStatement.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace orvel {

SqliteStatement::SqliteStatement(sqlite3* db, const char* sql) {
    if (!db) return;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) {
        sqlite3_finalize(stmt_);
        stmt_ = nullptr;
    }
}

SqliteStatement::SqliteStatement(sqlite3_stmt* lent, bool* inUse) : stmt_(lent), lentFlag_(inUse) {
    *lentFlag_ = true;
}

SqliteStatement::SqliteStatement(SqliteStatement&& other) noexcept
    : stmt_(std::exchange(other.stmt_, nullptr)),
      lentFlag_(std::exchange(other.lentFlag_, nullptr)) {}

SqliteStatement& SqliteStatement::operator=(SqliteStatement&& other) noexcept {
    if (this != &other) {
        release();
        stmt_ = std::exchange(other.stmt_, nullptr);
        lentFlag_ = std::exchange(other.lentFlag_, nullptr);
    }
    return *this;
}

SqliteStatement::~SqliteStatement() {
    release();
}

void SqliteStatement::release() {
    if (!lentFlag_) {
        sqlite3_finalize(stmt_);
        return;
    }
    // Back to the cache as if freshly prepared: a statement left stepping would hold its read
    // open, and stale bindings would leak into the next use.
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
    *lentFlag_ = false;
    lentFlag_ = nullptr;
}

SqliteStatement& SqliteStatement::bindInt64(int index, qint64 value) {
    if (stmt_) sqlite3_bind_int64(stmt_, index, value);
    return *this;
}

SqliteStatement& SqliteStatement::bindInt32(int index, qint32 value) {
    if (stmt_) sqlite3_bind_int(stmt_, index, value);
    return *this;
}

SqliteStatement& SqliteStatement::bindDouble(int index, double value) {
    if (stmt_) sqlite3_bind_double(stmt_, index, value);
    return *this;
}

SqliteStatement& SqliteStatement::bindDate(int index, Date value) {
    return bindDouble(index, value.secondsSince1970);
}

SqliteStatement& SqliteStatement::bindText(int index, const QString& value) {
    if (!stmt_) return *this;
    const QByteArray utf8 = value.toUtf8();
    // An empty QByteArray may have a null data pointer, which SQLite would store as NULL.
    sqlite3_bind_text(stmt_, index, utf8.isNull() ? "" : utf8.constData(), int(utf8.size()),
                      SQLITE_TRANSIENT);
    return *this;
}

SqliteStatement& SqliteStatement::bindText(int index, const std::optional<QString>& value) {
    return value ? bindText(index, *value) : bindNull(index);
}

SqliteStatement& SqliteStatement::bindOptionalInt64(int index, std::optional<qint64> value) {
    return value ? bindInt64(index, *value) : bindNull(index);
}

SqliteStatement& SqliteStatement::bindNull(int index) {
    if (stmt_) sqlite3_bind_null(stmt_, index);
    return *this;
}

SqliteStatement::Step SqliteStatement::step() {
    if (!stmt_) return Step::error;
    switch (sqlite3_step(stmt_)) {
        case SQLITE_ROW:
            return Step::row;
        case SQLITE_DONE:
            return Step::done;
        default:
            return Step::error;
    }
}

bool SqliteStatement::isNull(int column) const {
    return !stmt_ || sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

qint64 SqliteStatement::int64(int column) const {
    return stmt_ ? sqlite3_column_int64(stmt_, column) : 0;
}

qint32 SqliteStatement::int32(int column) const {
    return stmt_ ? sqlite3_column_int(stmt_, column) : 0;
}

double SqliteStatement::real(int column) const {
    return stmt_ ? sqlite3_column_double(stmt_, column) : 0;
}

Date SqliteStatement::date(int column) const {
    return Date::fromSeconds(real(column));
}

QString SqliteStatement::text(int column) const {
    return optionalText(column).value_or(QString());
}

std::optional<QString> SqliteStatement::optionalText(int column) const {
    if (isNull(column)) return std::nullopt;
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    if (!bytes) return std::nullopt;  // out of memory while converting
    return QString::fromUtf8(bytes, sqlite3_column_bytes(stmt_, column));
}

std::optional<QString> SqliteStatement::optionalText(int column, int sameColumn,
                                                     const QString& same) const {
    if (stmt_ && sqlite3_column_type(stmt_, column) == SQLITE_TEXT &&
        sqlite3_column_type(stmt_, sameColumn) == SQLITE_TEXT) {
        const auto* bytes = sqlite3_column_text(stmt_, column);
        const auto* sameBytes = sqlite3_column_text(stmt_, sameColumn);
        const int size = sqlite3_column_bytes(stmt_, column);
        if (bytes && sameBytes && size == sqlite3_column_bytes(stmt_, sameColumn) &&
            std::memcmp(bytes, sameBytes, size_t(size)) == 0) {
            return same;
        }
    }
    return optionalText(column);
}

std::optional<QString> SqliteStatement::optionalText(int column,
                                                     const std::optional<QString>& known) const {
    if (known && stmt_ && sqlite3_column_type(stmt_, column) == SQLITE_TEXT) {
        const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
        const int size = sqlite3_column_bytes(stmt_, column);
        // ASCII bytes are their own UTF-16 code units, so equal here means equal as text.
        if (bytes && size > 0 && size == known->size() &&
            std::all_of(bytes, bytes + size, [](char c) { return (c & 0x80) == 0; }) &&
            *known == QLatin1StringView(bytes, size)) {
            return known;
        }
    }
    return optionalText(column);
}

std::optional<qint64> SqliteStatement::optionalInt64(int column) const {
    if (isNull(column)) return std::nullopt;
    return int64(column);
}

}  // namespace orvel
