#pragma once

#include <sqlite3.h>

#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

#include <filesystem>
#include <memory>

#include "AccountRig.h"
#include "ServerProcess.h"

namespace orvel::test {

// A real orvel-server on 127.0.0.1, each start with a fresh data folder of its own.
class LoopbackBackend {
  public:
    bool start(const QString& name,
               QProcessEnvironment env = orvel::server::test::cleanEnvironment()) {
        if (!dir_.isValid()) return false;
        server_ = std::make_unique<orvel::server::test::ServerProcess>();
        return server_->start({"--listen", "127.0.0.1:0", "--data", dir_.filePath(name)}, env);
    }

    orvel::server::test::ServerProcess& server() { return *server_; }
    QUrl base() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(server_->port())); }
    QString db() const { return server_->dataDir() + QStringLiteral("/orvel.db"); }
    QString folder(const QString& name) const { return dir_.filePath(name); }
    std::filesystem::path outbox() const {
        return std::filesystem::path(server_->dataDir().toStdString()) / "outbox";
    }

    // The newest code mailed to the address, as the user would read it; "" when none came.
    QString mailedCode(const QString& email) const {
        const auto code = orvel::server::test::codeFromOutbox(outbox(), email.toStdString());
        return code ? QString::fromStdString(*code) : QString();
    }

  private:
    QTemporaryDir dir_;
    std::unique_ptr<orvel::server::test::ServerProcess> server_;
};

// Every row of a query, each column as text ("NULL" for null).
inline QList<QStringList> rowsOf(const QString& db, const char* sql) {
    sqlite3* handle = nullptr;
    QList<QStringList> rows;
    if (sqlite3_open_v2(db.toUtf8().constData(), &handle, SQLITE_OPEN_READONLY, nullptr) ==
        SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(handle, sql, -1, &statement, nullptr);
        while (statement != nullptr && sqlite3_step(statement) == SQLITE_ROW) {
            QStringList row;
            for (int i = 0; i < sqlite3_column_count(statement); ++i) {
                const auto* text = sqlite3_column_text(statement, i);
                row.append(text ? QString::fromUtf8(reinterpret_cast<const char*>(text))
                                : QStringLiteral("NULL"));
            }
            rows.append(row);
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close(handle);
    return rows;
}

// Runs one statement on the server's database, as a test changes what the server holds.
inline bool execOn(const QString& db, const char* sql) {
    sqlite3* handle = nullptr;
    bool ok = sqlite3_open_v2(db.toUtf8().constData(), &handle, SQLITE_OPEN_READWRITE, nullptr) ==
              SQLITE_OK;
    if (ok) sqlite3_busy_timeout(handle, 5000);
    ok = ok && sqlite3_exec(handle, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(handle);
    return ok;
}

}  // namespace orvel::test
