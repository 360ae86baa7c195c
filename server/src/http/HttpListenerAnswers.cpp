/*
 * Sends a request's answer over its connection while keeping the memory that answers hold within
 * the shared `answers` budget. writeAnswer is the entry: it hands a stream to writeStreamed and
 * sends anything else through write, reserving room first when the body is large. A refused
 * reservation turns the answer into a 503, which is possible only before the head has gone out.
 * After that, a failure can only be reported as false, meaning the answer did not surely go out
 * whole. Deadlines come from writeTime, for whole answers and streams alike.
 */
#include <array>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http/status.hpp>
#include <cstdio>
#include <cstring>

#include "HttpListenerImpl.h"
#include "JsonReply.h"
#include "RetryAfter.h"

namespace orvel::server {

namespace http = beast::http;

namespace {

// The status line and headers of an answer.
std::string headOf(const HttpResponse& res, bool close) {
    std::string head = "HTTP/1.1 " + std::to_string(res.status) + " ";
    const auto reason = http::obsolete_reason(static_cast<http::status>(res.status));
    head.append(reason.data(), reason.size());
    head += "\r\n";
    if (!res.contentType.empty()) head += "Content-Type: " + res.contentType + "\r\n";
    // The client finds the end of the body either by chunk framing or by a byte count, so exactly
    // one of the two headers is sent. writeStreamed makes the same choice from streamLength, and
    // the two must agree.
    if (res.stream && !res.streamLength) {
        head += "Transfer-Encoding: chunked\r\n";
    } else {
        head +=
            "Content-Length: " + std::to_string(res.stream ? *res.streamLength : res.body.size()) +
            "\r\n";
    }
    for (const auto& [name, value] : res.headers) head += name + ": " + value + "\r\n";
    if (close) head += "Connection: close\r\n";
    head += "\r\n";
    return head;
}

}  // namespace

// With the default limits the window is 55 s. A 64 KiB answer needs only the minimum rate of 16
// KiB/s and gets 5 + 4 = 9 s; a 1 MiB answer must go at about 19 KB/s, which spends the full 60 s.
Clock::duration HttpListener::Impl::writeTime(std::size_t bytes, std::size_t total) const {
    const double grace = std::chrono::duration<double>(limits.headTimeout).count();
    const double whole = std::chrono::duration<double>(limits.requestTimeout).count();
    const double window = whole - grace;
    const double rate =
        std::max(double(limits.minBodyBytesPerSecond), window > 0 ? double(total) / window : 0.0);
    const double seconds = std::min(whole, grace + double(bytes) / rate);
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

asio::awaitable<bool> HttpListener::Impl::write(Connection& connection, const HttpResponse& res,
                                                bool close, bool headOnly) {
    const std::string head = headOf(res, close);
    // The buffers only point at head and res.body, so both must outlive the write. With headOnly
    // the Content-Length still states the size of the body left out.
    const std::array<asio::const_buffer, 2> buffers{
        asio::buffer(head), headOnly ? asio::const_buffer() : asio::buffer(res.body)};
    // A client that does not read its answer holds it only while it keeps pace.
    const std::size_t bytes = head.size() + (headOnly ? 0 : res.body.size());
    connection.stream.expires_after(writeTime(bytes, bytes));
    boost::system::error_code ec;
    co_await asio::async_write(connection.stream, buffers,
                               asio::redirect_error(asio::use_awaitable, ec));
    co_return !ec;
}

std::optional<BodyReservation> HttpListener::Impl::reserveAnswer(
    const std::shared_ptr<Connection>& connection, std::size_t bytes,
    const BodyBudget::Holders& holders, Clock::time_point since, std::size_t sent) {
    auto room = answers.reserve(
        bytes, holders,
        [weak = std::weak_ptr<Connection>(connection)] {
            // The weak pointer keeps a reservation from prolonging its connection's life. The
            // cancel is posted to the stream's own executor because the budget may call this on
            // behalf of another connection.
            if (auto held = weak.lock()) {
                asio::post(held->stream.get_executor(), [held] {
                    boost::system::error_code ignored;
                    held->stream.socket().cancel(ignored);
                });
            }
        },
        since);
    // Age counts from `since`, so a later piece must also bring along the bytes already sent, or a
    // steady client would look slow.
    if (room) room->progress(sent);
    return room;
}

void HttpListener::Impl::refuseForRoom(HttpResponse& res) {
    // Replacing the whole response also drops its stream, so the refusal goes out as a plain body
    // with a Content-Length.
    res = HttpResponse();
    res.setHeader("Retry-After", retryAfterSeconds(kBusyRetryLeast, kBusyRetryMost));
    replyError(res, 503, messageFor(503));
}

asio::awaitable<bool> HttpListener::Impl::writeAnswer(const std::shared_ptr<Connection>& connection,
                                                      HttpResponse& res, bool close,
                                                      const BodyBudget::Holders& holders,
                                                      bool headOnly) {
    if (res.stream && !headOnly) co_return co_await writeStreamed(connection, res, close, holders);
    std::optional<BodyReservation> room;
    if (!headOnly && res.body.size() > limits.smallAnswerBytes) {
        room = reserveAnswer(connection, res.body.size(), holders, Clock::now(), 0);
        if (!room) refuseForRoom(res);
    }
    const bool written = co_await write(*connection, res, close, headOnly);
    // The reservation may be taken back just as the write succeeds, with the cancel still to come,
    // so success alone is not enough.
    co_return written && !(room && room->ended());
}

asio::awaitable<bool> HttpListener::Impl::writeStreamed(
    const std::shared_ptr<Connection>& connection, HttpResponse& res, bool close,
    const BodyBudget::Holders& holders) {
    const auto start = Clock::now();
    const std::size_t pieceBytes =
        res.streamPieceBytes > 0 ? res.streamPieceBytes : limits.answerPieceBytes;
    // The first piece has its room before the head goes out: an answer that cannot begin is
    // refused whole rather than cut after its 200.
    std::optional<BodyReservation> room = reserveAnswer(connection, pieceBytes, holders, start, 0);
    if (!room) {
        refuseForRoom(res);
        co_return co_await write(*connection, res, close);
    }
    if (!co_await write(*connection, res, close, true) || room->ended()) co_return false;
    const bool chunked = !res.streamLength.has_value();
    // A chunked answer has no known total; zero leaves writeTime with the minimum rate alone.
    const std::size_t total = res.streamLength.value_or(0);
    // Every piece must be out by the time the pace of the whole answer asks for.
    const auto dueBy = [&](std::size_t bytes) { return start + writeTime(bytes, total); };
    asio::steady_timer pause(connection->stream.get_executor());
    std::size_t sent = 0;
    for (;;) {
        if (!chunked && sent == total) co_return true;
        // The piece is charged before it is made; while the budget has no room the answer waits,
        // as long as its pace allows.
        while (!room && !(room = reserveAnswer(connection, pieceBytes, holders, start, sent))) {
            constexpr auto kRetry = std::chrono::milliseconds(50);
            // `sent` stands still during the wait, so this deadline does too: after 256 KiB of a
            // chunked answer it is 5 + 16 = 21 s from the start by default.
            if (Clock::now() + kRetry >= dueBy(sent) || connection->closing) co_return false;
            pause.expires_after(kRetry);
            boost::system::error_code ec;
            co_await pause.async_wait(asio::redirect_error(asio::use_awaitable, ec));
        }
        std::optional<std::string> piece;
        // In the large pool: many answers' pieces must not keep the store's pool from the
        // short writes and checks it is kept for.
        if (res.streamBlocks) {
            co_await offload(pool, [&res, &piece] { piece = res.stream(); });
        } else {
            piece = res.stream();
        }
        // No piece at all means the stream broke off, unlike an empty piece, which ends a chunked
        // answer normally. Returning here sends no final chunk.
        if (!piece || room->ended()) co_return false;
        room->resize(piece->size());
        // Keeps sent at or below total, so the subtraction cannot wrap: with 80 of 100 bytes sent,
        // a piece of 30 is rejected.
        if (!chunked && (piece->empty() || piece->size() > total - sent)) co_return false;
        char size[24];
        // A piece of 4096 bytes is framed as 1000 in hex, and an empty one becomes the zero-size
        // chunk that closes the body.
        std::snprintf(size, sizeof size, "%zx\r\n", piece->size());
        static constexpr std::string_view kEnd = "\r\n";
        const std::array<asio::const_buffer, 3> framed{asio::buffer(size, std::strlen(size)),
                                                       asio::buffer(*piece), asio::buffer(kEnd)};
        const std::array<asio::const_buffer, 1> bare{asio::buffer(*piece)};
        sent += piece->size();
        // Counted from the answer's start, so time spent making pieces or waiting for room uses up
        // the same allowance.
        connection->stream.expires_at(dueBy(sent));
        boost::system::error_code ec;
        if (chunked) {
            co_await asio::async_write(connection->stream, framed,
                                       asio::redirect_error(asio::use_awaitable, ec));
        } else {
            co_await asio::async_write(connection->stream, bare,
                                       asio::redirect_error(asio::use_awaitable, ec));
        }
        // Ended for a newcomer as the write finished: its cancel may still come.
        if (ec || room->ended()) co_return false;
        // Given back before the next piece is reserved, so one answer never holds two charges.
        room.reset();
        if (chunked && piece->empty()) co_return true;
    }
}

}  // namespace orvel::server
