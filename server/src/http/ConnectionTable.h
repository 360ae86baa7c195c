#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "HttpConnection.h"
#include "TrustedProxies.h"

namespace orvel::server {

// The listener's open connections, with the caps on them: in all, and per client network
// (trusted proxies, whose clients all share their address, are exempt from the latter).
// Thread-safe: several acceptors admit at once, and a connection admitted counts from then on,
// before it is added.
//
// The connections that may make room (those not being served) are kept ordered by how long they
// have waited, per network, and the networks by how many connections they hold, so that a full
// table finds the one to close in logarithmic time: under a flood of reconnecting clients every
// accept needs one.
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
    // Adds the admitted connection, waiting for its first request since it was made; every
    // admission is followed by one.
    void add(const std::shared_ptr<HttpConnection>& connection);
    void remove(HttpConnection* connection);

    // A request's head has arrived: the connection is being served and cannot make room.
    void setBusy(HttpConnection* connection);
    // The connection waits for a request (AwaitingHead) or sends an answer after which it stays
    // open (Answering), since `idleSince` (a steady clock count).
    void setWaiting(HttpConnection* connection, HttpConnection::State state,
                    HttpConnection::Clock::rep idleSince);

    // The open connections; with idleOnly, those waiting for a request.
    std::vector<std::shared_ptr<HttpConnection>> snapshot(bool idleOnly);
    bool empty();
    // Connections of the network that count, for tests.
    std::size_t heldBy(const std::string& network);

  private:
    using Waiting = std::set<std::pair<HttpConnection::Clock::rep, HttpConnection*>>;
    struct Network {
        std::size_t held = 0;  // open connections, not counting those marked evicted
        Waiting waiting;       // of those, the ones that may make room, longest waiting first
    };
    using NetworkEntry = std::pair<const std::string, Network>;
    // Networks with a connection that may make room: the one holding the most first, of equals
    // the one whose connection waited longest.
    using RankKey = std::tuple<std::size_t, HttpConnection::Clock::rep, const NetworkEntry*>;
    struct RankOrder {
        bool operator()(const RankKey& a, const RankKey& b) const {
            if (std::get<0>(a) != std::get<0>(b)) return std::get<0>(a) > std::get<0>(b);
            if (std::get<1>(a) != std::get<1>(b)) return std::get<1>(a) < std::get<1>(b);
            return std::get<2>(a) < std::get<2>(b);
        }
    };

    // The remaining helpers run with mutex_ held.
    // The connection to close so that one from `network`, which holds `held`, can come in;
    // null when none may go.
    HttpConnection* victimFor(const std::string& network, std::size_t held);
    // Changes a network's entry through `change`, keeping its rank and dropping an empty entry.
    template <typename Change>
    void update(const std::string& network, Change&& change);
    void unindex(HttpConnection* connection);
    void index(HttpConnection* connection);

    const std::size_t maxConnections_;
    const std::size_t maxPerNetwork_;
    const TrustedProxies& proxies_;
    std::mutex mutex_;
    struct Open {
        std::weak_ptr<HttpConnection> connection;
        bool indexed = false;  // in its network's waiting set, under the key below
        HttpConnection::Clock::rep key = 0;
    };
    std::unordered_map<HttpConnection*, Open> open_;     // by mutex_
    std::unordered_map<std::string, Network> networks_;  // by mutex_
    std::set<RankKey, RankOrder> ranking_;               // by mutex_
    std::size_t evicting_ = 0;   // marked evicted and not yet removed; by mutex_
    std::size_t admitting_ = 0;  // admitted and not yet added; by mutex_
};

}  // namespace orvel::server
