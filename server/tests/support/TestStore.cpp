/*
 * Gives each test a store to run on and the means to reach behind it. For PostgreSQL the
 * constructor makes a randomly named schema, and that name ties the rest together: it goes into
 * the connection URL handed to the server, picks out the server's connections in endConnections
 * and is what the destructor drops. For SQLite both schema and URL stay empty, and the database is
 * a file in the data folder passed to each call.
 */
#include "TestStore.h"

#include <libpq-fe.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "Tokens.h"
#include "store/PostgresStore.h"
#include "store/SqliteStore.h"

namespace orvel::server::test {

namespace {

// Every test shares one database and gets a schema of its own in it: a schema is made and
// dropped in milliseconds, a database in half a second.
constexpr const char* kTestDatabase = "orvel_tests";

std::string urlOf(const std::string& database, const std::string& schema = {}) {
    // The host is a query parameter because a socket folder's slashes cannot stand in the
    // authority part. With schema test_1f the options value decodes to -csearch_path=test_1f, so
    // unqualified table names resolve there.
    std::string url = "postgresql:///" + database + "?host=" + postgresTestHost() + "&user=orvel";
    // The schema names the connections too, so that a test can find its server's.
    if (!schema.empty())
        url += "&options=-csearch_path%3D" + schema + "&application_name=" + schema;
    return url;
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
    // libpq hands back a connection object even when connecting failed, so it is released on both
    // paths.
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
    // Checked first, as an empty host would let libpq fall back to its default server.
    if (postgresTestHost().empty()) throw std::runtime_error("no PostgreSQL test cluster");
    // Tests running at once may race to create it; the loser's error is harmless.
    postgresExec(urlOf("postgres"), std::string("CREATE DATABASE ") + kTestDatabase);
    schema_ = "test_" + Tokens::randomHex(8).value_or("0");
    // A throw here skips the destructor, so nothing tries to drop a schema that was not made.
    if (!postgresExec(urlOf(kTestDatabase), "CREATE SCHEMA " + schema_)) {
        throw std::runtime_error("cannot create a PostgreSQL test schema");
    }
    url_ = urlOf(kTestDatabase, schema_);
}

TestStore::~TestStore() {
    if (!schema_.empty()) postgresExec(urlOf(kTestDatabase), "DROP SCHEMA " + schema_ + " CASCADE");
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
        // A server may hold the lock on the same file; wait up to 5 s for it instead of failing at
        // once.
        sqlite3_busy_timeout(db, 5000);
        ok = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    sqlite3_close(db);
    return ok;
}

bool TestStore::endConnections() const {
    if (kind_ != StoreKind::Postgres) return false;
    const std::string mine = "FROM pg_stat_activity WHERE application_name = '" + schema_ +
                             "' AND pid <> pg_backend_pid()";
    // Termination only signals the backends, so success here does not mean they have gone; hence
    // the polling below. This connection carries no schema, so its application name does not match
    // either.
    if (!postgresExec(urlOf(kTestDatabase), "SELECT pg_terminate_backend(pid) " + mine)) {
        return false;
    }
    // Fails (a division by zero) while any of them is still there.
    const std::string gone =
        "SELECT 1 / (CASE WHEN EXISTS (SELECT 1 " + mine + ") THEN 0 ELSE 1 END)";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // A failed connection also counts as "still there" and is retried, until 20 s have passed.
    while (!postgresExec(urlOf(kTestDatabase), gone)) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

std::unique_ptr<Store> TestStore::open(const std::filesystem::path& dataDir) const {
    if (kind_ == StoreKind::Postgres) {
        auto store = PostgresStore::open(url_, 2);
        if (!store) throw std::runtime_error(store.error().message);
        return std::move(*store);
    }
    // The same file name as in exec, so both reach the same data.
    auto store = SqliteStore::open(dataDir / "orvel.db");
    if (!store) throw std::runtime_error(store.error().message);
    return std::move(*store);
}

}  // namespace orvel::server::test
