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
    // kept open after its answer, or one that has not sent its whole head. One of those is
    // closed: the one waiting longest of the network holding the most connections, while that
    // network holds more than the newcomer's; otherwise the newcomer's own that waited longest.
    // So under pressure the networks level out at their shares of the table, and a new client
    // always gets in unless every connection is being served.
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
    // The connection to close so that one from `network`, which holds `held`, can come in;
    // null when none may go. With mutex_ held.
    std::shared_ptr<HttpConnection> victimFor(const std::string& network, std::size_t held);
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
