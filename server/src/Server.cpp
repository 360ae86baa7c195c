#include "Server.h"

#include <sys/socket.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "JsonReply.h"
#include "Log.h"
#include "SqliteStore.h"

namespace orvel::server {

namespace {

using Clock = std::chrono::steady_clock;
using HandlerResponse = httplib::Server::HandlerResponse;

// httplib handles a request on one pool thread from routing to logging, so the start time can
// travel between the two hooks in a thread-local. Requests refused before routing (a malformed
// request line) never set it and are logged with 0 ms.
thread_local std::optional<Clock::time_point> requestStart;

const char* errorMessageFor(int status) {
    switch (status) {
        case 400:
            return "bad request";
        case 404:
            return "not found";
        case 405:
            return "method not allowed";
        case 411:
            return "length required";
        case 413:
            return "payload too large";
        case 414:
            return "uri too long";
        case 500:
            return "internal error";
        default:
            return "request failed";
    }
}

std::unique_ptr<UpstreamClient> makeUpstream(const ServerConfig& config) {
    if (config.upstreamKey.empty()) return nullptr;
    return std::make_unique<UpstreamClient>(
        config.upstreamUrl, config.upstreamKey, std::chrono::milliseconds(config.upstreamTimeoutMs),
        std::chrono::milliseconds(config.upstreamConnectTimeoutMs));
}

// Reads the body as it came. httplib 0.11 parses a multipart body itself when it is read through
// a content reader; the speech route parses its own, more strictly, so the content type is
// hidden from httplib while the bytes are read. The request object itself is not const.
bool readRawBody(const httplib::Request& req, const httplib::ContentReader& reader,
                 std::string& body) {
    auto& headers = const_cast<httplib::Headers&>(req.headers);
    const auto type = headers.find("Content-Type");
    std::string original;
    if (type != headers.end()) original = std::exchange(type->second, "application/octet-stream");
    const bool complete = reader([&body](const char* data, size_t length) {
        body.append(data, length);
        return true;
    });
    if (type != headers.end()) type->second = std::move(original);
    return complete;
}

}  // namespace

tl::expected<std::unique_ptr<Server>, Failure> Server::create(ServerConfig config) {
    auto store = SqliteStore::open(config.dataDir / "orvel.db");
    if (!store) return tl::make_unexpected(std::move(store.error()));
    std::unique_ptr<LocalRecognizer> recognizer;
    if (config.sttEngine == SttEngine::Local) {
        auto loaded = LocalRecognizer::load(config.speechModelDir);
        if (!loaded) return tl::make_unexpected(std::move(loaded.error()));
        recognizer = std::move(*loaded);
    }
    return std::unique_ptr<Server>(
        new Server(std::move(config), std::move(*store), std::move(recognizer)));
}

Server::Server(ServerConfig config, std::unique_ptr<Store> store,
               std::unique_ptr<LocalRecognizer> recognizer)
    : config_(std::move(config)),
      store_(std::move(store)),
      upstream_(makeUpstream(config_)),
      recognizer_(std::move(recognizer)),
      speechLimiter_(config_.hostedRequestsPerMinute, std::chrono::minutes(1)),
      polishLimiter_(config_.hostedRequestsPerMinute, std::chrono::minutes(1)),
      registrationLimiter_(config_.registrationsPerHour, std::chrono::hours(1)),
      guard_(*store_, config_.reportIngestToken, config_.clientToken),
      installRoute_(*store_),
      speechRoute_(upstream_.get(), recognizer_.get(), config_.upstreamSpeechModel),
      polishRoute_(upstream_.get(), config_.upstreamChatModel),
      spellReviewRoute_(upstream_.get(), config_.upstreamChatModel),
      resultRoute_(*store_),
      reportRoute_(*store_),
      siteRoute_(config_.latestVersion, config_.dataDir) {
    const int threads = config_.threads;
    http_.new_task_queue = [threads] { return new httplib::ThreadPool(size_t(threads)); };
    http_.set_payload_max_length(kMaxPayloadBytes);
    // httplib writes headers and body separately; with Nagle's algorithm the body would wait
    // for the client's delayed ACK, some 40 ms on every answer.
    http_.set_tcp_nodelay(true);
    // httplib closes a kept-alive connection after 5 requests by default, costing a new
    // connection every few dictations.
    http_.set_keep_alive_max_count(100);
    http_.set_read_timeout(config_.clientIdleSeconds, 0);
    http_.set_keep_alive_timeout(config_.clientIdleSeconds);
    // httplib's default adds SO_REUSEPORT, which lets a second server bind the same port and
    // silently take half the connections. SO_REUSEADDR alone still allows a quick restart.
    http_.set_socket_options([](socket_t sock) {
        const int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    installHooks();
    registerRoutes();
}

void Server::installHooks() {
    // Runs once the headers are read and before httplib reads the body.
    http_.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        requestStart = Clock::now();
        // httplib enforces the payload bound only on bodies with a Content-Length and would
        // buffer a chunked body of any size. Our clients always send a length.
        if (req.has_header("Transfer-Encoding")) {
            replyError(res, 411, errorMessageFor(411));
            closeConnectionAfterReply(res);
            return HandlerResponse::Handled;
        }
        switch (guard_.admit(req, res)) {
            case RequestGuard::Verdict::Admitted:
            case RequestGuard::Verdict::RefusedDrain:  // the route's handler drops the body
                return HandlerResponse::Unhandled;
            case RequestGuard::Verdict::RefusedClose:
                closeConnectionAfterReply(res);
                return HandlerResponse::Handled;
        }
        return HandlerResponse::Unhandled;
    });

    // httplib calls this for every status >= 400, also for those a route set with its own
    // body; only answers that have no content yet (unknown route, oversized body, ...) get one
    // here.
    http_.set_error_handler(
        httplib::Server::HandlerWithResponse([](const httplib::Request&, httplib::Response& res) {
            if (res.has_header("Content-Type")) return HandlerResponse::Unhandled;
            replyError(res, res.status, errorMessageFor(res.status));
            return HandlerResponse::Handled;
        }));

    // Without this httplib copies the exception text into a response header. The text may hold
    // request data, so it is neither sent nor logged.
    http_.set_exception_handler(
        [](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
            res.headers.clear();
            replyError(res, 500, errorMessageFor(500));
        });

    // Method, path without the query string, status and time only: queries, headers and bodies
    // carry tokens, codes and dictated text.
    http_.set_logger([](const httplib::Request& req, const httplib::Response& res) {
        double elapsedMs = 0.0;
        if (requestStart) {
            elapsedMs =
                std::chrono::duration<double, std::milli>(Clock::now() - *requestStart).count();
            requestStart.reset();
        }
        char elapsed[32];
        std::snprintf(elapsed, sizeof elapsed, "%.1fms", elapsedMs);
        logLine(sanitizeForLog(req.method.empty() ? "-" : req.method, 16) + " " +
                sanitizeForLog(req.path.empty() ? "-" : req.path, 200) + " " +
                std::to_string(res.status) + " " + elapsed);
    });
}

void Server::registerRoutes() {
    using Req = const httplib::Request&;
    using Res = httplib::Response&;
    using Body = const std::string&;
    // Guarded routes read their body themselves, after the guard has admitted the request.
    const auto post = [this](const char* path, AuthScheme auth, std::size_t maxBody,
                             ErrorShape shape, RateLimiter* limiter, auto handler) {
        guard_.addRoute(RoutePolicy{path, auth, maxBody, shape, limiter});
        http_.Post(path, [handler](Req req, Res res, const httplib::ContentReader& reader) {
            if (RequestGuard::current().route == nullptr) {
                reader([](const char*, size_t) { return true; });  // refused: drop the body
                return;
            }
            std::string body;
            body.reserve(req.get_header_value<uint64_t>("Content-Length"));
            if (!readRawBody(req, reader, body)) {
                replyError(res, 400, "the body was cut short");
                return;
            }
            handler(req, body, res);
        });
    };

    post("/api/install/register", AuthScheme::None, InstallRoute::kMaxBodyBytes, ErrorShape::Plain,
         &registrationLimiter_,
         [this](Req req, Body body, Res res) { installRoute_.handle(req, body, res); });
    post("/api/stt", AuthScheme::Hosted, kMaxPayloadBytes, ErrorShape::Plain, &speechLimiter_,
         [this](Req req, Body body, Res res) { speechRoute_.handle(req, body, res); });
    post("/api/polish", AuthScheme::Hosted, kMaxJsonBytes, ErrorShape::Plain, &polishLimiter_,
         [this](Req req, Body body, Res res) { polishRoute_.handle(req, body, res); });
    post("/api/verify-correction", AuthScheme::Hosted, kMaxJsonBytes, ErrorShape::Plain, nullptr,
         [this](Req req, Body body, Res res) { spellReviewRoute_.handle(req, body, res); });
    post("/api/result", AuthScheme::Hosted, ResultRoute::kMaxBodyBytes, ErrorShape::Plain, nullptr,
         [this](Req req, Body body, Res res) { resultRoute_.handle(req, body, res); });
    post("/api/reports", AuthScheme::Ingest, ReportRoute::kMaxBodyBytes, ErrorShape::Report,
         nullptr, [this](Req req, Body body, Res res) { reportRoute_.handle(req, body, res); });

    http_.Get("/healthz", [](Req, Res res) { replyJson(res, 200, nlohmann::json{{"ok", true}}); });
    http_.Get("/latest.json", [this](Req req, Res res) { siteRoute_.latest(req, res); });
    http_.Get("/privacy.html", [this](Req req, Res res) { siteRoute_.privacy(req, res); });
}

int Server::bind() {
    if (config_.port == 0) return http_.bind_to_any_port(config_.host);
    return http_.bind_to_port(config_.host, config_.port) ? config_.port : -1;
}

bool Server::run() {
    {
        const std::lock_guard lock(stateMutex_);
        if (stopRequested_) {
            runFinished_ = true;
            return true;
        }
        runEntered_ = true;
    }
    const bool listenedCleanly = http_.listen_after_bind();
    runFinished_ = true;
    const std::lock_guard lock(stateMutex_);
    return listenedCleanly || stopRequested_;
}

void Server::stop() {
    {
        const std::lock_guard lock(stateMutex_);
        stopRequested_ = true;
        if (!runEntered_) return;  // run() will see the request and not start
    }
    // httplib ignores stop() until its accept loop is running, which happens a moment after
    // run() is entered; wait for that rather than lose the request.
    while (!runFinished_) {
        if (http_.is_running()) {
            http_.stop();
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

}  // namespace orvel::server
