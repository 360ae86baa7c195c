#include "TestStore.h"

#include <libpq-fe.h>
#include <sqlite3.h>

#include <cstdlib>
#include <stdexcept>

#include "PostgresStore.h"
#include "SqliteStore.h"
#include "Tokens.h"

namespace orvel::server::test {

namespace {

std::string urlOf(const std::string& database) {
    return "postgresql:///" + database + "?host=" + postgresTestHost() + "&user=orvel";
}

bool postgresExec(const std::string& url, const std::string& sql) {
    PGconn* conn = PQconnectdb(url.c_str());
    bool ok = PQstatus(conn) == CONNECTION_OK;
    if (ok) {
        PGresult* result = PQexec(conn, sql.c_str());
        const auto status = PQresultStatus(result);
        ok = status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
        PQclear(result);
    }
    PQfinish(conn);
    return ok;
}

}  // namespace

const char* nameOf(StoreKind kind) {
    return kind == StoreKind::Sqlite ? "sqlite" : "postgresql";
}

std::string postgresTestHost() {
    const char* host = std::getenv("ORVEL_TEST_PG_HOST");
    return host != nullptr ? std::string(host) : std::string();
}

TestStore::TestStore(StoreKind kind) : kind_(kind) {
    if (kind_ == StoreKind::Sqlite) return;
    if (postgresTestHost().empty()) throw std::runtime_error("no PostgreSQL test cluster");
    database_ = "orvel_test_" + Tokens::randomHex(8).value_or("0");
    if (!postgresExec(urlOf("postgres"), "CREATE DATABASE " + database_)) {
        throw std::runtime_error("cannot create a PostgreSQL test database");
    }
    url_ = urlOf(database_);
}

TestStore::~TestStore() {
    if (!database_.empty()) {
        postgresExec(urlOf("postgres"), "DROP DATABASE " + database_ + " WITH (FORCE)");
    }
}

ServerConfig TestStore::configure(ServerConfig config) const {
    config.databaseUrl = url_;
    return config;
}

bool TestStore::exec(const std::string& sql, const std::filesystem::path& dataDir) const {
    if (kind_ == StoreKind::Postgres) return postgresExec(url_, sql);
    sqlite3* db = nullptr;
    bool ok = sqlite3_open((dataDir / "orvel.db").c_str(), &db) == SQLITE_OK;
    if (ok) {
        sqlite3_busy_timeout(db, 5000);
        ok = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    sqlite3_close(db);
    return ok;
}

std::unique_ptr<Store> TestStore::open(const std::filesystem::path& dataDir) const {
    if (kind_ == StoreKind::Postgres) {
        auto store = PostgresStore::open(url_, 2);
        if (!store) throw std::runtime_error(store.error().message);
        return std::move(*store);
    }
    auto store = SqliteStore::open(dataDir / "orvel.db");
    if (!store) throw std::runtime_error(store.error().message);
    return std::move(*store);
}

}  // namespace orvel::server::test
