#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "ServerConfig.h"
#include "store/Store.h"

namespace orvel::server::test {

enum class StoreKind { Sqlite, Postgres };

const char* nameOf(StoreKind kind);

// The socket folder of the PostgreSQL test cluster that scripts/scratch-postgres runs
// (ORVEL_TEST_PG_HOST); empty when none runs.
std::string postgresTestHost();

// The store a test runs on: SQLite in the server's data folder, or a schema of its own in the
// PostgreSQL test cluster's test database, dropped again when the TestStore goes.
class TestStore {
  public:
    // Throws std::runtime_error when the PostgreSQL database cannot be made.
    explicit TestStore(StoreKind kind);
    ~TestStore();
    TestStore(const TestStore&) = delete;
    TestStore& operator=(const TestStore&) = delete;

    StoreKind kind() const { return kind_; }
    // postgresql://… for PostgreSQL, empty for SQLite.
    const std::string& databaseUrl() const { return url_; }

    // The configuration with this store chosen.
    ServerConfig configure(ServerConfig config) const;

    // Runs SQL on the store's database (a server with data folder `dataDir` for SQLite), for
    // tests that must reach past the routes, such as ageing a sign-in code. False on failure.
    bool exec(const std::string& sql, const std::filesystem::path& dataDir) const;

    // Ends every PostgreSQL connection of this store's servers, as a database restart would;
    // false on SQLite or on failure.
    bool endConnections() const;

    // A second handle on the same data.
    std::unique_ptr<Store> open(const std::filesystem::path& dataDir) const;

  private:
    StoreKind kind_;
    std::string schema_;
    std::string url_;
};

}  // namespace orvel::server::test
