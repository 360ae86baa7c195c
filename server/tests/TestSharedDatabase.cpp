// orvel-server processes that share nothing but a PostgreSQL database, each with a data folder
// of its own, as on several machines: history audio stored through one is served and deleted
// through the others, concurrent replacements of one record never mix, telemetry rows alone
// commit without waiting for the disk, and a database of the previous schema is brought up to
// date with its data kept.

#include <libpq-fe.h>

#include <QTemporaryDir>
#include <QtTest>
#include <nlohmann/json.hpp>
#include <random>
#include <thread>

#include "AccountRig.h"
#include "ServerProcess.h"
#include "store/PostgresAudioStore.h"

using namespace orvel::server;
using namespace orvel::server::test;
using nlohmann::json;

namespace {

// A WAV of `bytes` (even) bytes of noise from `seed`: no two versions share a chunk, so that bytes
// of one found in another show.
std::string noiseWav(std::size_t bytes, unsigned seed) {
    std::mt19937 random(seed);
    std::string pcm(bytes, '\0');
    for (char& c : pcm) c = char(random() & 0xFF);
    return wavOf(pcm);
}

json record(const std::string& cloudId, double updatedAt) {
    return {{"cloudId", cloudId},     {"createdAt", 1718000000.5},
            {"updatedAt", updatedAt}, {"deleted", false},
            {"status", "ok"},         {"engine", "grok"},
            {"text", "有声音"}};
}

int statusOf(const httplib::Result& res) {
    return res ? res->status : -1;
}

// The first column of every row of a query on the test database; a failure fails the test.
std::vector<std::string> column(const TestStore& store, const std::string& sql) {
    PGconn* conn = PQconnectdb(store.databaseUrl().c_str());
    std::vector<std::string> values;
    PGresult* result = PQexec(conn, sql.c_str());
    if (PQresultStatus(result) == PGRES_TUPLES_OK) {
        for (int row = 0; row < PQntuples(result); ++row)
            values.emplace_back(PQgetvalue(result, row, 0));
    } else {
        values.emplace_back(std::string("query failed: ") + PQerrorMessage(conn));
    }
    PQclear(result);
    PQfinish(conn);
    return values;
}

}  // namespace

class TestSharedDatabase : public QObject {
    Q_OBJECT

    // Three servers on the store's database, each with its own new data folder.
    struct Cluster {
        QTemporaryDir folders[3];
        ServerProcess servers[3];
    };

    bool startCluster(const TestStore& store, Cluster& cluster) {
        auto env = cleanEnvironment();
        env.insert("ORVEL_DATABASE_URL", QString::fromStdString(store.databaseUrl()));
        for (int i = 0; i < 3; ++i) {
            if (!cluster.folders[i].isValid()) return false;
            const QStringList args{"--listen", "127.0.0.1:0", "--data",
                                   cluster.folders[i].filePath("data")};
            if (!cluster.servers[i].start(args, env)) return false;
        }
        return true;
    }

    static httplib::Client client(ServerProcess& server) {
        httplib::Client http("127.0.0.1", server.port());
        http.set_read_timeout(std::chrono::seconds(60));
        http.set_write_timeout(std::chrono::seconds(60));
        return http;
    }

  private slots:
    void init() { ORVEL_REQUIRE_STORE(StoreKind::Postgres); }

    // Pushed and uploaded through the first, read through the second, replaced by a shorter
    // file through the third, deleted with the account through the third: each step is seen by
    // the others at once, and no data folder ever holds audio.
    void audioTravelsBetweenProcesses() {
        TestStore store(StoreKind::Postgres);
        Cluster cluster;
        QVERIFY(startCluster(store, cluster));
        auto& [a, b, c] = cluster.servers;
        auto httpA = client(a);
        auto httpB = client(b);
        auto httpC = client(c);
        const std::string email = "wander@example.com";
        const std::string session = signIn(httpA, a.dataDir().toStdString() + "/outbox", email);
        QVERIFY(!session.empty());
        const std::string id = randomInstallId();
        const std::string path = "/api/account/history/audio?cloudId=" + id;

        const auto pushed = httpA.Post("/api/account/history", bearer(session),
                                       json{{"items", {record(id, 3)}}}.dump(), "application/json");
        QVERIFY(pushed);
        QCOMPARE(pushed->status, 200);
        // Two whole chunks and a part of one.
        const std::string first = noiseWav(2 * PostgresAudioStore::kChunkBytes + 4322, 1);
        QCOMPARE(statusOf(httpA.Put(path, bearer(session), first, "audio/wav")), 200);
        const auto got = httpB.Get(path, bearer(session));
        QCOMPARE(statusOf(got), 200);
        QVERIFY(got->body == first);
        const auto page = httpB.Get("/api/account/history?since=0", bearer(session));
        QVERIFY(page);
        QCOMPARE(json::parse(page->body, nullptr, false)["items"][0]["hasAudio"], json(true));

        // A shorter file replaces it whole: nothing of the longer one's tail survives.
        const std::string second = noiseWav(PostgresAudioStore::kChunkBytes / 2, 2);
        QCOMPARE(statusOf(httpC.Put(path, bearer(session), second, "audio/wav")), 200);
        const auto again = httpA.Get(path, bearer(session));
        QCOMPARE(statusOf(again), 200);
        QVERIFY(again->body == second);

        const auto deleted = httpC.Post("/api/account/delete", bearer(session),
                                        json{{"confirm", "DELETE"}}.dump(), "application/json");
        QVERIFY(deleted);
        QCOMPARE(deleted->status, 200);
        // The same address signs in again, elsewhere: the account is the same, its audio gone.
        const std::string returned = signIn(httpB, b.dataDir().toStdString() + "/outbox", email);
        QVERIFY(!returned.empty());
        for (auto* http : {&httpA, &httpB, &httpC}) {
            const auto gone = http->Get(path, bearer(returned));
            QVERIFY(gone);
            QCOMPARE(gone->status, 404);
        }
        QCOMPARE(column(store, "SELECT COUNT(*) FROM history_audio_chunks"),
                 std::vector<std::string>{"0"});

        for (auto& server : cluster.servers) {
            QVERIFY2(!QFileInfo::exists(server.dataDir() + "/audio"),
                     qPrintable(server.dataDir() + " holds audio"));
        }
    }

    // Uploads of one record through all three processes at once are each answered 200 and
    // leave exactly one of them, whole.
    void concurrentReplacementsNeverMix() {
        TestStore store(StoreKind::Postgres);
        Cluster cluster;
        QVERIFY(startCluster(store, cluster));
        auto http = client(cluster.servers[0]);
        const std::string session = signIn(
            http, cluster.servers[0].dataDir().toStdString() + "/outbox", "race@example.com");
        QVERIFY(!session.empty());
        const std::string id = randomInstallId();
        const auto pushed = http.Post("/api/account/history", bearer(session),
                                      json{{"items", {record(id, 3)}}}.dump(), "application/json");
        QVERIFY(pushed);
        QCOMPARE(pushed->status, 200);

        constexpr int kUploads = 6;
        std::vector<std::string> versions;
        for (int i = 0; i < kUploads; ++i) {
            versions.push_back(noiseWav(3 * PostgresAudioStore::kChunkBytes + 2 * std::size_t(i),
                                        10 + unsigned(i)));
        }
        std::vector<int> statuses(kUploads, -1);
        std::vector<std::thread> threads;
        for (int i = 0; i < kUploads; ++i) {
            threads.emplace_back([&, i] {
                auto mine = client(cluster.servers[i % 3]);
                const auto res = mine.Put("/api/account/history/audio?cloudId=" + id,
                                          bearer(session), versions[std::size_t(i)], "audio/wav");
                statuses[std::size_t(i)] = res ? res->status : -1;
            });
        }
        for (auto& thread : threads) thread.join();
        QCOMPARE(statuses, std::vector<int>(kUploads, 200));
        const auto got = client(cluster.servers[1])
                             .Get("/api/account/history/audio?cloudId=" + id, bearer(session));
        QVERIFY(got);
        QCOMPARE(got->status, 200);
        QVERIFY2(std::find(versions.begin(), versions.end(), got->body) != versions.end(),
                 "the stored audio is none of the uploads");
    }

    // A read allocates the answer once at its size: grown chunk by chunk, the buffer would be
    // copied into one of twice the size, so that a large file was held twice.
    void readHoldsTheAudioOnce() {
        TestStore database(StoreKind::Postgres);
        QTemporaryDir folder;
        auto store = database.open(folder.path().toStdString());
        auto* postgres = dynamic_cast<PostgresStore*>(store.get());
        QVERIFY(postgres != nullptr);
        QVERIFY(database.exec(
            "INSERT INTO accounts(account_id, email, created_at) VALUES ('ab12', 'a@b.c', 1)", {}));
        PostgresAudioStore audio(*postgres);
        const std::string id = randomInstallId();
        const std::string wav = noiseWav(5 * PostgresAudioStore::kChunkBytes / 2, 3);
        tl::expected<void, Failure> stored;
        QVERIFY(postgres->withConnection(
            [&](PostgresSession& db) { stored = audio.put(db, "ab12", id, wav); }));
        QVERIFY(stored);
        const auto read = audio.read("ab12", id);
        QVERIFY(read && *read);
        QVERIFY(**read == wav);
        QCOMPARE((*read)->capacity(), wav.size());
        const auto missing = audio.read("ab12", randomInstallId());
        QVERIFY(missing && !*missing);
    }

    // A result row commits with synchronous_commit off; the next transaction on the same pooled
    // connection, a history push, is back to waiting for the disk.
    void onlyTelemetrySkipsTheFlush() {
        TestStore database(StoreKind::Postgres);
        QTemporaryDir folder;
        // One connection in use at a time: every call below runs on the same one.
        auto store = database.open(folder.path().toStdString());
        QVERIFY(database.exec(
            "CREATE TABLE commit_modes (n BIGSERIAL, tbl TEXT, mode TEXT);"
            "CREATE FUNCTION note_commit_mode() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
            "INSERT INTO commit_modes(tbl, mode) VALUES (TG_TABLE_NAME, "
            "current_setting('synchronous_commit')); RETURN NULL; END $$;"
            "CREATE TRIGGER results_mode AFTER INSERT ON results FOR EACH ROW EXECUTE FUNCTION "
            "note_commit_mode();"
            "CREATE TRIGGER history_mode AFTER INSERT OR UPDATE ON history FOR EACH ROW EXECUTE "
            "FUNCTION note_commit_mode();"
            "INSERT INTO accounts(account_id, email, created_at) VALUES ('ab12', 'a@b.c', 1);"
            "INSERT INTO sessions(session_sha256, account_id, created_at, last_used_at) "
            "VALUES ('cd34', 'ab12', 1, 1)",
            {}));

        ResultRecord result;
        result.installId = randomInstallId();
        result.appVersion = "0.1.0";
        result.result = "verified_success";
        QVERIFY(store->addResult(result, 1.0));
        QVERIFY(store->mergeHistory("ab12", "cd34",
                                    {HistoryRecord{randomInstallId(), 2.0, "{}", false}}));
        QVERIFY(store->addResult(result, 3.0));
        QCOMPARE(column(database, "SELECT tbl || '=' || mode FROM commit_modes ORDER BY n"),
                 (std::vector<std::string>{"results=off", "history=on", "results=off"}));
    }

    // A database as a previous schema left it (everything but the audio chunks, with the
    // installations' wrong codes in a table of their own, at version 2): a server started on it
    // adds the audio table, drops the other, and the account, its session and its
    // history are still there, audio now kept in the database.
    void previousSchemaIsUpgradedInPlace() {
        TestStore store(StoreKind::Postgres);
        auto env = cleanEnvironment();
        env.insert("ORVEL_DATABASE_URL", QString::fromStdString(store.databaseUrl()));
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QStringList args{"--listen", "127.0.0.1:0", "--data", folder.filePath("data")};
        const std::string id = randomInstallId();
        std::string session;
        {
            ServerProcess old;
            QVERIFY(old.start(args, env));
            auto http = client(old);
            session = signIn(http, old.dataDir().toStdString() + "/outbox", "old@example.com");
            QVERIFY(!session.empty());
            QCOMPARE(
                statusOf(http.Post("/api/account/history", bearer(session),
                                   json{{"items", {record(id, 7)}}}.dump(), "application/json")),
                200);
        }
        QCOMPARE(column(store,
                        "DROP TABLE history_audio_chunks; DELETE FROM orvel_schema; "
                        "CREATE TABLE login_failures (install_id TEXT PRIMARY KEY); "
                        "INSERT INTO orvel_schema(version) VALUES (2); SELECT 'old'"),
                 std::vector<std::string>{"old"});
        QCOMPARE(column(store, "SELECT to_regclass('history_audio_chunks') IS NULL"),
                 std::vector<std::string>{"t"});

        ServerProcess upgraded;
        QVERIFY(upgraded.start(args, env));
        QCOMPARE(column(store, "SELECT MAX(version) FROM orvel_schema"),
                 std::vector<std::string>{"4"});
        // Wrong sign-in codes of installations are counted in the rate windows now.
        QCOMPARE(column(store, "SELECT to_regclass('login_failures') IS NULL"),
                 std::vector<std::string>{"t"});
        auto http = client(upgraded);
        const auto page = http.Get("/api/account/history?since=0", bearer(session));
        QCOMPARE(statusOf(page), 200);
        const json items = json::parse(page->body, nullptr, false)["items"];
        QCOMPARE(items.size(), std::size_t(1));
        QCOMPARE(items[0]["cloudId"], json(id));
        QCOMPARE(items[0]["text"], json("有声音"));
        const std::string path = "/api/account/history/audio?cloudId=" + id;
        const std::string wav = noiseWav(PostgresAudioStore::kChunkBytes + 10, 3);
        QCOMPARE(statusOf(http.Put(path, bearer(session), wav, "audio/wav")), 200);
        const auto got = http.Get(path, bearer(session));
        QCOMPARE(statusOf(got), 200);
        QVERIFY(got->body == wav);
        QCOMPARE(column(store, "SELECT COUNT(*) FROM history_audio_chunks"),
                 std::vector<std::string>{"2"});
    }
};

QTEST_GUILESS_MAIN(TestSharedDatabase)
#include "TestSharedDatabase.moc"
