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
// connection's strand; the flags are read by the listener's table from any thread.
struct HttpConnection {
    using Clock = std::chrono::steady_clock;
    // Answering: the answer is being written and the connection stays open after it.
    enum class State { AwaitingHead, Answering, Busy };

    HttpConnection(boost::asio::ip::tcp::socket socket, std::string peerAddress,
                   std::size_t maxBufferBytes)
        : stream(std::move(socket)),
          buffer(maxBufferBytes),
          peer(std::move(peerAddress)),
          network(clientNetwork(peer)) {}

    boost::beast::tcp_stream stream;
    // Bytes read and not yet used, at most a head and a little more.
    boost::beast::flat_buffer buffer;
    const std::string peer;
    const std::string network;  // what the per-address cap counts
    std::atomic<State> state{State::AwaitingHead};
    std::atomic<bool> closing{false};
    // Answered a request and kept open for the next, idle since idleSince: the moment its
    // answer started out.
    std::atomic<bool> keptAlive{false};
    std::atomic<Clock::rep> idleSince{0};
    // Chosen to make room in a full table: closed as soon as it is idle.
    std::atomic<bool> evicted{false};
};

}  // namespace orvel::server
