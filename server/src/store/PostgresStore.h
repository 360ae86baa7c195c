#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "PostgresSession.h"
#include "Store.h"

namespace orvel::server {

// The Store in a PostgreSQL database, shared by every orvel-server process that is given the
// same URL. A small pool of connections serves the threads; a change is committed before the
// call returns.
class PostgresStore final : public Store {
  public:
    // Connects, and creates the tables when the database has none.
    static tl::expected<std::unique_ptr<PostgresStore>, Failure> open(std::string url,
                                                                      std::size_t connections);

    PostgresStore(const PostgresStore&) = delete;
    PostgresStore& operator=(const PostgresStore&) = delete;

    // Runs `work` on a pooled connection, for the PostgreSQL-only parts of the server (audio);
    // a failure when no connection can be had.
    tl::expected<void, Failure> withConnection(const std::function<void(PostgresSession&)>& work);

  protected:
    tl::expected<void, Failure> withSession(const std::function<void(SqlSession&)>& work) override;

  private:
    PostgresStore(std::string url, std::size_t connections, std::unique_ptr<PostgresSession> first);

    tl::expected<std::unique_ptr<PostgresSession>, Failure> acquire();
    void release(std::unique_ptr<PostgresSession> session);
    // An outage is logged when a connection cannot be made and when one can again, not with
    // every request that fails meanwhile.
    void noteConnect(const tl::expected<std::unique_ptr<PostgresSession>, Failure>& outcome);

    const std::string url_;
    const std::size_t maxConnections_;
    std::mutex mutex_;
    std::condition_variable available_;
    std::vector<std::unique_ptr<PostgresSession>> idle_;      // guarded by mutex_
    std::size_t open_ = 0;                                    // guarded by mutex_
    bool unreachable_ = false;                                // guarded by mutex_
    std::chrono::steady_clock::time_point unreachableSince_;  // guarded by mutex_
};

}  // namespace orvel::server
