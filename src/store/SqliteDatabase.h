#pragma once

#include <QString>

#include <functional>
#include <memory>

#include "SqliteStatement.h"

struct sqlite3;

namespace orvel {

// One SQLite connection, closed when released. Used from one thread only.
class SqliteDatabase {
  public:
    // Opens (and creates when missing) the file; nullptr when it cannot be opened. The file
    // and SQLite's files beside it are readable by the user alone (0600).
    static std::unique_ptr<SqliteDatabase> open(const QString& path);
    ~SqliteDatabase();
    SqliteDatabase(const SqliteDatabase&) = delete;
    SqliteDatabase& operator=(const SqliteDatabase&) = delete;

    // Runs one or more statements without parameters; answers whether all succeeded.
    bool exec(const char* sql);
    SqliteStatement prepare(const char* sql) { return SqliteStatement(db_, sql); }

    // Runs body between "BEGIN;" and "COMMIT;". When body answers false or the commit fails,
    // "ROLLBACK;" undoes everything, so the connection is never left inside a transaction.
    // Answers whether the changes were committed.
    bool transaction(const std::function<bool()>& body);

    QString errorMessage() const;
    qint64 lastInsertRowId() const;
    int changes() const;
    sqlite3* handle() const { return db_; }

  private:
    explicit SqliteDatabase(sqlite3* db) : db_(db) {}
    sqlite3* db_;
};

}  // namespace orvel
