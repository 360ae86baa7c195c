#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "SqliteStatement.h"

struct sqlite3;

namespace orvel {

// One SQLite connection, closed when released. Used from one thread only. Other connections,
// on other threads, may write to the same file: a statement that finds the file locked waits
// for it up to busyTimeout before it fails.
class SqliteDatabase {
  public:
    static constexpr int busyTimeoutMs = 5000;

    // Opens (and creates when missing) the file; nullptr when it cannot be opened. The file
    // and SQLite's files beside it are readable by the user alone (0600).
    static std::unique_ptr<SqliteDatabase> open(const QString& path);
    ~SqliteDatabase();
    SqliteDatabase(const SqliteDatabase&) = delete;
    SqliteDatabase& operator=(const SqliteDatabase&) = delete;

    // Runs one or more statements without parameters; answers whether all succeeded.
    bool exec(const char* sql);
    SqliteStatement prepare(const char* sql) { return SqliteStatement(db_, sql); }
    // The statement prepared once for the life of the connection and lent out again on every
    // call, for the statements that run often. It comes back reset with its bindings cleared
    // when the borrower lets it go; while it is out, a second call gets a freshly prepared copy.
    // A borrower must not outlive the connection. Only fixed SQL texts belong here: each
    // distinct text stays prepared until the connection closes.
    SqliteStatement cached(const char* sql);

    // Runs body between "BEGIN IMMEDIATE;" and "COMMIT;". When body answers false or the commit
    // fails, "ROLLBACK;" undoes everything, so the connection is never left inside a
    // transaction. Answers whether the changes were committed. The write lock is taken at the
    // start, waiting for another writer as long as the busy timeout allows: a transaction that
    // began as a reader could not wait for it when it came to write, and would fail.
    bool transaction(const std::function<bool()>& body);
    // Runs body inside one read transaction, so that all it reads comes from one state of the
    // file, whatever other connections commit meanwhile.
    void reading(const std::function<void()>& body);

    // The file the connection is open on.
    QString path() const;

    QString errorMessage() const;
    qint64 lastInsertRowId() const;
    int changes() const;
    sqlite3* handle() const { return db_; }

    // How many statements the cache holds prepared.
    int cachedCount() const { return int(cache_.size()); }

  private:
    struct Cached {
        sqlite3_stmt* stmt = nullptr;
        bool inUse = false;
    };

    // Looks texts up without copying them into a std::string first.
    struct TextHash {
        using is_transparent = void;
        size_t operator()(std::string_view text) const {
            return std::hash<std::string_view>{}(text);
        }
    };

    explicit SqliteDatabase(sqlite3* db) : db_(db) {}
    sqlite3* db_;
    // Keyed by SQL text; entries stay in place, so a borrower's flag stays valid.
    std::unordered_map<std::string, Cached, TextHash, std::equal_to<>> cache_;
};

}  // namespace orvel
