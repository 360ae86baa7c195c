#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvel::server {

// Where the handler of a request runs once its body is read.
enum class HandlerPool {
    Store,     // a short database write: a small pool of its own, so that it never waits behind
               // upstream calls
    Upstream,  // waits on upstream or on recognition: the large worker pool
};

// Case-insensitive comparison of ASCII header names.
bool headerNameEquals(std::string_view a, std::string_view b);

// The network a client address stands for in per-address limits: an IPv4 address as it is, an
// IPv6 address as its /64 ("2001:db8:1:2::/64"), since one subscriber gets a whole /64 and can
// take any address in it. Text that is no address is returned unchanged.
std::string clientNetwork(std::string_view address);

// One request as the routes see it: its head, its whole body (read only once the guard admitted
// it) and what the server learned about it on the way.
struct HttpRequest {
    std::string method;
    std::string path;  // without the query string
    std::string query;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    std::string clientAddress;  // the client's own address, also behind a trusted proxy
    std::string installId;      // set by the guard on hosted routes
    // Set by the guard on account routes: the signed-in account and its session's hash.
    std::string accountId;
    std::string accountEmail;
    std::string sessionHash;

    // The first value of the header; "" when it is absent.
    std::string header(std::string_view name) const;
    std::size_t headerCount(std::string_view name) const;
    bool hasHeader(std::string_view name) const { return headerCount(name) > 0; }
    // The percent-decoded value of the query parameter when it occurs exactly once.
    std::optional<std::string> queryParameter(std::string_view name) const;
};

// One answer. Routes set status, content and headers; the listener adds the framing.
struct HttpResponse {
    int status = 200;
    std::string contentType;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;  // besides type, length, connection
    // When set, the body is not `body` but the pieces this returns in turn, "" once it is
    // complete, and it is sent in chunks as they come, so that it is never held whole. A piece
    // that cannot be made (nullopt) ends the connection without the closing chunk, so that the
    // client sees a failed answer rather than a short one. Called on an I/O thread unless
    // streamBlocks, one call at a time.
    std::function<std::optional<std::string>()> stream;
    // Set when the streamed body's whole length is known: it is sent with that Content-Length
    // instead of in chunks, and a piece past it or an end short of it fails the answer.
    std::optional<std::size_t> streamLength;
    // The pieces may block (a file or the database): they are made in the worker pool.
    bool streamBlocks = false;
    // The most one piece may hold, reserved before it is made; the listener's default when 0.
    // A piece is then charged what it really holds.
    std::size_t streamPieceBytes = 0;

    void setHeader(std::string name, std::string value);
    std::string header(std::string_view name) const;
    void setContent(std::string content, std::string type) {
        body = std::move(content);
        contentType = std::move(type);
    }
};

}  // namespace orvel::server
