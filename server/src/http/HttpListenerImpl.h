#pragma once

// The listener's inside, shared by its two sources: HttpListener.cpp accepts, reads and
// dispatches requests; HttpListenerAnswers.cpp writes the answers within their budget.

#include <algorithm>
#include <atomic>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "BodyBudget.h"
#include "ConnectionTable.h"
#include "HttpConnection.h"
#include "HttpListener.h"

namespace orvel::server {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

// Inside the listener, a connection is simply that.
using Connection = HttpConnection;

struct HttpListener::Impl {
    Impl(ListenerLimits limitsIn, TrustedProxies proxiesIn, Handlers handlersIn)
        : limits(limitsIn),
          proxies(std::move(proxiesIn)),
          handlers(std::move(handlersIn)),
          pool(std::size_t(std::max(1, limits.workerThreads))),
          storePool(std::size_t(std::max(1, limits.storeThreads))),
          budget(BodyBudget::Limits{limits.bodyBudgetBytes, limits.bodyFloorBytes,
                                    limits.smallBodyBytes, limits.bodyBytesPerIdentity,
                                    limits.bodyBytesPerNetwork}),
          answers(BodyBudget::Limits{limits.answerBudgetBytes, 0, 0, limits.answerBudgetBytes / 8,
                                     limits.answerBudgetBytes / 4}),
          shutdownTimer(io),
          table(limits.maxConnections, limits.maxConnectionsPerAddress, proxies) {}

    // A body or answer refused for want of room asks to come back after this many seconds,
    // drawn at random: admitted bodies need a few seconds to arrive, and clients refused
    // together should not all return at once.
    static constexpr long kBusyRetryLeast = 2;
    static constexpr long kBusyRetryMost = 6;
    // The message of an error answer with this status.
    static const char* messageFor(int status);
    // An answer that finds no room asks to come back, as a body refused for room does.
    static void refuseForRoom(HttpResponse& res);

    asio::awaitable<void> acceptLoop(tcp::acceptor& acceptor);
    asio::awaitable<void> serve(std::shared_ptr<Connection> connection);
    // Ended: its reservation was taken back for a newcomer.
    enum class BodyRead { Complete, TooSlow, Closed, Ended };
    asio::awaitable<BodyRead> readBody(Connection& connection, beast::flat_buffer& buffer,
                                       std::string& body, std::size_t length,
                                       BodyReservation& reservation);
    asio::awaitable<bool> drain(Connection& connection, beast::flat_buffer& buffer,
                                std::size_t length);
    asio::awaitable<void> linger(Connection& connection);
    // Writes the answer; a HEAD request gets its headers only.
    asio::awaitable<bool> write(Connection& connection, const HttpResponse& res, bool close,
                                bool headOnly = false);
    // Writes the answer of a request, charged to the answers' budget: a streamed one piece by
    // piece, a whole one above the small size at once. With no room for its first piece, or for
    // it whole, the answer becomes 503 with Retry-After before anything of it is written.
    asio::awaitable<bool> writeAnswer(const std::shared_ptr<Connection>& connection,
                                      HttpResponse& res, bool close,
                                      const BodyBudget::Holders& holders, bool headOnly = false);
    // Writes an answer whose body is made piece by piece: in chunks, or under its
    // Content-Length when it is known. Each piece is charged to the answers' budget from before
    // it is made until it is written.
    asio::awaitable<bool> writeStreamed(const std::shared_ptr<Connection>& connection,
                                        HttpResponse& res, bool close,
                                        const BodyBudget::Holders& holders);
    // Reserves `bytes` of the answers' budget for the connection's answer begun at `since`, of
    // which `sent` bytes are out; taken back for a newcomer, the connection's write is
    // cancelled.
    std::optional<BodyReservation> reserveAnswer(const std::shared_ptr<Connection>& connection,
                                                 std::size_t bytes,
                                                 const BodyBudget::Holders& holders,
                                                 Clock::time_point since, std::size_t sent);
    // How long writing `bytes` may take: the grace of a head, then at least the slowest rate
    // and the pace that ends the whole answer within the request timeout.
    Clock::duration writeTime(std::size_t bytes, std::size_t total) const;
    asio::awaitable<void> offload(asio::thread_pool& workers, std::function<void()> work);

    // Closes the connection if it is still waiting for a request of which nothing has arrived;
    // a request that has begun to arrive is let in.
    void closeIfIdle(const std::shared_ptr<Connection>& connection);
    // Closes a connection that made room in a full table, unless a request on it is being
    // served: one that has not sent its whole head yet is closed with the rest.
    void closeEvicted(const std::shared_ptr<Connection>& connection);
    void forgetConnection(Connection* connection);
    void beginShutdown();
    void closeAll();
    void finishShutdownIfDone();

    const ListenerLimits limits;
    const TrustedProxies proxies;
    const Handlers handlers;

    asio::io_context io;
    // One per I/O thread, each on a strand of its own, so that a flood of connections is
    // accepted on every thread rather than one.
    std::vector<tcp::acceptor> acceptors;
    asio::thread_pool pool;
    asio::thread_pool storePool;
    BodyBudget budget;
    BodyBudget answers;  // pieces of streamed answers being written
    asio::steady_timer shutdownTimer;

    std::mutex mutex;
    bool stopping = false;  // guarded by mutex
    int acceptLoops = 0;    // running; guarded by mutex
    ConnectionTable table;
    std::atomic<bool> stopFlag{false};
};

}  // namespace orvel::server
