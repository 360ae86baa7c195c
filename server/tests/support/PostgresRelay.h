#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace orvel::server::test {

// A socket folder in front of the PostgreSQL test cluster's, relaying every connection to it,
// that a test can cut as a database outage would: the relayed connections end and new ones find
// no socket until the relay is restored.
class PostgresRelay {
  public:
    // Relays to the cluster whose socket is in `clusterFolder`.
    explicit PostgresRelay(std::string clusterFolder);
    ~PostgresRelay();
    PostgresRelay(const PostgresRelay&) = delete;
    PostgresRelay& operator=(const PostgresRelay&) = delete;

    // The folder to give libpq as host; empty when the relay could not start.
    const std::string& folder() const { return folder_; }
    // `url` with its host folder replaced by the relay's.
    std::string relayed(const std::string& url) const;

    void cut();
    bool restore();

  private:
    enum class Command { None, Cut, Restore, Stop };
    struct Pair {
        int client;
        int cluster;
    };

    bool listen();
    void run();
    void closePairs();
    void perform(Command command);

    const std::string clusterFolder_;
    std::string folder_;
    int listener_ = -1;
    int wake_[2] = {-1, -1};
    std::vector<Pair> pairs_;  // the relay's thread only
    std::mutex mutex_;
    std::condition_variable done_;
    Command command_ = Command::None;  // guarded by mutex_
    bool ok_ = false;                  // guarded by mutex_: the last command's outcome
    std::thread thread_;
};

}  // namespace orvel::server::test
