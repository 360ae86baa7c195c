#include "HttpListener.h"

#include <array>
#include <atomic>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/status.hpp>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "BodyBudget.h"
#include "ConnectionTable.h"
#include "HttpConnection.h"
#include "HttpListenerImpl.h"
#include "JsonReply.h"
#include "Log.h"
#include "RetryAfter.h"

namespace orvel::server {

namespace http = beast::http;

namespace {

constexpr std::size_t kScratchBytes = 64 * 1024;
// What a connection's read buffer may hold beyond a head of the largest size: the first bytes
// of a body that came with it.
constexpr std::size_t kHeadSlackBytes = 16 * 1024;
// After an answer that leaves a body unread, the rest of it is read and dropped for at most
// this long, so that closing does not reset the connection before the client read the answer.
constexpr auto kLingerTime = std::chrono::seconds(2);

bool isExpectContinue(const std::string& value) {
    return headerNameEquals(value, "100-continue");
}

}  // namespace

const char* HttpListener::Impl::messageFor(int status) {
    switch (status) {
        case 400:
            return "bad request";
        case 408:
            return "request timeout";
        case 411:
            return "length required";
        case 413:
            return "payload too large";
        case 431:
            return "request header fields too large";
        case 503:
            return "server busy, try again shortly";
        default:
            return "request failed";
    }
}

HttpListener::HttpListener(ListenerLimits limits, TrustedProxies proxies, Handlers handlers)
    : impl_(std::make_unique<Impl>(limits, std::move(proxies), std::move(handlers))) {}

HttpListener::~HttpListener() {
    impl_->pool.join();
    impl_->storePool.join();
}

int HttpListener::bind(const std::string& host, int port) {
    boost::system::error_code ec;
    const auto address = asio::ip::make_address(host, ec);
    if (ec) return -1;
    tcp::endpoint endpoint(address, static_cast<unsigned short>(port));
    auto& impl = *impl_;
    const int count = std::max(1, impl.limits.ioThreads);
    // Several listeners share the port through SO_REUSEPORT, and the kernel spreads new
    // connections over them. A port that anyone holds is found first by a bind without it, so
    // that a second server still cannot take the port and half the connections with it.
    if (count > 1 && port != 0) {
        tcp::acceptor probe(impl.io);
        probe.open(endpoint.protocol(), ec);
        if (!ec) probe.set_option(tcp::acceptor::reuse_address(true), ec);
        if (!ec) probe.bind(endpoint, ec);
        if (ec) return -1;
        probe.close(ec);
    }
    for (int i = 0; i < count; ++i) {
        // SO_REUSEADDR allows a quick restart.
        tcp::acceptor acceptor(asio::make_strand(impl.io));
        acceptor.open(endpoint.protocol(), ec);
        if (!ec) acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
        if (!ec && count > 1) {
            acceptor.set_option(
                asio::detail::socket_option::boolean<SOL_SOCKET, SO_REUSEPORT>(true), ec);
        }
        if (!ec) acceptor.bind(endpoint, ec);
        if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
        // The others take the port the system chose for the first.
        if (!ec) endpoint = acceptor.local_endpoint(ec);
        if (ec) {
            impl.acceptors.clear();
            return -1;
        }
        impl.acceptors.push_back(std::move(acceptor));
    }
    return endpoint.port();
}

bool HttpListener::run() {
    auto& impl = *impl_;
    {
        const std::lock_guard lock(impl.mutex);
        if (impl.stopping || impl.acceptors.empty()) return impl.stopping;
        impl.acceptLoops = int(impl.acceptors.size());
    }
    for (auto& acceptor : impl.acceptors) {
        asio::co_spawn(acceptor.get_executor(), impl.acceptLoop(acceptor), asio::detached);
    }
    std::vector<std::thread> threads;
    for (int i = 1; i < std::max(1, impl.limits.ioThreads); ++i) {
        threads.emplace_back([&impl] { impl.io.run(); });
    }
    impl.io.run();
    for (auto& thread : threads) thread.join();
    impl.pool.join();
    impl.storePool.join();
    const std::lock_guard lock(impl.mutex);
    return impl.stopping;
}

void HttpListener::stop() {
    auto& impl = *impl_;
    {
        const std::lock_guard lock(impl.mutex);
        if (impl.stopping) return;
        impl.stopping = true;
    }
    impl.stopFlag = true;
    asio::post(impl.io, [&impl] { impl.beginShutdown(); });
}

void HttpListener::Impl::beginShutdown() {
    for (auto& acceptor : acceptors) {
        asio::post(acceptor.get_executor(), [&acceptor] {
            boost::system::error_code ec;
            acceptor.close(ec);
        });
    }
    const auto idle = table.snapshot(true);
    for (const auto& connection : idle) closeIfIdle(connection);
    shutdownTimer.expires_after(limits.shutdownTimeout);
    shutdownTimer.async_wait([this](boost::system::error_code error) {
        if (error) return;  // everything ended in time
        logLine("orvel-server: shutdown deadline reached, closing the remaining connections");
        if (handlers.abort) handlers.abort();
        closeAll();
    });
    finishShutdownIfDone();
}

void HttpListener::Impl::closeAll() {
    const auto all = table.snapshot(false);
    for (const auto& connection : all) {
        asio::post(connection->stream.get_executor(), [connection] {
            connection->closing = true;
            boost::system::error_code ec;
            connection->stream.socket().shutdown(tcp::socket::shutdown_both, ec);
            connection->stream.cancel();
        });
    }
}

void HttpListener::Impl::finishShutdownIfDone() {
    const std::lock_guard lock(mutex);
    if (stopping && acceptLoops == 0 && table.empty()) {
        asio::post(io, [this] { shutdownTimer.cancel(); });
    }
}

void HttpListener::Impl::closeIfIdle(const std::shared_ptr<Connection>& connection) {
    asio::post(connection->stream.get_executor(), [connection] {
        boost::system::error_code ec;
        const bool silent =
            connection->buffer.size() == 0 && connection->stream.socket().available(ec) == 0;
        if (connection->state == Connection::State::AwaitingHead && silent) {
            connection->closing = true;
            connection->stream.cancel();
        }
    });
}

void HttpListener::Impl::closeEvicted(const std::shared_ptr<Connection>& connection) {
    asio::post(connection->stream.get_executor(), [connection] {
        boost::system::error_code ec;
        // A kept connection whose next request has begun to arrive is let in and closed after
        // its answer; a new one that has not finished its head is what a full table must shed.
        const bool silent =
            connection->buffer.size() == 0 && connection->stream.socket().available(ec) == 0;
        if (connection->state == Connection::State::AwaitingHead &&
            (silent || !connection->keptAlive)) {
            connection->closing = true;
            connection->stream.cancel();
        }
    });
}

void HttpListener::Impl::forgetConnection(Connection* connection) {
    table.remove(connection);
    finishShutdownIfDone();
}

asio::awaitable<void> HttpListener::Impl::acceptLoop(tcp::acceptor& acceptor) {
    asio::steady_timer pause(acceptor.get_executor());
    for (;;) {
        boost::system::error_code ec;
        tcp::socket socket = co_await acceptor.async_accept(
            asio::make_strand(io), asio::redirect_error(asio::use_awaitable, ec));
        if (stopFlag || !acceptor.is_open()) break;
        if (ec) {
            // Out of descriptors or memory: wait for connections to end instead of spinning.
            pause.expires_after(std::chrono::milliseconds(50));
            co_await pause.async_wait(asio::redirect_error(asio::use_awaitable, ec));
            continue;
        }
        const auto remote = socket.remote_endpoint(ec);
        if (ec) continue;
        std::string peer = remote.address().to_string();
        const auto admission = table.admit(peer);
        if (!admission.admitted) {
            socket.close(ec);  // over the cap: no answer, no work
            continue;
        }
        // One that turned busy meanwhile closes after its answer.
        if (admission.evicted) closeEvicted(admission.evicted);
        socket.set_option(tcp::no_delay(true), ec);
        auto connection = std::make_shared<Connection>(std::move(socket), std::move(peer),
                                                       limits.maxHeaderBytes + kHeadSlackBytes);
        table.add(connection);
        auto executor = connection->stream.get_executor();
        asio::co_spawn(executor, serve(std::move(connection)), asio::detached);
    }
    {
        const std::lock_guard lock(mutex);
        --acceptLoops;
    }
    finishShutdownIfDone();
}

asio::awaitable<void> HttpListener::Impl::offload(asio::thread_pool& workers,
                                                  std::function<void()> work) {
    co_await asio::async_initiate<decltype(asio::use_awaitable), void()>(
        [&workers](auto handler, std::function<void()> job) {
            auto guard = asio::make_work_guard(asio::get_associated_executor(handler));
            asio::post(workers, [job = std::move(job), handler = std::move(handler),
                                 guard = std::move(guard)]() mutable {
                job();
                auto executor = guard.get_executor();
                asio::post(executor, std::move(handler));
            });
        },
        asio::use_awaitable, std::move(work));
}

asio::awaitable<HttpListener::Impl::BodyRead> HttpListener::Impl::readBody(
    Connection& connection, beast::flat_buffer& buffer, std::string& body, std::size_t length,
    BodyReservation& reservation) {
    using namespace asio::experimental::awaitable_operators;
    body.clear();
    body.reserve(length);
    const std::size_t buffered = std::min(buffer.size(), length);
    const auto* bytes = static_cast<const char*>(buffer.data().data());
    body.append(bytes, buffered);
    buffer.consume(buffered);

    // The stream's own timeout would close the socket, and a client that went silent would
    // never see its 408; the silence is timed here instead and only the read is cancelled.
    connection.stream.expires_never();
    asio::steady_timer silence(connection.stream.get_executor());
    const auto start = Clock::now();
    const auto deadline = start + limits.requestTimeout;
    // After the grace, a body must keep the slowest rate and the pace at which its whole length
    // arrives by the deadline: a large declared length is reserved only while it is being used.
    const double grace = std::chrono::duration<double>(limits.headTimeout).count();
    const double window = std::chrono::duration<double>(limits.requestTimeout).count() - grace;
    const double rate =
        std::max(double(limits.minBodyBytesPerSecond), window > 0 ? double(length) / window : 0.0);
    while (body.size() < length) {
        if (reservation.ended()) co_return BodyRead::Ended;
        const auto now = Clock::now();
        const auto elapsed = std::chrono::duration<double>(now - start).count();
        if (now >= deadline ||
            (elapsed > grace && double(body.size()) < rate * (elapsed - grace))) {
            co_return BodyRead::TooSlow;
        }
        silence.expires_after(std::min<Clock::duration>(limits.headTimeout, deadline - now));
        const std::size_t have = body.size();
        body.resize(std::min(length, have + kScratchBytes));
        const auto outcome = co_await (connection.stream.socket().async_read_some(
                                           asio::buffer(body.data() + have, body.size() - have),
                                           asio::as_tuple(asio::use_awaitable)) ||
                                       silence.async_wait(asio::as_tuple(asio::use_awaitable)));
        if (outcome.index() == 1) {
            body.resize(have);
            co_return connection.closing ? BodyRead::Closed : BodyRead::TooSlow;
        }
        const auto [ec, got] = std::get<0>(outcome);
        body.resize(have + got);
        reservation.progress(body.size());
        if (reservation.ended()) co_return BodyRead::Ended;
        if (ec || connection.closing) co_return BodyRead::Closed;
    }
    co_return BodyRead::Complete;
}

asio::awaitable<bool> HttpListener::Impl::drain(Connection& connection, beast::flat_buffer& buffer,
                                                std::size_t length) {
    const std::size_t buffered = std::min(buffer.size(), length);
    buffer.consume(buffered);
    std::size_t left = length - buffered;
    std::array<char, 4096> scratch{};
    connection.stream.expires_after(limits.headTimeout);
    while (left > 0) {
        boost::system::error_code ec;
        const std::size_t got = co_await connection.stream.async_read_some(
            asio::buffer(scratch.data(), std::min(left, scratch.size())),
            asio::redirect_error(asio::use_awaitable, ec));
        if (ec) co_return false;
        left -= got;
    }
    co_return true;
}

asio::awaitable<void> HttpListener::Impl::linger(Connection& connection) {
    boost::system::error_code ec;
    connection.stream.socket().shutdown(tcp::socket::shutdown_send, ec);
    if (ec) co_return;
    std::array<char, 16 * 1024> scratch{};
    connection.stream.expires_after(kLingerTime);
    for (;;) {
        co_await connection.stream.async_read_some(asio::buffer(scratch),
                                                   asio::redirect_error(asio::use_awaitable, ec));
        if (ec) co_return;
    }
}

asio::awaitable<void> HttpListener::Impl::serve(std::shared_ptr<Connection> connection) {
    beast::flat_buffer& buffer = connection->buffer;
    // A connection kept open counts as idle from the moment its answer starts out, not from
    // when this loop next turns: its client may read the answer and send on another connection
    // first, and the one answered first must count as idle the longest.
    const auto answering = [this, &connection](bool close) {
        if (close) return;
        connection->keptAlive = true;
        table.setWaiting(connection.get(), Connection::State::Answering,
                         Clock::now().time_since_epoch().count());
    };
    for (;;) {
        table.setWaiting(connection.get(), Connection::State::AwaitingHead, connection->idleSince);
        if (connection->evicted) break;
        if (stopFlag) {
            // Stopping: a request that has begun to arrive is still served, a silent
            // connection is closed.
            boost::system::error_code ec;
            if (buffer.size() == 0 && connection->stream.socket().available(ec) == 0) break;
        }
        http::request_parser<http::empty_body> parser;
        parser.header_limit(static_cast<std::uint32_t>(limits.maxHeaderBytes));
        parser.body_limit(boost::none);  // the routes bound bodies themselves
        connection->stream.expires_after(limits.headTimeout);
        boost::system::error_code ec;
        co_await http::async_read_header(connection->stream, buffer, parser,
                                         asio::redirect_error(asio::use_awaitable, ec));
        table.setBusy(connection.get());
        const auto started = Clock::now();
        const auto logAccess = [&](const std::string& method, const std::string& path, int status) {
            char elapsed[32];
            std::snprintf(
                elapsed, sizeof elapsed, "%.1fms",
                std::chrono::duration<double, std::milli>(Clock::now() - started).count());
            logLine(sanitizeForLog(method.empty() ? "-" : method, 16) + " " +
                    sanitizeForLog(path.empty() ? "-" : path, 200) + " " + std::to_string(status) +
                    " " + elapsed);
        };
        if (ec) {
            // A client that left, went silent or was closed by the shutdown gets no answer; a
            // malformed or oversized head gets one, then the connection is closed.
            if (ec == http::error::end_of_stream || ec == beast::error::timeout ||
                ec == asio::error::operation_aborted || ec == asio::error::connection_reset ||
                ec == asio::error::eof || connection->closing) {
                break;
            }
            HttpResponse refusal;
            const bool tooLarge =
                ec == http::error::header_limit || ec == http::error::buffer_overflow;
            const int status = tooLarge ? 431 : 400;
            replyError(refusal, status, messageFor(status));
            co_await write(*connection, refusal, true);
            logAccess("-", "-", status);
            co_await linger(*connection);
            break;
        }

        auto& message = parser.get();
        HttpRequest req;
        req.method = std::string(message.method_string());
        const std::string_view target = message.target();
        const auto question = target.find('?');
        req.path = std::string(target.substr(0, question));
        if (question != std::string_view::npos)
            req.query = std::string(target.substr(question + 1));
        std::vector<std::string> forwarded;
        for (const auto& field : message) {
            req.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
            if (headerNameEquals(field.name_string(), "X-Forwarded-For")) {
                forwarded.emplace_back(field.value());
            }
        }
        req.clientAddress = proxies.clientOf(connection->peer, forwarded);
        bool close = !message.keep_alive() || stopFlag || connection->evicted;
        const bool expectContinue = isExpectContinue(req.header("Expect"));

        HttpResponse res;
        std::size_t length = 0;
        HeadDecision decision;
        if (req.hasHeader("Transfer-Encoding")) {
            // A chunked body would not be held to any declared bound.
            replyError(res, 411, messageFor(411));
            length = SIZE_MAX;
        } else {
            length = static_cast<std::size_t>(parser.content_length().value_or(0));
            decision = handlers.head(req, length, res);
            if (decision.kind == HeadDecision::Kind::Check) {
                // A database lookup must not hold up the I/O thread and every connection on it.
                auto& workers = decision.pool == HandlerPool::Store ? storePool : pool;
                HeadDecision checked;
                co_await offload(workers, [this, &req, length, &res, &checked] {
                    checked = handlers.check(req, length, res);
                });
                decision = checked;
                if (decision.kind == HeadDecision::Kind::Check) {
                    // A check that cannot decide must not pass for an answer.
                    res = HttpResponse();
                    replyError(res, 500, "internal error");
                    decision = HeadDecision{};
                }
            }
        }

        const std::string identity = !req.installId.empty()   ? "install " + req.installId
                                     : !req.accountId.empty() ? "account " + req.accountId
                                                              : std::string();
        BodyReservation reservation;
        if (decision.kind == HeadDecision::Kind::ReadBody) {
            if (length > decision.maxBodyBytes) {
                replyError(res, 413, messageFor(413));
                decision.kind = HeadDecision::Kind::Answer;
            } else {
                // The whole body or none of it; one that falls behind may be ended for a
                // newcomer, its read cancelled on its own strand.
                auto reserved = budget.reserve(
                    length, BodyBudget::Holders{identity, clientNetwork(req.clientAddress)},
                    [weak = std::weak_ptr<Connection>(connection)] {
                        if (auto held = weak.lock()) {
                            asio::post(held->stream.get_executor(), [held] {
                                boost::system::error_code ignored;
                                held->stream.socket().cancel(ignored);
                            });
                        }
                    });
                if (reserved) {
                    reservation = std::move(*reserved);
                } else {
                    res = HttpResponse();
                    res.setHeader("Retry-After",
                                  retryAfterSeconds(kBusyRetryLeast, kBusyRetryMost));
                    replyError(res, 503, messageFor(503));
                    decision.kind = HeadDecision::Kind::Answer;
                }
            }
        }

        if (decision.kind == HeadDecision::Kind::Answer) {
            // Answered from the head. A body still to come is dropped as one unit when small and
            // sent without waiting for a 100 Continue; otherwise it is never read.
            const bool drainable = length <= kMaxDrainedBytes && !expectContinue;
            if (length > 0 && !drainable) close = true;
            answering(close);
            const BodyBudget::Holders holders{identity, clientNetwork(req.clientAddress)};
            const bool written =
                co_await writeAnswer(connection, res, close, holders, req.method == "HEAD");
            logAccess(req.method, req.path, res.status);
            if (!written) break;
            if (length > 0 && drainable && !co_await drain(*connection, buffer, length)) break;
            if (close) {
                if (length > 0 && !drainable) co_await linger(*connection);
                break;
            }
            continue;
        }

        if (expectContinue && buffer.size() < length) {
            static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
            connection->stream.expires_after(limits.headTimeout);
            co_await asio::async_write(connection->stream, asio::buffer(kContinue),
                                       asio::redirect_error(asio::use_awaitable, ec));
            if (ec) break;
        }
        BodyRead read = co_await readBody(*connection, buffer, req.body, length, reservation);
        // Taken back just as its last bytes came: it is ended all the same, since its
        // connection's read is being cancelled.
        if (read == BodyRead::Complete && !reservation.complete()) read = BodyRead::Ended;
        if (read != BodyRead::Complete) {
            if (read == BodyRead::Closed) break;
            // The rest of the body is not read: the answer goes first, then the connection.
            HttpResponse refusal;
            if (read == BodyRead::Ended) {
                refusal.setHeader("Retry-After",
                                  retryAfterSeconds(kBusyRetryLeast, kBusyRetryMost));
                replyError(refusal, 503, messageFor(503));
            } else {
                replyError(refusal, 408, messageFor(408));
            }
            reservation = BodyReservation();
            req.body.clear();
            req.body.shrink_to_fit();
            if (co_await write(*connection, refusal, true)) co_await linger(*connection);
            logAccess(req.method, req.path, refusal.status);
            break;
        }

        auto& workers = decision.pool == HandlerPool::Store ? storePool : pool;
        co_await offload(workers, [this, &req, &res] { handlers.body(req, res); });
        reservation = BodyReservation();
        req.body.clear();
        req.body.shrink_to_fit();
        close = close || stopFlag || connection->closing || connection->evicted;
        answering(close);
        // Named, not a temporary inside the co_await: GCC 12 destroys such temporaries twice.
        const BodyBudget::Holders answerHolders{identity, clientNetwork(req.clientAddress)};
        const bool written = co_await writeAnswer(connection, res, close, answerHolders);
        logAccess(req.method, req.path, res.status);
        if (!written || close) break;
    }
    boost::system::error_code ec;
    connection->stream.socket().shutdown(tcp::socket::shutdown_both, ec);
    connection->stream.close();
    forgetConnection(connection.get());
}

}  // namespace orvel::server
