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
// (trusted proxies, whose clients all share their address, are exempt from the latter).
// Thread-safe.
class ConnectionTable {
  public:
    ConnectionTable(std::size_t maxConnections, std::size_t maxPerNetwork,
                    const TrustedProxies& proxies);

    struct Admission {
        bool admitted = false;
        // Set when the table was full: the connection that made room, now marked evicted and no
        // longer counted, which the caller closes unless it is being served.
        std::shared_ptr<HttpConnection> evicted;
    };

    // Counts in a connection from `peer` about to be accepted. When the table is full, a client
    // waiting to be let in matters more than a connection that is not sending a request: one
    // kept open after its answer, or one that has not sent its head. The one waiting longest is
    // closed, taken from the newcomer's own network or from a network that holds more
    // connections than the newcomer's, so that under pressure each network keeps at most its
    // share of the table; a network that holds as many as any other can only replace its own.
    Admission admit(const std::string& peer);
    // Adds the admitted connection.
    void add(const std::shared_ptr<HttpConnection>& connection);
    void remove(HttpConnection* connection);

    // The open connections; with idleOnly, those waiting for a request.
    std::vector<std::shared_ptr<HttpConnection>> snapshot(bool idleOnly);
    bool empty();
    // Connections of the network that count, for tests.
    std::size_t heldBy(const std::string& network);

  private:
    void uncount(const std::string& network);  // with mutex_ held

    const std::size_t maxConnections_;
    const std::size_t maxPerNetwork_;
    const TrustedProxies& proxies_;
    std::mutex mutex_;
    std::unordered_map<HttpConnection*, std::weak_ptr<HttpConnection>> open_;  // by mutex_
    // Open connections per network, not counting those marked evicted.
    std::unordered_map<std::string, std::size_t> perNetwork_;  // by mutex_
    std::size_t evicting_ = 0;  // marked evicted and not yet removed; by mutex_
};

}  // namespace orvel::server
