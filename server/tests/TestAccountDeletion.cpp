// Account deletion against writes already under way, on SQLite and on PostgreSQL: a push and an
// audio upload authorised before the deletion are refused after it, and three processes on one
// PostgreSQL database pushing while a third deletes keep nothing of the account.

#include <QtTest>
#include <atomic>
#include <future>
#include <nlohmann/json.hpp>

#include "AccountRig.h"
#include "RawConnection.h"
#include "ServerProcess.h"

using namespace orvel::server;
using namespace orvel::server::test;
using nlohmann::json;

namespace {

// createdAt is fixed, so only the id and updatedAt tell records apart.
json record(const std::string& cloudId, double updatedAt) {
    return {{"cloudId", cloudId}, {"createdAt", 1.0}, {"updatedAt", updatedAt}, {"deleted", false},
            {"status", "ok"},     {"engine", "grok"}, {"text", "删除测试"}};
}

// Every record of the account, page by page.
std::size_t pulledRecords(httplib::Client& client, const std::string& session) {
    // Adds up page sizes without comparing ids, which is enough for the callers, who expect zero.
    std::size_t total = 0;
    double since = 0;
    for (int page = 0; page < 100000; ++page) {
        char text[40];
        // Seventeen significant digits keep the cursor exactly equal to the updatedAt it came
        // from.
        std::snprintf(text, sizeof text, "%.17g", since);
        const auto res =
            client.Get(std::string("/api/account/history?since=") + text, bearer(session));
        // A failed pull gives a value that can't equal the expected zero, so an error is not
        // mistaken for an empty account.
        if (!res || res->status != 200) return SIZE_MAX;
        const json items = json::parse(res->body)["items"];
        double max = since;
        for (const auto& item : items) max = std::max(max, item["updatedAt"].get<double>());
        total += items.size();
        // Ends on a page of fewer than forty items, or when the cursor did not move and the same
        // page would come back.
        if (items.size() < 40 || max <= since) break;
        since = max;
    }
    return total;
}

// A request whose head has been admitted (the server sent 100 Continue) and whose body is still
// to come.
struct HeldRequest {
    // Created in open(), so a HeldRequest can be declared before its connection exists. open() has
    // to come before finish().
    std::unique_ptr<RawConnection> connection;
    std::string body;

    // Sends the head alone and keeps the content for finish(). True only when the server answered
    // 100, which is what shows that the head was admitted; a refusal from the head gives false.
    bool open(int port, const std::string& head, std::string content) {
        connection = std::make_unique<RawConnection>(port);
        body = std::move(content);
        // The given head must end with a line break, since Content-Length follows it directly. The
        // length announces the whole body, so the server goes on waiting for it.
        return connection->send(head + "Content-Length: " + std::to_string(body.size()) +
                                "\r\nExpect: 100-continue\r\n\r\n") &&
               connection->readHead().starts_with("HTTP/1.1 100 ");
    }
    // Sends the held body and returns the final answer, which comes after the interim 100 already
    // read by open().
    std::string finish() {
        connection->send(body);
        return connection->readResponse();
    }
};

}  // namespace

class TestAccountDeletion : public QObject {
    Q_OBJECT

    StoreKind kind() const { return currentStore(); }

  private slots:
    void initTestCase_data() { addStoreRows(); }

    // Qt calls this before each test function, so the store is checked for every one of them.
    void init() { ORVEL_REQUIRE_STORE(kind()); }

    // The session was checked before the deletion; the bodies arrive after it.
    void writesAuthorisedBeforeTheDeletionAreRefused() {
        AccountRig rig(kind());
        auto client = rig.client();
        const std::string email = "held@example.com";
        // Both sign-ins, before and after the deletion, pass this same install id.
        const std::string installId = randomInstallId();
        const std::string session = rig.signIn(email, installId);
        QVERIFY(!session.empty());
        // The audio upload needs a record that exists. Without one its head would be refused at
        // once and could not be held open.
        const std::string withAudio = randomInstallId();
        QCOMPARE(client
                     .Post("/api/account/history", bearer(session),
                           json{{"items", {record(withAudio, 5)}}}.dump(), "application/json")
                     ->status,
                 200);

        const int port = rig.server().port();
        const std::string auth = "Host: 127.0.0.1\r\nAuthorization: Bearer " + session + "\r\n";
        HeldRequest push;
        QVERIFY(push.open(
            port,
            "POST /api/account/history HTTP/1.1\r\n" + auth + "Content-Type: application/json\r\n",
            json{{"items", {record(randomInstallId(), 6)}}}.dump()));
        HeldRequest audio;
        QVERIFY(audio.open(port,
                           "PUT /api/account/history/audio?cloudId=" + withAudio + " HTTP/1.1\r\n" +
                               auth + "Content-Type: audio/wav\r\n",
                           wavOf(tonePcm(160000))));

        // Sent over another connection while both held requests are still waiting for their
        // bodies.
        QCOMPARE(client
                     .Post("/api/account/delete", bearer(session), R"({"confirm":"DELETE"})",
                           "application/json")
                     ->status,
                 200);
        // Both bodies are sent before either answer is judged. Each head passed with a valid
        // session, so a 401 now means that the account is checked again once the body is in.
        const std::string pushed = push.finish();
        const std::string uploaded = audio.finish();
        QVERIFY2(pushed.starts_with("HTTP/1.1 401 "), pushed.c_str());
        QVERIFY2(uploaded.starts_with("HTTP/1.1 401 "), uploaded.c_str());

        // The next sign-in with the same address finds the account empty.
        const std::string again = rig.signIn(email, installId);
        QVERIFY(!again.empty());
        // The 401 alone would not show that nothing was written, so the new account is searched
        // for the pushed record and, below, for the audio.
        QCOMPARE(pulledRecords(client, again), std::size_t(0));
        QCOMPARE(
            client.Get("/api/account/history/audio?cloudId=" + withAudio, bearer(again))->status,
            404);
    }

    // Two processes push new records as fast as they can while a third deletes the account.
    void deletionHoldsAcrossProcesses() {
        if (kind() != StoreKind::Postgres) QSKIP("several processes share only PostgreSQL");
        TestStore testStore(kind());
        auto env = cleanEnvironment();
        env.insert("ORVEL_DATABASE_URL", QString::fromStdString(testStore.databaseUrl()));
        // Six pushers without a pause would soon meet the usual rate limit, and refused pushes
        // would not race with the deletion.
        env.insert("ORVEL_SYNC_RATE_PER_MINUTE", "1000000");
        QTemporaryDir tmp;
        ServerProcess servers[3];
        for (int i = 0; i < 3; ++i) {
            // Each process gets its own port and data folder, so the database is all they share.
            QVERIFY(servers[i].start(
                {"--listen", "127.0.0.1:0", "--data", tmp.filePath(QString("data%1").arg(i))},
                env));
        }
        // The third server receives no pushes. What it deletes has to stop writes in the other two
        // through the database, not through the memory of one process.
        httplib::Client deleter("127.0.0.1", servers[2].port());
        deleter.set_read_timeout(std::chrono::seconds(30));
        const auto outbox = servers[2].dataDir().toStdString() + "/outbox";

        for (int round = 0; round < 3; ++round) {
            // A new address in each round starts the race from a new account.
            const std::string email = "race" + std::to_string(round) + "@example.com";
            const std::string session = signIn(deleter, outbox, email);
            QVERIFY(!session.empty());
            std::atomic<bool> stop{false};
            std::atomic<int> acknowledged{0};
            const auto push = [&](int pusher) {
                // Pushers 0, 2 and 4 use the first server, and 1, 3 and 5 the second.
                httplib::Client http("127.0.0.1", servers[pusher % 2].port());
                http.set_read_timeout(std::chrono::seconds(30));
                for (int n = 0; !stop && n < 100000; ++n) {
                    json items = json::array();
                    for (int i = 0; i < 40; ++i) {
                        // Every record of a push has its own updatedAt: in push 3 the record at
                        // index 7 gets 103.007.
                        items.push_back(record(randomInstallId(), 100.0 + n + i * 0.001));
                    }
                    const auto res = http.Post("/api/account/history", bearer(session),
                                               json{{"items", items}}.dump(), "application/json");
                    // Refused or unanswered pushes are passed over and the loop goes on, so pushes
                    // keep coming during and after the deletion.
                    if (res && res->status == 200) ++acknowledged;
                }
            };
            std::vector<std::future<void>> pushers;
            for (int p = 0; p < 6; ++p) pushers.push_back(std::async(std::launch::async, push, p));
            // Twenty answered pushes of forty mean that at least 800 records were accepted before
            // the deletion starts.
            QTRY_VERIFY_WITH_TIMEOUT(acknowledged >= 20, 30000);
            const auto deleted = deleter.Post("/api/account/delete", bearer(session),
                                              R"({"confirm":"DELETE"})", "application/json");
            // The pushes in flight at the deletion finish before the account is looked at.
            stop = true;
            // Once every get() has returned, no request is under way that could still write to the
            // account.
            for (auto& pusher : pushers) pusher.get();
            // Checked only after the pushers have ended. A failed check leaves the function, and
            // the futures would then wait for loops that nobody had told to stop.
            QVERIFY(deleted);
            QCOMPARE(deleted->status, 200);

            const std::string again = signIn(deleter, outbox, email);
            QVERIFY(!again.empty());
            QCOMPARE(pulledRecords(deleter, again), std::size_t(0));
            // The account made by the second sign-in is deleted too, which shows that an address
            // can go through deletion more than once.
            QCOMPARE(deleter
                         .Post("/api/account/delete", bearer(again), R"({"confirm":"DELETE"})",
                               "application/json")
                         ->status,
                     200);
        }
    }
};

QTEST_GUILESS_MAIN(TestAccountDeletion)
#include "TestAccountDeletion.moc"
