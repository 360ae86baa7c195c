// One account or credential that sends much at once, on SQLite and on PostgreSQL: its parallel
// uploads are admitted whole from their heads and all finish; what does not fit, or would pass
// the account's audio quota, is refused from its head before the body is sent; pushes racing
// over several servers keep the bound on records sharing one updatedAt; an over-quota dictionary
// push is refused before it writes, while others are served; a large dictionary push merges as
// its entries would one by one.

#include <QtTest>
#include <algorithm>
#include <atomic>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

#include "AccountRig.h"
#include "RawConnection.h"
#include "ServerProcess.h"
#include "UpstreamRig.h"

using namespace orvel::server;
using namespace orvel::server::test;
using nlohmann::json;

namespace {

constexpr std::size_t kMiB = 1024 * 1024;

json historyRecord(const std::string& cloudId, double updatedAt) {
    return {{"cloudId", cloudId}, {"createdAt", 1.0}, {"updatedAt", updatedAt}, {"deleted", false},
            {"status", "ok"},     {"engine", "grok"}, {"text", "并发"}};
}

json lexiconTerm(const std::string& text, double updatedAt, double score = 1.0) {
    return {{"term", text},       {"script", "en"}, {"source", "manual"},     {"approved", true},
            {"protected", false}, {"score", score}, {"updatedAt", updatedAt}, {"deleted", false}};
}

json lexiconAlias(const std::string& wrong, const std::string& right, std::int64_t hits,
                  double updatedAt) {
    return {{"wrong", wrong}, {"right", right},         {"approved", true},
            {"hits", hits},   {"updatedAt", updatedAt}, {"deleted", false}};
}

int statusOf(const httplib::Result& res) {
    return res ? res->status : -1;
}

// The status code of a raw answer, -1 when there is none.
int statusOf(const std::string& answer) {
    if (!answer.starts_with("HTTP/1.1 ") || answer.size() < 12) return -1;
    return std::stoi(answer.substr(9, 3));
}

// The value of a header in a raw answer; "" when absent.
std::string headerOf(const std::string& answer, const std::string& name) {
    const std::string key = "\r\n" + name + ": ";
    const auto at = answer.find(key);
    if (at == std::string::npos) return {};
    const auto start = at + key.size();
    return answer.substr(start, answer.find("\r\n", start) - start);
}

std::string requestHead(const std::string& method, const std::string& target,
                        const std::string& authorization, const std::string& contentType,
                        std::size_t length) {
    return method + " " + target +
           " HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: " + authorization +
           "\r\nContent-Type: " + contentType + "\r\nContent-Length: " + std::to_string(length) +
           "\r\n\r\n";
}

// A speech upload of exactly `bytes` bytes.
Multipart speechOfSize(std::size_t bytes) {
    const std::size_t framing = speechUpload(wavOf("")).body.size();
    return speechUpload(wavOf(tonePcm((bytes - framing) & ~std::size_t(1))));
}

}  // namespace

class TestAccountFloods : public QObject {
    Q_OBJECT

    StoreKind kind() const { return currentStore(); }

  private slots:
    void initTestCase_data() { addStoreRows(); }

    void init() { ORVEL_REQUIRE_STORE(kind()); }

    // Uploads of one holder sent side by side within its share (what one desktop sends at once:
    // a dictation beside an audio upload), each held one byte short of its end so that all are
    // in flight at once: admitted whole, they all finish. A second large audio upload does not
    // fit the account's share and is refused from its head, before its body is sent, with a
    // Retry-After that spreads the retries.
    void parallelUploadsOfOneHolderFinish_data() {
        QTest::addColumn<bool>("speech");
        QTest::addColumn<int>("uploads");
        QTest::addColumn<int>("bytes");
        QTest::newRow("an audio upload of one account, 25 MiB") << false << 1 << 26'214'400;
        QTest::newRow("four speech uploads of one credential, 7 MiB each")
            << true << 4 << int(7 * kMiB);
    }
    void parallelUploadsOfOneHolderFinish() {
        QFETCH(bool, speech);
        QFETCH(int, uploads);
        QFETCH(int, bytes);
        FakeUpstream upstream;
        upstream.recordBodies(false);
        upstream.setDefault("/v1/stt", {200, R"({"text":"ok"})", std::chrono::milliseconds(0)});
        ServerConfig config = upstreamConfig("test-key", upstream.url());
        config.upstreamTimeoutMs = 30000;
        config.hostedRequestsPerMinute = 1000;
        config.syncRequestsPerMinute = 1000;
        AccountRig rig(kind(), config);
        auto client = rig.client();
        client.set_read_timeout(std::chrono::seconds(60));

        std::string authorization;
        std::vector<std::string> targets;
        std::string contentType;
        std::vector<std::string> bodies;
        if (speech) {
            authorization = "Bearer " + registerInstall(client);
            QVERIFY(authorization.size() > 7);
            const Multipart upload = speechOfSize(std::size_t(bytes));
            contentType = upload.contentType();
            bodies.assign(std::size_t(uploads) + 1, upload.body);
            targets.assign(std::size_t(uploads) + 1, "/api/stt");
        } else {
            const std::string session = rig.signIn("uploads@example.com");
            QVERIFY(!session.empty());
            authorization = "Bearer " + session;
            contentType = "audio/wav";
            json items = json::array();
            for (int i = 0; i <= uploads; ++i) {
                const std::string cloudId = randomInstallId();
                items.push_back(historyRecord(cloudId, 1.0 + i));
                targets.push_back("/api/account/history/audio?cloudId=" + cloudId);
            }
            QCOMPARE(statusOf(client.Post("/api/account/history", bearer(session),
                                          json{{"items", items}}.dump(), "application/json")),
                     200);
            bodies.assign(std::size_t(uploads) + 1, wavOf(tonePcm(std::size_t(bytes) - 44)));
        }
        QCOMPARE(bodies.front().size(), std::size_t(bytes));
        const std::string method = speech ? "POST" : "PUT";

        std::vector<std::unique_ptr<RawConnection>> connections;
        for (int i = 0; i < uploads; ++i) {
            const auto& body = bodies[std::size_t(i)];
            connections.push_back(std::make_unique<RawConnection>(rig.server().port(), 60));
            QVERIFY(connections.back()->send(requestHead(method, targets[std::size_t(i)],
                                                         authorization, contentType, body.size())));
        }
        // The bodies go side by side, a piece of each in turn: a body left silent while the
        // others are sent whole would, on a busy machine, outlast the silence the server allows
        // inside a body.
        constexpr std::size_t kPiece = 256 * 1024;
        for (std::size_t at = 0; at < std::size_t(bytes) - 1; at += kPiece) {
            for (int i = 0; i < uploads; ++i) {
                const auto& body = bodies[std::size_t(i)];
                QVERIFY(connections[std::size_t(i)]->send(
                    body.substr(at, std::min(kPiece, body.size() - 1 - at))));
            }
        }
        if (!speech) {
            // One more of the same: past the share while the others are held.
            RawConnection over(rig.server().port(), 30);
            QVERIFY(over.send(requestHead(method, targets.back(), authorization, contentType,
                                          std::size_t(bytes))));
            const std::string refused = over.readResponse();
            QCOMPARE(statusOf(refused), 503);
            const int retry = std::atoi(headerOf(refused, "Retry-After").c_str());
            QVERIFY2(retry >= 2 && retry <= 6, refused.c_str());
        }
        for (int i = 0; i < uploads; ++i) {
            QVERIFY(connections[std::size_t(i)]->send(
                bodies[std::size_t(i)].substr(bodies[std::size_t(i)].size() - 1)));
        }
        for (int i = 0; i < uploads; ++i) {
            const std::string answer = connections[std::size_t(i)]->readResponse();
            QVERIFY2(statusOf(answer) == 200, answer.substr(0, 200).c_str());
        }
    }

    // A head that declares more audio than the account has left, or audio for a record it never
    // pushed, is answered from the head alone; one that fits waits for its body.
    void audioIsJudgedFromItsHead() {
        ServerConfig config;
        config.accountAudioMb = 1;
        AccountRig rig(kind(), config);
        auto client = rig.client();
        const std::string session = rig.signIn("audiohead@example.com");
        QVERIFY(!session.empty());
        const std::string cloudId = randomInstallId();
        QCOMPARE(statusOf(client.Post("/api/account/history", bearer(session),
                                      json{{"items", {historyRecord(cloudId, 1.0)}}}.dump(),
                                      "application/json")),
                 200);
        const auto headOnly = [&](const std::string& id, std::size_t length) {
            RawConnection raw(rig.server().port(), 4);
            raw.send(requestHead("PUT", "/api/account/history/audio?cloudId=" + id,
                                 "Bearer " + session, "audio/wav", length));
            return statusOf(raw.readResponse());
        };
        QCOMPARE(headOnly(cloudId, 2 * kMiB), 507);
        QCOMPARE(headOnly(randomInstallId(), 64 * 1024), 409);
        // Within the quota nothing is answered before the body (the receive times out).
        QCOMPARE(headOnly(cloudId, kMiB / 2), -1);
        const auto stored = client.Put("/api/account/history/audio?cloudId=" + cloudId,
                                       bearer(session), wavOf(tonePcm(kMiB / 2)), "audio/wav");
        QCOMPARE(statusOf(stored), 200);
        QCOMPARE(headOnly(cloudId, kMiB - 100), -1);  // a replacement counts once
    }

    // Pushes of one account racing through three servers, each putting five new records on one
    // updatedAt: eight fit the bound of forty and the rest are refused, whatever their order.
    // A server lets one write of the account run and one wait; a push turned away for that is
    // sent again shortly.
    void racingPushesKeepTheGroupBound() {
        ServerConfig config;
        config.syncRequestsPerMinute = 1000;
        AccountRig rig(kind(), config);
        const std::string session = rig.signIn("race@example.com");
        QVERIFY(!session.empty());
        const ServerConfig shared = rig.store().configure(config);
        InProcessServer second(shared, rig.server().dataDir());
        InProcessServer third(shared, rig.server().dataDir());
        const int ports[3] = {rig.server().port(), second.port(), third.port()};
        constexpr int kPushes = 24;
        std::atomic<int> ready{0};
        std::vector<int> statuses(kPushes, 0);
        std::vector<std::thread> threads;
        for (int p = 0; p < kPushes; ++p) {
            threads.emplace_back([&, p] {
                json items = json::array();
                for (int i = 0; i < 5; ++i) items.push_back(historyRecord(randomInstallId(), 50.5));
                const std::string body = json{{"items", items}}.dump();
                httplib::Client client("127.0.0.1", ports[p % 3]);
                client.set_read_timeout(std::chrono::seconds(60));
                ++ready;
                while (ready < kPushes) std::this_thread::yield();
                int status = statusOf(
                    client.Post("/api/account/history", bearer(session), body, "application/json"));
                for (int attempt = 0; status == 429 && attempt < 2000; ++attempt) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                    status = statusOf(client.Post("/api/account/history", bearer(session), body,
                                                  "application/json"));
                }
                statuses[std::size_t(p)] = status;
            });
        }
        for (auto& thread : threads) thread.join();
        QCOMPARE(std::count(statuses.begin(), statuses.end(), 200), 8);
        QCOMPARE(std::count(statuses.begin(), statuses.end(), 400), kPushes - 8);
        auto client = rig.client();
        const auto page = client.Get("/api/account/history?since=0.0", bearer(session));
        QCOMPARE(statusOf(page), 200);
        QCOMPARE(json::parse(page->body)["items"].size(), std::size_t(40));
    }

    // A push that would take the dictionary past its quota is refused before it writes: a
    // trigger that fails any write of its terms never fires. Meanwhile the other clients are
    // served. A push of more entries than the quota is refused as such.
    void overQuotaDictionaryPushWritesNothing() {
        ServerConfig config;
        config.accountLexiconEntries = 300;
        config.syncRequestsPerMinute = 1000;
        config.registrationsPerHour = 1000;
        AccountRig rig(kind(), config);
        auto client = rig.client();
        const std::string flooder = rig.signIn("flood@example.com");
        const std::string other = rig.signIn("other@example.com");
        QVERIFY(!flooder.empty() && !other.empty());
        const auto push = [](httplib::Client& via, const std::string& session, const json& terms) {
            return via.Post("/api/account/lexicon", {{"Authorization", session}},
                            json{{"terms", terms}, {"aliases", json::array()}}.dump(),
                            "application/json");
        };
        json held = json::array();
        for (int i = 0; i < 280; ++i) held.push_back(lexiconTerm("held" + std::to_string(i), 1.0));
        QCOMPARE(statusOf(push(client, flooder, held)), 200);

        const std::string trap =
            kind() == StoreKind::Sqlite
                ? "CREATE TRIGGER no_flood BEFORE INSERT ON lexicon_terms WHEN NEW.term LIKE "
                  "'flood%' BEGIN SELECT RAISE(ABORT, 'written'); END"
                : "CREATE FUNCTION no_flood() RETURNS trigger LANGUAGE plpgsql AS "
                  "$$ BEGIN RAISE EXCEPTION 'written'; END $$; "
                  "CREATE TRIGGER no_flood BEFORE INSERT ON lexicon_terms FOR EACH ROW "
                  "WHEN (NEW.term LIKE 'flood%') EXECUTE FUNCTION no_flood()";
        QVERIFY(rig.store().exec(trap, rig.server().dataDir()));
        json flood = json::array({lexiconTerm("held0", 2.0)});  // a change beside new entries
        for (int i = 0; i < 60; ++i) flood.push_back(lexiconTerm("flood" + std::to_string(i), 3.0));

        // Each push is refused: for the quota, or, while another of the account's runs and one
        // waits, for that.
        std::atomic<bool> floodFailed{false};
        std::atomic<int> overQuota{0};
        std::vector<std::thread> flooders;
        for (int t = 0; t < 4; ++t) {
            flooders.emplace_back([&] {
                auto mine = rig.client();
                for (int i = 0; i < 4; ++i) {
                    const int status = statusOf(push(mine, flooder, flood));
                    if (status == 507) ++overQuota;
                    if (status != 507 && status != 429) floodFailed = true;
                }
            });
        }
        for (int i = 0; i < 4; ++i) {
            QVERIFY(!registerInstall(client).empty());
            QCOMPARE(statusOf(push(client, other,
                                   json::array({lexiconTerm("mine" + std::to_string(i), 1.0)}))),
                     200);
        }
        for (auto& thread : flooders) thread.join();
        QVERIFY2(!floodFailed, "an over-quota push was not refused with 507 before writing");
        QVERIFY(overQuota > 0);

        const auto kept = push(client, flooder, json::array());
        QCOMPARE(statusOf(kept), 200);
        const json terms = json::parse(kept->body)["terms"];
        QCOMPARE(terms.size(), std::size_t(280));
        QCOMPARE(terms[0]["updatedAt"].get<double>(), 1.0);

        json tooMany = json::array();
        for (int i = 0; i < 301; ++i) tooMany.push_back(lexiconTerm("t" + std::to_string(i), 1.0));
        const auto refused = push(client, other, tooMany);
        QCOMPARE(statusOf(refused), 400);
        QVERIFY(json::parse(refused->body)["error"].get<std::string>().find("300") !=
                std::string::npos);
    }

    // A push larger than one write batch, with keys repeated inside it, ends as applying its
    // entries one by one would: the newest wins (the later one of equals), hits only grow. The
    // answer holds every entry the pusher may not hold as stored: those kept newer here and
    // those it sent more than once, not the one it sent once and that was kept as sent.
    void largeDictionaryPushMergesAsOneByOne() {
        AccountRig rig(kind());
        auto client = rig.client();
        const std::string session = rig.signIn("large@example.com");
        QVERIFY(!session.empty());
        const auto push = [&](const json& terms, const json& aliases) {
            return client.Post("/api/account/lexicon", {{"Authorization", session}},
                               json{{"terms", terms}, {"aliases", aliases}}.dump(),
                               "application/json");
        };
        constexpr int kEntries = 300;
        json terms = json::array();
        json aliases = json::array();
        for (int i = 0; i < kEntries; ++i) {
            terms.push_back(lexiconTerm("term" + std::to_string(i), 10.0));
            aliases.push_back(lexiconAlias("wrong" + std::to_string(i), "first", 5, 10.0));
        }
        QCOMPARE(statusOf(push(terms, aliases)), 200);

        terms = json::array();
        aliases = json::array();
        for (int i = 0; i < kEntries; ++i) {
            const std::string t = "term" + std::to_string(i);
            const std::string w = "wrong" + std::to_string(i);
            if (i % 2 == 1) {
                terms.push_back(lexiconTerm(t, 5.0, 9.0));  // older than what is stored
            } else {
                terms.push_back(lexiconTerm(t, 20.0, 1.0));
                terms.push_back(lexiconTerm(t, 20.0, 2.0));  // the later of equals
            }
            aliases.push_back(lexiconAlias(w, "newest", 1, 30.0));
            aliases.push_back(lexiconAlias(w, "older", 9, 15.0));
        }
        terms.push_back(lexiconTerm("fresh", 1.0));
        const auto merged = push(terms, aliases);
        QCOMPARE(statusOf(merged), 200);
        const json body = json::parse(merged->body);
        QCOMPARE(body["terms"].size(), std::size_t(kEntries));
        QCOMPARE(body["aliases"].size(), std::size_t(kEntries));
        for (const auto& term : body["terms"]) {
            const std::string name = term["term"];
            QVERIFY(name != "fresh");
            const bool odd = std::stoi(name.substr(4)) % 2 == 1;
            QCOMPARE(term["updatedAt"].get<double>(), odd ? 10.0 : 20.0);
            QCOMPARE(term["score"].get<double>(), odd ? 1.0 : 2.0);
        }
        for (const auto& alias : body["aliases"]) {
            QCOMPARE(alias["right"], json("newest"));
            QCOMPARE(alias["hits"].get<std::int64_t>(), std::int64_t(9));
            QCOMPARE(alias["updatedAt"].get<double>(), 30.0);
        }
    }
};

QTEST_GUILESS_MAIN(TestAccountFloods)
#include "TestAccountFloods.moc"
