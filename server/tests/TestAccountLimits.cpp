// What an account and a client may spend, on SQLite and on PostgreSQL: per-account quotas for
// history, dictionary and audio; sign-in code guessing bounded per installation, per client
// network and in total, in sliding windows counted in the store that two servers share;
// registrations and reports per address counted there too; sessions that end after 90 idle days; a
// pooled connection that the database ended.

#include <QtTest>
#include <nlohmann/json.hpp>

#include "AccountRig.h"
#include "ServerProcess.h"
#include "store/LoginQueries.h"

using namespace orvel::server;
using namespace orvel::server::test;
using nlohmann::json;

namespace {

constexpr const char* kIngestToken = "abcdefghijklmnopqrstuvwx";

json record(const std::string& cloudId, double updatedAt) {
    return {{"cloudId", cloudId}, {"createdAt", 1.0}, {"updatedAt", updatedAt}, {"deleted", false},
            {"status", "ok"},     {"engine", "grok"}, {"text", "配额"}};
}

json term(const std::string& text, double updatedAt) {
    return {{"term", text},       {"script", "en"}, {"source", "manual"},     {"approved", true},
            {"protected", false}, {"score", 1.0},   {"updatedAt", updatedAt}, {"deleted", false}};
}

int status(const httplib::Result& res) {
    return res ? res->status : -1;
}

}  // namespace

class TestAccountLimits : public QObject {
    Q_OBJECT

    StoreKind kind() const { return currentStore(); }

  private slots:
    void initTestCase_data() { addStoreRows(); }

    void init() { ORVEL_REQUIRE_STORE(kind()); }

    // Past a quota nothing new is taken, with 507 and a message; what is there may still change.
    void quotasHoldPerAccount() {
        ServerConfig config;
        config.accountHistoryRecords = 3;
        config.accountLexiconEntries = 2;
        config.accountAudioMb = 1;
        AccountRig rig(kind(), config);
        auto client = rig.client();
        const std::string session = rig.signIn("quota@example.com");
        QVERIFY(!session.empty());
        const auto push = [&](const json& items) {
            return client.Post("/api/account/history", bearer(session),
                               json{{"items", items}}.dump(), "application/json");
        };
        const std::string a = randomInstallId(), b = randomInstallId(), c = randomInstallId(),
                          d = randomInstallId();
        QCOMPARE(status(push({record(a, 1), record(b, 2), record(c, 3)})), 200);
        const auto full = push(json::array({record(d, 4)}));
        QCOMPARE(status(full), 507);
        QVERIFY(json::parse(full->body)["error"].get<std::string>().find("full") !=
                std::string::npos);
        QCOMPARE(status(push({record(a, 5), record(d, 5)})), 507);
        QCOMPARE(status(push({record(a, 6), record(b, 6)})), 200);

        const auto lexicon = [&](const json& terms, const json& aliases) {
            return client.Post("/api/account/lexicon", bearer(session),
                               json{{"terms", terms}, {"aliases", aliases}}.dump(),
                               "application/json");
        };
        QCOMPARE(status(lexicon({term("Orvel", 1), term("Qt", 1)}, json::array())), 200);
        QCOMPARE(status(lexicon(json::array({term("Boost", 1)}), json::array())), 507);
        const json alias = {{"wrong", "orvell"}, {"right", "Orvel"}, {"approved", true},
                            {"hits", 1},         {"updatedAt", 1.0}, {"deleted", false}};
        QCOMPARE(status(lexicon(json::array(), json::array({alias}))), 507);
        const auto changed = lexicon(json::array({term("Qt", 2)}), json::array());
        QCOMPARE(status(changed), 200);
        // The answer holds what the pusher lacks: the entry it did not send.
        QCOMPARE(json::parse(changed->body)["terms"].size(), std::size_t(1));
        QCOMPARE(json::parse(changed->body)["terms"][0]["term"], json("Orvel"));

        const auto audio = [&](const std::string& cloudId, std::size_t bytes) {
            return client.Put("/api/account/history/audio?cloudId=" + cloudId, bearer(session),
                              wavOf(tonePcm(bytes)), "audio/wav");
        };
        QCOMPARE(status(audio(d, 6400)), 409);  // never pushed: no record for it
        QCOMPARE(status(audio(a, 600000)), 200);
        QCOMPARE(status(audio(b, 600000)), 507);
        QCOMPARE(status(audio(a, 900000)), 200);  // a replacement counts only once
        QCOMPARE(status(client.Get("/api/account/history/audio?cloudId=" + b, bearer(session))),
                 404);
    }

    // The dictionary quota counts live entries: a deletion frees its room, in the push that
    // brings it even when the new entry's key comes first, and deletions take none themselves.
    // A push may carry a full dictionary and deletions besides.
    void deletionsFreeDictionaryRoom() {
        ServerConfig config;
        config.accountLexiconEntries = 3;
        AccountRig rig(kind(), config);
        auto client = rig.client();
        const std::string session = rig.signIn("room@example.com");
        QVERIFY(!session.empty());
        const auto lexicon = [&](const json& terms) {
            return client.Post("/api/account/lexicon", bearer(session),
                               json{{"terms", terms}, {"aliases", json::array()}}.dump(),
                               "application/json");
        };
        const auto deleted = [](const std::string& text, double updatedAt) {
            json t = term(text, updatedAt);
            t["deleted"] = true;
            return t;
        };
        QCOMPARE(status(lexicon({term("b", 1), term("c", 1), term("d", 1)})), 200);
        QCOMPARE(status(lexicon(json::array({term("a", 2)}))), 507);
        // "a" sorts before the deleted "d": the deletion's room is counted first all the same.
        QCOMPARE(status(lexicon({term("a", 2), deleted("d", 2)})), 200);
        // Deletions of keys the account never held are kept, and take no room.
        QCOMPARE(status(lexicon({deleted("x", 3), deleted("y", 3), deleted("z", 3)})), 200);
        QCOMPARE(status(lexicon(json::array({term("e", 4)}))), 507);
        QCOMPARE(status(lexicon({deleted("b", 4), term("e", 4)})), 200);
        // Three live entries and four deletions: within what one push may carry.
        const auto full = lexicon({term("a", 5), term("c", 5), term("e", 5), deleted("b", 5),
                                   deleted("d", 5), deleted("x", 5), deleted("y", 5)});
        QCOMPARE(status(full), 200);
        // A deleted entry does not come back as live, and more live entries than the quota in
        // one push are still refused.
        QCOMPARE(status(lexicon({term("f", 6), term("g", 6), term("h", 6), term("i", 6)})), 400);
    }

    // Wrong codes are counted per network (an IPv6 /64 as one) and for all clients, through
    // either of two servers on one store; a network past its bound is told when to come back.
    // Once all clients together are past their bound, a network with more wrong codes than a
    // user's slips (3) is refused without a lookup, even with the right code, while a network
    // with a clean record, or one slip, is still served: a flood from many networks cannot lock
    // out a new sign-in, and holds each fresh network to a few guesses. Old code and window rows
    // are pruned.
    void codeGuessingIsBoundedAcrossServers() {
        ServerConfig config;
        config.trustedProxies = "127.0.0.1";
        config.loginWrongCodesPerNetworkPerHour = 6;
        config.loginWrongCodesPerHour = 18;
        AccountRig rig(kind(), config);
        InProcessServer second(rig.store().configure(config), rig.server().dataDir());
        httplib::Client clients[2] = {rig.client(), second.client()};
        int turn = 0;
        const auto redeem = [&](const std::string& from, const std::string& code) {
            return clients[turn++ % 2].Post(
                "/api/login/redeem", {{"X-Forwarded-For", from}},
                json{{"code", code}, {"install_id", randomInstallId()}}.dump(), "application/json");
        };
        const auto codeFor = [&](const std::string& email) {
            const auto sent = clients[0].Post("/api/login/request", json{{"email", email}}.dump(),
                                              "application/json");
            return status(sent) == 200 ? codeFromOutbox(rig.outbox(), email) : std::nullopt;
        };
        const auto retryAfter = [](const httplib::Result& res) {
            return std::atoi(res->get_header_value("Retry-After").c_str());
        };
        const auto code = codeFor("guess@example.com");
        QVERIFY(code);
        const std::string wrong = *code == "ZZZZZZZZ" ? "YYYYYYYY" : "ZZZZZZZZ";

        for (int i = 0; i < 6; ++i) QCOMPARE(status(redeem("203.0.113.5", wrong)), 400);
        const auto bounded = redeem("203.0.113.5", wrong);
        QCOMPARE(status(bounded), 429);
        QVERIFY2(retryAfter(bounded) > 3000 && retryAfter(bounded) <= 3600 * 5 / 4 + 1,
                 qPrintable(QString::number(retryAfter(bounded))));
        for (int i = 1; i <= 6; ++i) {
            QCOMPARE(status(redeem("2001:db8:1:2::" + std::to_string(i), wrong)), 400);
        }
        QCOMPARE(status(redeem("2001:db8:1:2:ffff::9", wrong)), 429);
        QCOMPARE(status(redeem("2001:db8:1:3::1", wrong)), 400);
        QCOMPARE(status(redeem("192.0.2.1", wrong)), 400);  // a typo
        for (int i = 0; i < 4; ++i) QCOMPARE(status(redeem("198.18.0.1", wrong)), 400);

        // Eighteen wrong codes in all. A network past a user's slips is refused now, the right
        // code too, and told when its record is clean; the code stays unused.
        const auto refused = redeem("198.18.0.1", *code);
        QCOMPARE(status(refused), 429);
        QCOMPARE(json::parse(refused->body)["error"], json("too_many_attempts"));
        QVERIFY2(retryAfter(refused) > 3000 && retryAfter(refused) <= 3600 * 5 / 4 + 1,
                 qPrintable(QString::number(retryAfter(refused))));
        // A fresh network has four guesses, then it is refused like the others.
        for (int i = 0; i < 5; ++i) {
            const std::string fresh = "198.51.100." + std::to_string(i);
            for (int guess = 0; guess < 4; ++guess) QCOMPARE(status(redeem(fresh, wrong)), 400);
            QCOMPARE(status(redeem(fresh, wrong)), 429);
        }
        // One typo, then the right code: a slip is not guessing.
        const auto afterSlip = redeem("192.0.2.1", *code);
        QCOMPARE(status(afterSlip), 200);
        QVERIFY(json::parse(afterSlip->body).contains("session"));
        // The right code from a network with a clean record signs in.
        const auto another = codeFor("clean@example.com");
        QVERIFY(another);
        const auto signedIn = redeem("198.51.100.77", *another);
        QCOMPARE(status(signedIn), 200);
        QVERIFY(json::parse(signedIn->body).contains("session"));

        // An hour later every wrong code is out of the window, and rows from long ago are pruned
        // by the next redemption (the insert fails while the old row is still there).
        const std::string oldRows =
            "INSERT INTO rate_windows(rate_key, window_start, window_end, hits) "
            "VALUES('old', 1, 2, 9); "
            "INSERT INTO login_codes(code_sha256, email, sent_at, expires_at) "
            "VALUES('old', 'old@example.com', 1, 2)";
        QVERIFY(rig.store().exec(oldRows, rig.server().dataDir()));
        QVERIFY(
            rig.store().exec("UPDATE rate_windows SET window_start = window_start - 3600, "
                             "window_end = window_end - 3600",
                             rig.server().dataDir()));
        QCOMPARE(status(redeem("192.0.2.1", wrong)), 400);
        QVERIFY(rig.store().exec(oldRows, rig.server().dataDir()));
    }

    // A wrong code counts for the window's length whatever the clock says: across the turn of
    // an hour, and for an installation from each of its wrong codes rather than the first.
    void wrongCodesCountInSlidingWindows() {
        AccountRig rig(kind());
        const auto store = rig.store().open(rig.server().dataDir());
        LoginPolicy policy;
        policy.wrongCodesPerNetwork = 3;
        const double hour = policy.guessWindow;
        const double step = hour / LoginQueries::kStepsPerWindow;
        const auto redeem = [&](double now, const std::string& network,
                                const std::string& installId) {
            const auto outcome = store->redeemLoginCode(std::nullopt, installId, network, "session",
                                                        "account", now, policy);
            return outcome ? outcome->kind : RedeemOutcome::Kind::Redeemed;
        };
        using Kind = RedeemOutcome::Kind;

        // Three from a network ten seconds before the hour turns.
        const double t0 = 1000 * hour - 10;
        for (int i = 0; i < 3; ++i) QCOMPARE(redeem(t0, "net-a", randomInstallId()), Kind::Unknown);
        QCOMPARE(redeem(t0 + 20, "net-a", randomInstallId()), Kind::TooManyAttempts);
        QCOMPARE(redeem(t0 + hour - step, "net-a", randomInstallId()), Kind::TooManyAttempts);
        QCOMPARE(redeem(t0 + hour, "net-a", randomInstallId()), Kind::Unknown);

        // An installation: three wrong codes, two more 500 s later; after 600 s from the first
        // the last two still count, so three more lock it again.
        const std::string install = randomInstallId();
        const double t1 = t0 + 3 * hour;
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(redeem(t1, "net-" + std::to_string(i), install), Kind::Unknown);
        }
        for (int i = 3; i < 5; ++i) {
            QCOMPARE(redeem(t1 + 500, "net-" + std::to_string(i), install), Kind::Unknown);
        }
        QCOMPARE(redeem(t1 + 550, "net-x", install), Kind::TooManyAttempts);
        for (int i = 5; i < 8; ++i) {
            QCOMPARE(redeem(t1 + 610, "net-" + std::to_string(i), install), Kind::Unknown);
        }
        QCOMPARE(redeem(t1 + 610, "net-y", install), Kind::TooManyAttempts);
    }

    // Limits that guard the service count in the store, so two servers allow what one does.
    void securityLimitsAreSharedByServers_data() {
        QTest::addColumn<QString>("route");
        QTest::newRow("registrations") << "register";
        QTest::newRow("reports") << "report";
    }
    void securityLimitsAreSharedByServers() {
        QFETCH(QString, route);
        ServerConfig config;
        config.registrationsPerHour = 3;
        config.reportsPerHour = 3;
        config.reportIngestToken = kIngestToken;
        AccountRig rig(kind(), config);
        InProcessServer second(rig.store().configure(config), rig.server().dataDir());
        httplib::Client clients[2] = {rig.client(), second.client()};
        std::vector<int> statuses;
        for (int i = 0; i < 4; ++i) {
            auto& client = clients[i % 2];
            if (route == "register") {
                statuses.push_back(status(client.Post(
                    "/api/install/register", json{{"install_id", randomInstallId()}}.dump(),
                    "application/json")));
            } else {
                const json report = {{"app", "Orvel"},
                                     {"version", "1.0.0"},
                                     {"engine", "grok"},
                                     {"kind", "recognition"},
                                     {"text", "听错了"},
                                     {"note", ""},
                                     {"created_at", "2026-01-02T03:04:05Z"},
                                     {"local_id", i}};
                statuses.push_back(status(client.Post(
                    "/api/reports", {{"Authorization", std::string("Bearer ") + kIngestToken}},
                    report.dump(), "application/json")));
            }
        }
        QCOMPARE(statuses, (std::vector<int>{200, 200, 200, 429}));
    }

    // A session unused for 90 days has ended; one used within them goes on.
    void idleSessionsEnd() {
        AccountRig rig(kind());
        auto client = rig.client();
        const std::string idle = rig.signIn("idle@example.com");
        const std::string recent = rig.signIn("recent@example.com");
        QVERIFY(!idle.empty() && !recent.empty());
        QCOMPARE(status(client.Get("/api/account", bearer(idle))), 200);
        QVERIFY(rig.store().exec(
            "UPDATE sessions SET last_used_at = last_used_at - 91 * 86400 WHERE account_id = "
            "(SELECT account_id FROM accounts WHERE email = 'idle@example.com')",
            rig.server().dataDir()));
        QVERIFY(rig.store().exec(
            "UPDATE sessions SET last_used_at = last_used_at - 89 * 86400 WHERE account_id = "
            "(SELECT account_id FROM accounts WHERE email = 'recent@example.com')",
            rig.server().dataDir()));
        QCOMPARE(status(client.Get("/api/account", bearer(idle))), 401);
        QCOMPARE(status(client.Get("/api/account", bearer(recent))), 200);
        // That use counts: the session now has 90 days again.
        QVERIFY(rig.store().exec("UPDATE sessions SET last_used_at = last_used_at - 2 * 86400",
                                 rig.server().dataDir()));
        QCOMPARE(status(client.Get("/api/account", bearer(recent))), 200);
    }

    // Connections the database ended while they sat in the pool are replaced unseen.
    void endedConnectionsAreReplaced() {
        if (kind() != StoreKind::Postgres) QSKIP("SQLite has no connection to lose");
        AccountRig rig(kind());
        auto client = rig.client();
        const std::string session = rig.signIn("pool@example.com");
        QVERIFY(!session.empty());
        for (int round = 0; round < 2; ++round) {
            QVERIFY(rig.store().endConnections());
            for (int i = 0; i < 4; ++i) {
                QCOMPARE(status(client.Get("/api/account", bearer(session))), 200);
                QCOMPARE(
                    status(client.Post("/api/account/history", bearer(session),
                                       json{{"items", {record(randomInstallId(), 1.0 + i)}}}.dump(),
                                       "application/json")),
                    200);
            }
        }
    }
};

QTEST_GUILESS_MAIN(TestAccountLimits)
#include "TestAccountLimits.moc"
