#include "SqliteDatabase.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>

namespace orvel {
namespace {

// SQLite creates a database with the umask's mode (0644 as a rule) and gives its -wal, -shm
// and -journal files the mode of the database: a database that exists as 0600 before SQLite
// opens it keeps every file of it private. Files of earlier versions are closed to others too.
// An existing file is changed by its name only: closing any descriptor of a file drops every
// POSIX lock this process holds on it, those of connections already open to it included, and
// another process could then take the database for unused and remove its write-ahead log.
void makePrivate(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    struct stat st {};
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
        const QByteArray file = name + suffix;
        if (::stat(file.constData(), &st) == 0 && (st.st_mode & 077) != 0) {
            ::chmod(file.constData(), st.st_mode & 0700);
        }
    }
    if (::stat(name.constData(), &st) == 0) return;
    // Nothing can hold a lock on a file that did not exist; EEXIST means it came meanwhile.
    const int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) ::close(fd);  // else SQLite reports why it cannot open the file
}

}  // namespace

std::unique_ptr<SqliteDatabase> SqliteDatabase::open(const QString& path) {
    // Before SQLite's first use: a connection takes cache pages as it reads them, rather than
    // setting up twenty at once, which the small databases here never fill.
    static const bool pagesOnDemand =
        sqlite3_config(SQLITE_CONFIG_PAGECACHE, nullptr, 0, 0) == SQLITE_OK;
    Q_UNUSED(pagesOnDemand);
    makePrivate(path);
    sqlite3* db = nullptr;
    const int rc = sqlite3_open(path.toUtf8().constData(), &db);
    if (rc != SQLITE_OK) {
        sqlite3_close(db);  // a handle is returned even on failure
        return nullptr;
    }
    sqlite3_busy_timeout(db, busyTimeoutMs);
    return std::unique_ptr<SqliteDatabase>(new SqliteDatabase(db));
}

SqliteDatabase::~SqliteDatabase() {
    for (auto& [sql, entry] : cache_) sqlite3_finalize(entry.stmt);
    sqlite3_close_v2(db_);
}

SqliteStatement SqliteDatabase::cached(const char* sql) {
    auto it = cache_.find(std::string_view(sql));
    if (it == cache_.end()) it = cache_.try_emplace(std::string(sql)).first;
    Cached& entry = it->second;
    if (entry.inUse) return prepare(sql);
    if (!entry.stmt && sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &entry.stmt,
                                          nullptr) != SQLITE_OK) {
        sqlite3_finalize(entry.stmt);
        entry.stmt = nullptr;
        cache_.erase(it);
        return SqliteStatement();  // invalid, as a failed prepare is
    }
    return SqliteStatement(entry.stmt, &entry.inUse);
}

bool SqliteDatabase::exec(const char* sql) {
    return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

bool SqliteDatabase::transaction(const std::function<bool()>& body) {
    if (!exec("BEGIN IMMEDIATE;")) return false;
    if (body() && exec("COMMIT;")) return true;
    exec("ROLLBACK;");
    return false;
}

void SqliteDatabase::reading(const std::function<void()>& body) {
    const bool begun = exec("BEGIN;");
    body();
    if (begun) exec("COMMIT;");
}

QString SqliteDatabase::path() const {
    const char* name = sqlite3_db_filename(db_, "main");
    return name ? QString::fromUtf8(name) : QString();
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
