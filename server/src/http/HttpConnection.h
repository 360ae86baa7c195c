#pragma once

#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <chrono>
#include <cstddef>
#include <string>

#include "HttpMessage.h"

namespace orvel::server {

// One client connection of the HTTP listener. The stream and buffer are only touched on the
// connection's strand; the flags are read by the listener's table from any thread, and the state
// and idleSince are changed only through the table, which keeps the waiting ones ordered.
struct HttpConnection {
    using Clock = std::chrono::steady_clock;
    // Answering: the answer is being written and the connection stays open after it.
    enum class State { AwaitingHead, Answering, Busy };

    HttpConnection(boost::asio::ip::tcp::socket socket, std::string peerAddress,
                   std::size_t maxBufferBytes)
        : stream(std::move(socket)),
          buffer(maxBufferBytes),
          peer(std::move(peerAddress)),
          network(clientNetwork(peer)),
          idleSince(Clock::now().time_since_epoch().count()) {}

    boost::beast::tcp_stream stream;
    // Bytes read and not yet used, at most a head and a little more.
    boost::beast::flat_buffer buffer;
    const std::string peer;
    const std::string network;  // what the per-address cap counts
    std::atomic<State> state{State::AwaitingHead};
    std::atomic<bool> closing{false};
    // Answered a request and kept open for the next.
    std::atomic<bool> keptAlive{false};
    // Not sending a request since: the moment it was accepted, or the moment its last answer
    // started out.
    std::atomic<Clock::rep> idleSince;
    // Chosen to make room in a full table: closed unless it is being served, then after its
    // answer.
    std::atomic<bool> evicted{false};
};

}  // namespace orvel::server
