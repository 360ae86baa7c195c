#include "SqliteDatabase.h"

#include <sqlite3.h>

namespace orvel {

std::unique_ptr<SqliteDatabase> SqliteDatabase::open(const QString& path) {
    sqlite3* db = nullptr;
    const int rc = sqlite3_open(path.toUtf8().constData(), &db);
    if (rc != SQLITE_OK) {
        sqlite3_close(db);  // a handle is returned even on failure
        return nullptr;
    }
    return std::unique_ptr<SqliteDatabase>(new SqliteDatabase(db));
}

SqliteDatabase::~SqliteDatabase() {
    sqlite3_close_v2(db_);
}

bool SqliteDatabase::exec(const char* sql) {
    return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

bool SqliteDatabase::transaction(const std::function<bool()>& body) {
    if (!exec("BEGIN;")) return false;
    if (body() && exec("COMMIT;")) return true;
    exec("ROLLBACK;");
    return false;
}

QString SqliteDatabase::errorMessage() const {
    return QString::fromUtf8(sqlite3_errmsg(db_));
}

qint64 SqliteDatabase::lastInsertRowId() const {
    return sqlite3_last_insert_rowid(db_);
}

int SqliteDatabase::changes() const {
    return sqlite3_changes(db_);
}

}  // namespace orvel
