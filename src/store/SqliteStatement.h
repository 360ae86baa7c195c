#pragma once

#include <QString>

#include <optional>

#include "support/Date.h"

struct sqlite3;
struct sqlite3_stmt;

namespace orvel {

// One prepared statement, finalized when it goes out of scope, so no statement outlives the
// call that prepared it; or one lent by its connection's cache, which is reset and has its
// bindings cleared when it goes out of scope instead (see SqliteDatabase::cached). Texts are
// bound as copies the library owns. An invalid statement (failed preparation) binds nothing
// and every step reports an error.
class SqliteStatement {
  public:
    enum class Step { row, done, error };

    SqliteStatement() = default;
    SqliteStatement(sqlite3* db, const char* sql);
    // Borrows a statement of a cache; inUse is set while it is lent and cleared on return.
    SqliteStatement(sqlite3_stmt* lent, bool* inUse);
    SqliteStatement(SqliteStatement&& other) noexcept;
    SqliteStatement& operator=(SqliteStatement&& other) noexcept;
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;
    ~SqliteStatement();

    bool isValid() const { return stmt_ != nullptr; }

    // Parameters are numbered from 1, as in SQL.
    SqliteStatement& bindInt64(int index, qint64 value);
    SqliteStatement& bindInt32(int index, qint32 value);
    SqliteStatement& bindDouble(int index, double value);
    SqliteStatement& bindDate(int index, Date value);  // REAL seconds since 1970
    SqliteStatement& bindText(int index, const QString& value);
    SqliteStatement& bindText(int index, const std::optional<QString>& value);  // NULL if absent
    SqliteStatement& bindOptionalInt64(int index, std::optional<qint64> value);
    SqliteStatement& bindNull(int index);

    Step step();
    // Steps once and answers whether the statement ran to completion.
    bool run() { return step() == Step::done; }

    // Columns are numbered from 0, as in the library.
    bool isNull(int column) const;
    qint64 int64(int column) const;
    qint32 int32(int column) const;
    double real(int column) const;
    Date date(int column) const;
    QString text(int column) const;  // NULL reads as the empty text
    std::optional<QString> optionalText(int column) const;
    std::optional<qint64> optionalInt64(int column) const;
    // As optionalText, but answers `same` without converting again when the column holds the
    // very bytes of `sameColumn` of this row, whose text `same` is: one shared copy.
    std::optional<QString> optionalText(int column, int sameColumn, const QString& same) const;
    // As optionalText, but answers `known` itself when the column holds that very text in
    // plain ASCII: for short values that repeat from row to row.
    std::optional<QString> optionalText(int column, const std::optional<QString>& known) const;

  private:
    void release();

    sqlite3_stmt* stmt_ = nullptr;
    bool* lentFlag_ = nullptr;  // set when borrowed from a cache
};

}  // namespace orvel
