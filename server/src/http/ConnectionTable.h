#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "HttpConnection.h"
#include "TrustedProxies.h"

namespace orvel::server {

// The listener's open connections, with the caps on them: in all, and per client network
// (trusted proxies, whose clients all share their address, are exempt). Thread-safe.
class ConnectionTable {
  public:
    ConnectionTable(std::size_t maxConnections, std::size_t maxPerNetwork,
                    const TrustedProxies& proxies);

    struct Admission {
        bool admitted = false;
        // Set when the table was full: the connection idle the longest after an answer, now
        // marked evicted, which the caller closes as soon as it is idle.
        std::shared_ptr<HttpConnection> evicted;
    };

    // Counts in a connection from `peer` about to be accepted. A client waiting to be let in
    // matters more than one that keeps a connection it does not use; a connection never
    // answered may be a client still sending its first request, and is left alone.
    Admission admit(const std::string& peer);
    // Adds the admitted connection.
    void add(const std::shared_ptr<HttpConnection>& connection);
    void remove(HttpConnection* connection);

    // The open connections; with idleOnly, those waiting for a request.
    std::vector<std::shared_ptr<HttpConnection>> snapshot(bool idleOnly);
    bool empty();

  private:
    const std::size_t maxConnections_;
    const std::size_t maxPerNetwork_;
    const TrustedProxies& proxies_;
    std::mutex mutex_;
    std::unordered_map<HttpConnection*, std::weak_ptr<HttpConnection>> open_;  // by mutex_
    std::unordered_map<std::string, std::size_t> perNetwork_;                  // by mutex_
    std::size_t evicting_ = 0;  // marked evicted and not yet removed; by mutex_
};

}  // namespace orvel::server
