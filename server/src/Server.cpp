/*
 * Builds the server from its configuration and steers each HTTP request from its headers to its
 * handler. `create` opens the stores, loads the speech model when the local engine is chosen, and
 * passes everything to the constructor, which fills the table `routes_` and hooks three request
 * callbacks into the listener. A request is judged first in `judgeHead`; session routes and the
 * health check go on to `checkHead`, and once the body is read `handleBody` runs the handler. Each
 * stage finds the route again by method and path, so the table must stay as it was built. Callers
 * use `create`, then `bind`, then `run`.
 */
#include "Server.h"

#include <algorithm>
#include <functional>
#include <utility>

#include "Log.h"
#include "http/JsonReply.h"
#include "mail/OutboxMailer.h"
#include "mail/SmtpMailer.h"
#include "store/AudioFiles.h"
#include "store/PostgresAudioStore.h"
#include "store/PostgresStore.h"
#include "store/SqliteStore.h"

namespace orvel::server {

namespace {

// Returns null without an upstream key. The speech, polish and spell review routes receive this
// pointer as it is, so the server starts in that case too.
std::unique_ptr<UpstreamClient> makeUpstream(const ServerConfig& config) {
    if (config.upstreamKey.empty()) return nullptr;
    return std::make_unique<UpstreamClient>(
        config.upstreamUrl, config.upstreamKey, std::chrono::milliseconds(config.upstreamTimeoutMs),
        std::chrono::milliseconds(config.upstreamConnectTimeoutMs));
}

// Calls a route object's handler with the body the listener read.
template <typename RouteObject>
std::function<void(HttpRequest&, HttpResponse&)> handlerOf(RouteObject& route) {
    // `route` is a reference, so the capture binds to the route object itself and not to the
    // parameter. The object must outlive the returned function; here both are members of the same
    // Server.
    return [&route](HttpRequest& req, HttpResponse& res) { route.handle(req, req.body, res); };
}

// Calls one handler of a route object that serves several paths.
template <typename RouteObject>
std::function<void(HttpRequest&, HttpResponse&)> handlerOf(
    RouteObject& route,
    void (RouteObject::*method)(const HttpRequest&, const std::string&, HttpResponse&)) {
    // The member pointer is captured by value and the object by reference, so two paths can share
    // one route object and its state, as the two sign-in paths share `loginRoute_`.
    return [&route, method](HttpRequest& req, HttpResponse& res) {
        (route.*method)(req, req.body, res);
    };
}

// An empty SMTP URL selects the outbox folder in the data folder. `mailDescription` makes the same
// choice and spells the same folder name, so the two must change together.
std::unique_ptr<Mailer> makeMailer(const ServerConfig& config) {
    if (config.smtpUrl.empty()) {
        return std::make_unique<OutboxMailer>(config.dataDir / "outbox", config.mailFrom);
    }
    // The settings are given by position, so their order has to follow the fields of
    // `SmtpMailer::Settings`.
    return std::make_unique<SmtpMailer>(SmtpMailer::Settings{
        config.smtpUrl, config.smtpUser, config.smtpPassword, config.mailFrom, 15000});
}

// The PostgreSQL audio store works on the object that `store` owns. Members are destroyed in
// reverse order, so `audio`, declared second, goes first and never outlives what it uses.
struct Stores {
    std::unique_ptr<Store> store;
    std::unique_ptr<AudioStore> audio;
};

// PostgreSQL keeps the audio too, so that processes on several machines share nothing else;
// beside SQLite the audio is files in the data folder.
tl::expected<Stores, Failure> openStores(const ServerConfig& config) {
    // A database URL wins over the data folder. `storeDescription` repeats this test for the start
    // line.
    if (!config.databaseUrl.empty()) {
        // Enough connections for the store pool and the session checks on the I/O threads, with
        // a few to spare for the sign-in requests, which hold one only briefly.
        const auto connections = std::size_t(ListenerLimits{}.storeThreads + config.ioThreads + 4);
        // `map` runs its function only when the open succeeded; a failure passes through unchanged
        // to `create`.
        return PostgresStore::open(config.databaseUrl, connections)
            .map([](std::unique_ptr<PostgresStore> store) {
                // Built before `store` is moved. Moving a `unique_ptr` leaves the object where it
                // is, so the reference kept from `*store` stays valid inside the returned
                // `Stores`.
                auto audio = std::make_unique<PostgresAudioStore>(*store);
                return Stores{std::move(store), std::move(audio)};
            });
    }
    return SqliteStore::open(config.dataDir / "orvel.db")
        .map([&config](std::unique_ptr<SqliteStore> store) {
            // The sweep runs while `create` is still opening the stores, before this process has a
            // listener, so none of its own uploads can be under way and be taken for a stray file.
            auto audio = std::make_unique<AudioFiles>(config.dataDir / "audio");
            // A process killed in the middle of an upload leaves its file behind.
            if (auto swept = audio->removeOrphans(config.dataDir / "orvel.db"); !swept) {
                // A failed sweep is logged but does not stop the start: the stores are returned
                // all the same.
                logFailure("removing stray audio files", swept.error());
            } else if (swept->files > 0) {
                logLine("orvel-server: removed " + std::to_string(swept->files) +
                        " stray audio files (" + std::to_string(swept->bytes) +
                        " bytes) left by an earlier run");
            }
            return Stores{std::move(store), std::move(audio)};
        });
}

// Fields not set here keep the defaults of `ListenerLimits`. `storeThreads` is one of them, and
// `openStores` sizes the database connections from that default, so setting it here requires
// changing the count there as well.
ListenerLimits limitsOf(const ServerConfig& config) {
    ListenerLimits limits;
    limits.headTimeout = std::chrono::seconds(config.clientIdleSeconds);
    limits.requestTimeout = std::chrono::seconds(config.requestSeconds);
    limits.minBodyBytesPerSecond = std::size_t(config.minBodyBytesPerSecond);
    limits.maxConnections = std::size_t(config.maxConnections);
    limits.maxConnectionsPerAddress = std::size_t(config.maxConnectionsPerAddress);
    // The cast comes before the multiplication, so the product is computed in `size_t` rather than
    // in the type of the setting. With 256 MB configured the budget is 268435456 bytes, and the
    // floor below becomes 32 MB.
    limits.bodyBudgetBytes = std::size_t(config.bodyMemoryMb) * 1024 * 1024;
    // An eighth is kept for the small JSON bodies of every client: telemetry, registration,
    // sign-in, sync calls.
    limits.bodyFloorBytes = limits.bodyBudgetBytes / 8;
    // What one desktop sends at once: a dictation and a history audio upload.
    limits.bodyBytesPerIdentity = Server::kMaxSpeechBytes + HistoryAudioRoute::kMaxBodyBytes;
    // One network may take half the budget, but never less than one identity may. With a budget of
    // 16 MB half is 8 MB, less than a speech upload plus a history audio upload, so the identity's
    // share is used instead.
    limits.bodyBytesPerNetwork = std::max(limits.bodyBytesPerIdentity, limits.bodyBudgetBytes / 2);
    limits.shutdownTimeout = std::chrono::seconds(config.shutdownSeconds);
    limits.ioThreads = config.ioThreads;
    limits.workerThreads = config.threads;
    return limits;
}

}  // namespace

tl::expected<std::unique_ptr<Server>, Failure> Server::create(ServerConfig config) {
    // Parsed before anything is opened, so a bad proxy list ends the start without touching the
    // database or loading a model. The message names the setting, because the parser's own error
    // is only appended to it.
    auto proxies = TrustedProxies::parse(config.trustedProxies);
    if (!proxies)
        return tl::make_unexpected(Failure::error("ORVEL_TRUSTED_PROXIES: " + proxies.error()));
    auto stores = openStores(config);
    if (!stores) return tl::make_unexpected(std::move(stores.error()));
    // Quotas are set while the store is still in this function's hands, before any route can reach
    // it. The audio quota is widened to 64 bits before it is multiplied: 4096 MB is 4294967296
    // bytes, which no longer fits in 32 bits.
    stores->store->setQuotas(AccountQuotas{
        .audioBytes = std::int64_t{config.accountAudioMb} * 1024 * 1024,
        .historyRecords = config.accountHistoryRecords,
        .lexiconEntries = config.accountLexiconEntries,
        .recordsPerUpdatedAt = HistoryRoute::kMaxSharingUpdatedAt,
    });
    // Stays null for any engine other than the local one, and the speech route is handed that null
    // pointer.
    std::unique_ptr<LocalRecognizer> recognizer;
    if (config.sttEngine == SttEngine::Local) {
        auto loaded = LocalRecognizer::load(config.speechModelDir);
        if (!loaded) return tl::make_unexpected(std::move(loaded.error()));
        recognizer = std::move(*loaded);
    }
    // Must come before the call below, which moves `config` away.
    auto mailer = makeMailer(config);
    // The constructor is private, so `make_unique` cannot reach it and `new` is used. The result
    // lives on the heap and cannot be copied, which keeps its address fixed for the callbacks that
    // capture `this`.
    return std::unique_ptr<Server>(new Server(std::move(config), std::move(stores->store),
                                              std::move(stores->audio), std::move(mailer),
                                              std::move(recognizer), std::move(*proxies)));
}

// Members are initialized in the order Server.h declares them, whatever the order here. `config_`
// has to be first, since the parameter `config` is empty-handed after the move and later members
// read `config_`. Stores, limiters and routes come before `routes_`, which holds pointers and
// references to them, and `listener_` comes last, so it is also destroyed first, while everything
// its callbacks use still exists.
Server::Server(ServerConfig config, std::unique_ptr<Store> store, std::unique_ptr<AudioStore> audio,
               std::unique_ptr<Mailer> mailer, std::unique_ptr<LocalRecognizer> recognizer,
               TrustedProxies proxies)
    : config_(std::move(config)),
      store_(std::move(store)),
      mailer_(std::move(mailer)),
      audio_(std::move(audio)),
      upstream_(makeUpstream(config_)),
      recognizer_(std::move(recognizer)),
      speechLimiter_(config_.hostedRequestsPerMinute, std::chrono::minutes(1)),
      polishLimiter_(config_.hostedRequestsPerMinute, std::chrono::minutes(1)),
      reviewLimiter_(config_.hostedRequestsPerMinute, std::chrono::minutes(1)),
      resultLimiter_(config_.resultsPerMinute, std::chrono::minutes(1)),
      reportLimiter_(config_.reportsPerHour, std::chrono::hours(1)),
      registrationLimiter_(config_.registrationsPerHour, std::chrono::hours(1)),
      loginLimiter_(config_.loginRequestsPerHour, std::chrono::hours(1)),
      redeemLimiter_(config_.loginRequestsPerHour, std::chrono::hours(1)),
      loginEmailLimiter_(config_.loginEmailRequestsPerHour, std::chrono::hours(1)),
      syncLimiter_(config_.syncRequestsPerMinute, std::chrono::minutes(1)),
      audioLimiter_(config_.syncRequestsPerMinute, std::chrono::minutes(1)),
      accountLimiter_(config_.syncRequestsPerMinute, std::chrono::minutes(1)),
      syncRowLimiter_(config_.syncRowsPerMinute, std::chrono::minutes(1)),
      accountWrites_(syncRowLimiter_),
      guard_(*store_, config_.reportIngestToken, config_.clientToken),
      installRoute_(*store_, config_.registrationsPerHour),
      speechRoute_(upstream_.get(), recognizer_.get(), config_.upstreamSpeechModel),
      polishRoute_(upstream_.get(), config_.upstreamChatModel),
      spellReviewRoute_(upstream_.get(), config_.upstreamChatModel),
      resultRoute_(*store_),
      reportRoute_(*store_, std::uint64_t(config_.reportQuotaMb) * 1024 * 1024,
                   config_.reportsPerHour),
      siteRoute_(config_.latestVersion, config_.dataDir),
      loginRoute_(*store_, *mailer_, loginEmailLimiter_,
                  LoginPolicy{.wrongCodesPerNetwork = config_.loginWrongCodesPerNetworkPerHour,
                              .wrongCodesInTotal = config_.loginWrongCodesPerHour}),
      accountRoute_(*store_, *audio_),
      historyRoute_(*store_, accountWrites_),
      historyAudioRoute_(*store_, *audio_),
      lexiconRoute_(*store_, accountWrites_),
      routes_{
          {.policy = {.path = "/api/install/register",
                      .maxBodyBytes = InstallRoute::kMaxBodyBytes,
                      .limiter = &registrationLimiter_,
                      .pool = HandlerPool::Store},
           .handle = handlerOf(installRoute_)},
          {.policy = {.path = "/api/stt",
                      .auth = AuthScheme::Hosted,
                      .maxBodyBytes = kMaxSpeechBytes,
                      .limiter = &speechLimiter_},
           .handle = handlerOf(speechRoute_)},
          {.policy = {.path = "/api/polish",
                      .auth = AuthScheme::Hosted,
                      .maxBodyBytes = kMaxJsonBytes,
                      .limiter = &polishLimiter_},
           .handle = handlerOf(polishRoute_)},
          {.policy = {.path = "/api/verify-correction",
                      .auth = AuthScheme::Hosted,
                      .maxBodyBytes = kMaxJsonBytes,
                      .limiter = &reviewLimiter_},
           .handle = handlerOf(spellReviewRoute_)},
          {.policy = {.path = "/api/result",
                      .auth = AuthScheme::Hosted,
                      .maxBodyBytes = ResultRoute::kMaxBodyBytes,
                      .limiter = &resultLimiter_,
                      .pool = HandlerPool::Store},
           .handle = handlerOf(resultRoute_)},
          {.policy = {.path = "/api/reports",
                      .auth = AuthScheme::Ingest,
                      .maxBodyBytes = ReportRoute::kMaxBodyBytes,
                      .shape = ErrorShape::Report,
                      .limiter = &reportLimiter_,
                      .pool = HandlerPool::Store},
           .handle = handlerOf(reportRoute_)},
          // Waits on the mail relay: the large pool, so that a slow relay never holds up the
          // store's.
          {.policy = {.path = "/api/login/request",
                      .maxBodyBytes = LoginRoute::kMaxBodyBytes,
                      .limiter = &loginLimiter_,
                      .pool = HandlerPool::Upstream},
           .handle = handlerOf(loginRoute_, &LoginRoute::request)},
          {.policy = {.path = "/api/login/redeem",
                      .maxBodyBytes = LoginRoute::kMaxBodyBytes,
                      .limiter = &redeemLimiter_,
                      .pool = HandlerPool::Store},
           .handle = handlerOf(loginRoute_, &LoginRoute::redeem)},
          {.policy = {.path = "/api/account",
                      .auth = AuthScheme::Session,
                      .limiter = &accountLimiter_,
                      .pool = HandlerPool::Store,
                      .method = "GET"},
           .handle = handlerOf(accountRoute_, &AccountRoute::account)},
          {.policy = {.path = "/api/login/signout",
                      .auth = AuthScheme::Session,
                      .maxBodyBytes = AccountRoute::kMaxBodyBytes,
                      .limiter = &accountLimiter_,
                      .pool = HandlerPool::Store},
           .handle = handlerOf(accountRoute_, &AccountRoute::signOut)},
          {.policy = {.path = "/api/account/delete",
                      .auth = AuthScheme::Session,
                      .maxBodyBytes = AccountRoute::kMaxBodyBytes,
                      .limiter = &accountLimiter_,
                      .pool = HandlerPool::Store},
           .handle = handlerOf(accountRoute_, &AccountRoute::deleteAccount)},
          // The account's writes wait for each other (AccountWrites) in the large pool, never
          // in the store's, which health checks and registrations need.
          {.policy = {.path = "/api/account/history",
                      .auth = AuthScheme::Session,
                      .maxBodyBytes = HistoryRoute::kMaxBodyBytes,
                      .limiter = &syncLimiter_,
                      .writes = &accountWrites_,
                      .pool = HandlerPool::Upstream},
           .handle = handlerOf(historyRoute_, &HistoryRoute::push)},
          {.policy = {.path = "/api/account/history",
                      .auth = AuthScheme::Session,
                      .limiter = &syncLimiter_,
                      .pool = HandlerPool::Store,
                      .method = "GET"},
           .handle = handlerOf(historyRoute_, &HistoryRoute::pull)},
          {.policy = {.path = "/api/account/history/audio",
                      .auth = AuthScheme::Session,
                      .maxBodyBytes = HistoryAudioRoute::kMaxBodyBytes,
                      .limiter = &audioLimiter_,
                      .pool = HandlerPool::Store,
                      .method = "PUT"},
           .handle = handlerOf(historyAudioRoute_, &HistoryAudioRoute::put),
           .admitBody =
               [this](const HttpRequest& req, std::size_t length, HttpResponse& res) {
                   // Called from `checkHead` once the guard has admitted the request. It gets the
                   // declared length, so an upload can be refused before any of its body is read.
                   return historyAudioRoute_.admitPut(req, length, res);
               }},
          {.policy = {.path = "/api/account/history/audio",
                      .auth = AuthScheme::Session,
                      .limiter = &audioLimiter_,
                      .pool = HandlerPool::Store,
                      .method = "GET"},
           .handle = handlerOf(historyAudioRoute_, &HistoryAudioRoute::get)},
          {.policy = {.path = "/api/account/lexicon",
                      .auth = AuthScheme::Session,
                      .maxBodyBytes = LexiconRoute::kMaxBodyBytes,
                      .limiter = &syncLimiter_,
                      .writes = &accountWrites_,
                      .writeKind = AccountWrites::Kind::Dictionary,
                      .pool = HandlerPool::Upstream},
           .handle = handlerOf(lexiconRoute_, &LexiconRoute::sync)},
      },
      listener_(limitsOf(config_), std::move(proxies),
                HttpListener::Handlers{
                    [this](HttpRequest& req, std::size_t length, HttpResponse& res) {
                        return judgeHead(req, length, res);
                    },
                    [this](HttpRequest& req, std::size_t length, HttpResponse& res) {
                        return checkHead(req, length, res);
                    },
                    [this](HttpRequest& req, HttpResponse& res) { handleBody(req, res); },
                    [this] {
                        // Without an upstream key there is no client, hence the test.
                        if (upstream_) upstream_->abortAll();
                    }}) {}

// Several entries may share a path and differ in method, so a path match alone does not end the
// search. For GET on `/api/account/history/audio` the PUT entry matches first and sets
// `pathKnown`, then the loop goes on to the GET entry. PUT on `/api/account` finds only a GET
// entry: the result is null with `pathKnown` true, which `judgeHead` turns into 405 instead of
// 404.
const Server::Route* Server::routeFor(const std::string& method, const std::string& path,
                                      bool* pathKnown) const {
    if (pathKnown != nullptr) *pathKnown = false;
    for (const auto& route : routes_) {
        if (route.policy.path != path) continue;
        if (pathKnown != nullptr) *pathKnown = true;
        if (route.policy.method == method) return &route;
    }
    return nullptr;
}

std::string Server::mailDescription() const {
    if (config_.smtpUrl.empty()) {
        return "sign-in mail is written to " + (config_.dataDir / "outbox").string() +
               " (ORVEL_SMTP_URL is not set)";
    }
    return "sign-in mail is sent through the SMTP relay of ORVEL_SMTP_URL";
}

std::string Server::storeDescription() const {
    return config_.databaseUrl.empty() ? "store SQLite " + (config_.dataDir / "orvel.db").string()
                                       : "store PostgreSQL (ORVEL_DATABASE_URL)";
}

// Decides from the head alone what happens next: answer now with what is in `res`, continue in
// `checkHead`, or read the body up to the route's limit. Work that needs the store is not done
// here but handed on as a `Check`.
HttpListener::HeadDecision Server::judgeHead(HttpRequest& req, std::size_t length,
                                             HttpResponse& res) {
    using Decision = HttpListener::HeadDecision;
    // Returned only after `res` has been filled, by the guard, by `replyError` or by a page of the
    // site route.
    const Decision answer{Decision::Kind::Answer, 0, HandlerPool::Store};
    bool pathKnown = false;
    if (const Route* route = routeFor(req.method, req.path, &pathKnown)) {
        if (route->policy.auth == AuthScheme::Session) {
            // The guard is not asked yet, so neither session, length nor rate has been judged at
            // this point. `checkHead` does that, once per request.
            return Decision{Decision::Kind::Check, 0, route->policy.pool};
        }
        // Both kinds of refusal are treated alike here: the guard has written the reply, and no
        // body limit is granted.
        if (guard_.admit(route->policy, req, length, res) != RequestGuard::Verdict::Admitted) {
            return answer;
        }
        // The route's own bound becomes the limit for reading, so `/api/stt` may take 8388608
        // bytes while the JSON text routes stop at 1048576.
        return Decision{Decision::Kind::ReadBody, route->policy.maxBodyBytes, route->policy.pool};
    }
    // Reached only when the table has the path under other methods. The pages below are not in the
    // table, so a POST to `/healthz` ends in 404, not 405.
    if (pathKnown) {
        replyError(res, 405, "method not allowed");
        return answer;
    }
    // The pages without a body are answered here; anything else has no route, and whatever
    // body it carries is never read into memory.
    if (length == 0 && (req.method == "GET" || req.method == "HEAD")) {
        if (req.path == "/healthz") {
            // Whether the store answers: a query, so in the store's pool.
            return Decision{Decision::Kind::Check, 0, HandlerPool::Store};
        }
        if (req.path == "/latest.json") {
            siteRoute_.latest(req, res);
            return answer;
        }
        if (req.path == "/privacy.html") {
            siteRoute_.privacy(req, res);
            return answer;
        }
    }
    replyError(res, 404, "not found");
    return answer;
}

// Second stage for requests that `judgeHead` marked as `Check`. Where it returns an empty
// `Decision{}`, the reply is already in `res`; only the last line lets a body be read.
HttpListener::HeadDecision Server::checkHead(HttpRequest& req, std::size_t length,
                                             HttpResponse& res) {
    using Decision = HttpListener::HeadDecision;
    // Tested before the table is searched, because the health check has no entry there and needs
    // no credential.
    if (req.path == "/healthz") {
        // A load balancer must see a process that cannot reach its store as unhealthy.
        if (auto reached = store_->ping(); !reached) {
            logFailure("health check: the store cannot be reached", reached.error());
            replyJson(res, 503, nlohmann::json{{"ok", false}, {"error", "store unreachable"}});
        } else {
            replyJson(res, 200, nlohmann::json{{"ok", true}});
        }
        return Decision{};
    }
    // A decision carries no route, so it is looked up again with the same method and path.
    const Route* route = routeFor(req.method, req.path);
    if (route == nullptr) {
        replyError(res, 404, "not found");
        return Decision{};
    }
    if (guard_.admit(route->policy, req, length, res) != RequestGuard::Verdict::Admitted) {
        return Decision{};
    }
    // An empty `std::function` tests false, so routes without this hook pass straight on. The
    // guard comes first, so the hook sees only requests that it has admitted.
    if (route->admitBody && !route->admitBody(req, length, res)) return Decision{};
    return Decision{Decision::Kind::ReadBody, route->policy.maxBodyBytes, route->policy.pool};
}

// Checks neither credential nor rate again: it relies on the earlier stages having admitted the
// request before its body was read. The handler fills `res` itself.
void Server::handleBody(HttpRequest& req, HttpResponse& res) {
    const Route* route = routeFor(req.method, req.path);
    if (route == nullptr) return replyError(res, 404, "not found");
    route->handle(req, res);
}

int Server::bind() {
    return listener_.bind(config_.host, config_.port);
}

bool Server::run() {
    return listener_.run();
}

// Touches only the listener. The store, the routes and the upstream client stay in place for
// requests still being answered, until the Server itself is destroyed.
void Server::stop() {
    listener_.stop();
}

}  // namespace orvel::server
