#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "HttpMessage.h"
#include "TrustedProxies.h"

namespace orvel::server {

// The bounds no client can get around. Every one of them holds per connection or for the whole
// process, whatever a client sends or how slowly.
struct ListenerLimits {
    std::size_t maxHeaderBytes = 16 * 1024;
    // The whole head of a request must arrive within this, counted from the connection's start
    // or the end of the previous answer; it is also the longest silence inside a body.
    std::chrono::seconds headTimeout{5};
    // Reading one body and writing its answer must end within this.
    std::chrono::seconds requestTimeout{60};
    // After the first headTimeout of a body, its average rate must not fall below this, nor
    // below the rate at which its whole declared length arrives within requestTimeout.
    std::size_t minBodyBytesPerSecond = 16 * 1024;
    // When the table is full, the connection that has waited longest without sending a request
    // (after an answer, or since it was accepted without a whole head) is closed to make room,
    // taken from the newcomer's network or one holding more connections (ConnectionTable); a new
    // client is refused only when there is none.
    std::size_t maxConnections = 4096;
    // Per client network (an IPv6 client's /64). Trusted proxies are exempt: all their clients
    // share their address.
    std::size_t maxConnectionsPerAddress = 64;
    // All bodies held in memory at once, each reserved whole from its declared length when its
    // head is read. A body that does not fit ends the body of the holder holding the most that
    // has arrived slowest for its age, while that holder holds more than the newcomer would;
    // otherwise it is refused with 503 before it is read (BodyBudget).
    std::size_t bodyBudgetBytes = std::size_t{256} * 1024 * 1024;
    // The last part of the budget, which only bodies of at most smallBodyBytes may take.
    std::size_t bodyFloorBytes = std::size_t{32} * 1024 * 1024;
    std::size_t smallBodyBytes = 64 * 1024;
    // What the bodies of one credential or account may hold at once: what one desktop sends at
    // once, a dictation beside a history audio upload (the server sets it from its routes).
    std::size_t bodyBytesPerIdentity = std::size_t{34} * 1024 * 1024;
    // What the bodies from one client network may hold at once: half the budget, and never less
    // than one identity's share, since the users behind one address share it.
    std::size_t bodyBytesPerNetwork = std::size_t{128} * 1024 * 1024;
    // The answers being written at once: each piece of a streamed answer from before it is
    // made until it is written, charged what it holds (answerPieceBytes when its route names no
    // bound), and every answer held whole in memory above smallAnswerBytes. A client that does
    // not read holds one piece, and a few clients cannot take it all (an eighth per credential or
    // account, a quarter per network). The first piece, or a whole answer, is reserved before the
    // head is written: with no room, the piece held by the holder holding the most that has been
    // taken slowest for its age is ended (its connection closed), while that holder holds more
    // than the newcomer would; otherwise the answer is 503 with Retry-After, never a 200 cut
    // short. A later piece waits for room as long as its pace allows. Like a body, an answer must
    // be taken at the pace that ends it within requestTimeout.
    std::size_t answerBudgetBytes = std::size_t{64} * 1024 * 1024;
    std::size_t answerPieceBytes = 256 * 1024;
    std::size_t smallAnswerBytes = 64 * 1024;
    // stop() closes whatever is still open this long after it was called.
    std::chrono::seconds shutdownTimeout{8};
    int ioThreads = 2;
    int workerThreads = 32;  // for handlers that wait on upstream
    int storeThreads = 4;    // for handlers that write to the database
};

// Event-driven HTTP/1.1 over Boost.Beast and Asio: a few I/O threads serve every connection, two
// worker pools run handlers that block (upstream calls; database writes). A request's head is
// judged before any of its body is read, and an admitted body has its whole declared length
// reserved then; a refused body is drained as one unit when it is small and otherwise never
// read: the connection is closed after the answer.
class HttpListener {
  public:
    // A refused body up to this size is read and dropped so that the connection stays usable.
    static constexpr std::size_t kMaxDrainedBytes = 64 * 1024;

    // What to do with a request once its head is read.
    struct HeadDecision {
        enum class Kind {
            Answer,    // `res` holds the whole answer; a body is not read
            ReadBody,  // read the body (at most maxBodyBytes), then call Handlers::body
            Check,     // judging the head needs the database: call Handlers::check in `pool`
        };
        Kind kind = Kind::Answer;
        std::size_t maxBodyBytes = 0;
        HandlerPool pool = HandlerPool::Upstream;  // where the check or body handler runs
    };

    struct Handlers {
        // On an I/O thread, right after the head; must not block for long.
        std::function<HeadDecision(HttpRequest& req, std::size_t declaredLength, HttpResponse& res)>
            head;
        // In a worker pool, for a head that `head` answered with Check; answers Answer or
        // ReadBody. The body has not been read yet.
        std::function<HeadDecision(HttpRequest& req, std::size_t declaredLength, HttpResponse& res)>
            check;
        // Once the body is read.
        std::function<void(HttpRequest& req, HttpResponse& res)> body;
        // When stop()'s deadline has passed: cut blocking work short.
        std::function<void()> abort;
    };

    HttpListener(ListenerLimits limits, TrustedProxies proxies, Handlers handlers);
    ~HttpListener();
    HttpListener(const HttpListener&) = delete;
    HttpListener& operator=(const HttpListener&) = delete;

    // Opens the listening socket. Returns the bound port (the one the system chose for port 0),
    // or -1 when the address cannot be used.
    int bind(const std::string& host, int port);

    // Serves until stop(); returns true when stopped, false when the listener failed.
    bool run();

    // Stops accepting, closes idle connections at once, lets requests in progress finish until
    // the shutdown timeout and then closes the rest. Callable from any thread, also before
    // run().
    void stop();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace orvel::server
