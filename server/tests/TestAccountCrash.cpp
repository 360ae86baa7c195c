// The real binary killed with SIGKILL in the middle of history pushes, on SQLite and on
// PostgreSQL: after a restart every record whose push was answered 200 is pulled back. On
// SQLite, the audio files a killed upload left behind are gone after the restart, and every
// stored one is kept.

#include <QFile>
#include <QtTest>
#include <atomic>
#include <filesystem>
#include <future>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>

#include "AccountRig.h"
#include "ServerProcess.h"

using namespace orvel::server;
using namespace orvel::server::test;
using nlohmann::json;

namespace {

// Each pusher is a thread with its own client, and its index moves its timestamps up by one whole
// unit.
constexpr int kPushers = 4;

// createdAt takes the same value as updatedAt, so records differ only in their id and their time.
json record(const std::string& cloudId, double updatedAt) {
    return {{"cloudId", cloudId}, {"createdAt", updatedAt}, {"updatedAt", updatedAt},
            {"deleted", false},   {"status", "ok"},         {"engine", "grok"},
            {"text", "崩溃测试"}};
}

}  // namespace

class TestAccountCrash : public QObject {
    Q_OBJECT

  private slots:
    // These are global rows, so Qt runs every test function once per store. The kind travels as an
    // int, and each function casts it back to StoreKind.
    void initTestCase_data() {
        QTest::addColumn<int>("store");
        QTest::newRow("sqlite") << int(StoreKind::Sqlite);
        QTest::newRow("postgresql") << int(StoreKind::Postgres);
    }

    void acknowledgedPushesSurviveAKill() {
        QFETCH_GLOBAL(int, store);
        const auto kind = StoreKind(store);
        ORVEL_REQUIRE_STORE(kind);
        TestStore testStore(kind);
        QTemporaryDir tmp;
        // Port 0 lets the system pick a free port, so the restarted process may listen elsewhere
        // and needs a new client. The data folder stays the same, so the second process opens what
        // the first left behind.
        const QStringList args{"--listen", "127.0.0.1:0", "--data", tmp.filePath("data")};
        auto env = cleanEnvironment();
        // An empty URL means the store needs no database address. The same environment serves the
        // restart, so both processes use the same database.
        if (!testStore.databaseUrl().empty()) {
            env.insert("ORVEL_DATABASE_URL", QString::fromStdString(testStore.databaseUrl()));
        }

        // These outlive the first process: the session is used again after the restart, so the
        // sign-in has to survive the kill as well.
        std::string session;
        std::set<std::string> acknowledged;
        int failures = 0;
        {
            ServerProcess server;
            QVERIFY(server.start(args, env));
            httplib::Client client("127.0.0.1", server.port());
            session =
                signIn(client, server.dataDir().toStdString() + "/outbox", "crash@example.com");
            QVERIFY(!session.empty());

            std::mutex mutex;
            std::atomic<bool> stop{false};
            std::atomic<int> pushed{0};
            // Returns 1 when a push got no answer and 0 when the loop ended by itself, so the sum
            // over the pushers tells how many were cut off.
            const auto push = [&](int pusher) {
                httplib::Client http("127.0.0.1", server.port());
                http.set_read_timeout(std::chrono::seconds(10));
                int failed = 0;
                for (int round = 0; !stop && round < 10000; ++round) {
                    json items = json::array();
                    std::vector<std::string> ids;
                    for (int i = 0; i < 40; ++i) {
                        ids.push_back(randomInstallId());
                        // All forty records of a push share one updatedAt, and the next round adds
                        // 0.001: pusher 2 in round 7 stamps 1002.007. The pull below moves on by
                        // updatedAt, so the stamps have to grow between rounds.
                        items.push_back(record(ids.back(), 1000.0 + pusher + round * 0.001));
                    }
                    const auto res =
                        http.Post("/api/account/history", {{"Authorization", "Bearer " + session}},
                                  json{{"items", items}}.dump(), "application/json");
                    // No result means no HTTP answer came. Whether that push was stored is
                    // unknown, so its ids stay out of the acknowledged set.
                    if (!res) {
                        ++failed;
                        break;
                    }
                    // Any other status proves nothing about storage, so it counts neither as
                    // acknowledged nor as a failure.
                    if (res->status == 200) {
                        const std::lock_guard lock(mutex);
                        acknowledged.insert(ids.begin(), ids.end());
                        // Counted only after the ids are in the set, so twelve counted pushes mean
                        // that 480 ids are already recorded.
                        ++pushed;
                    }
                }
                return failed;
            };
            std::vector<std::future<int>> pushers;
            for (int p = 0; p < kPushers; ++p) {
                // std::launch::async forces a thread of its own. A deferred task would start only
                // at get(), and the count awaited below would never rise.
                pushers.push_back(std::async(std::launch::async, push, p));
            }
            // Kill once a fair number of pushes were answered, whatever the machine's speed.
            QTRY_VERIFY_WITH_TIMEOUT(pushed >= 12, 20000);
            server.process().kill();  // SIGKILL: no chance to flush or close anything
            QVERIFY(server.process().waitForFinished(5000));
            // Set only once the process is gone. Set before the kill, it could let every pusher
            // finish on an answered push, and failures would stay at zero.
            stop = true;
            // get() waits for each pusher to end, so acknowledged can be read without the mutex
            // from here on.
            for (auto& pusher : pushers) failures += pusher.get();
        }
        QVERIFY(failures > 0);  // the kill really came mid-load
        QVERIFY(acknowledged.size() >= 12 * 40);

        ServerProcess restarted;
        QVERIFY(restarted.start(args, env));
        httplib::Client client("127.0.0.1", restarted.port());
        std::set<std::string> stored;
        double since = 0;
        for (int page = 0; page < 10000; ++page) {
            char text[40];
            // Seventeen significant digits bring a double back unchanged. A shorter form could
            // round the cursor up past records not yet pulled.
            std::snprintf(text, sizeof text, "%.17g", since);
            const auto res = client.Get(std::string("/api/account/history?since=") + text,
                                        {{"Authorization", "Bearer " + session}});
            QVERIFY(res);
            QCOMPARE(res->status, 200);
            const json items = json::parse(res->body)["items"];
            // Starting from since leaves max unchanged on an empty page, which then ends the loop.
            double max = since;
            for (const auto& item : items) {
                stored.insert(item["cloudId"].get<std::string>());
                max = std::max(max, item["updatedAt"].get<double>());
            }
            // Fewer than forty items mark the last page. A full page that does not move the cursor
            // would be asked for again unchanged, so it ends the loop too.
            if (items.size() < 40 || max <= since) break;
            since = max;
        }
        std::size_t missing = 0;
        // Only one direction is checked. A record may be stored without being acknowledged, when
        // the kill falls between the commit and the answer.
        for (const auto& id : acknowledged) missing += stored.count(id) == 0;
        QCOMPARE(missing, std::size_t(0));
    }

    // What an upload killed before its row committed leaves: a half-written file, and a whole
    // one renamed into place, in the account's folder or in one of an account that was never
    // stored. The next start removes them and keeps the stored audio and anything not its own.
    void strayAudioFilesGoAtTheNextStart() {
        QFETCH_GLOBAL(int, store);
        if (StoreKind(store) != StoreKind::Sqlite) QSKIP("audio is kept in the database");
        QTemporaryDir tmp;
        const QStringList args{"--listen", "127.0.0.1:0", "--data", tmp.filePath("data")};
        const std::filesystem::path audio = tmp.filePath("data/audio").toStdString();
        const std::string id = randomInstallId();
        const std::string wav = wavOf(tonePcm(64'000));
        std::string session;
        {
            ServerProcess server;
            QVERIFY(server.start(args));
            httplib::Client client("127.0.0.1", server.port());
            session = signIn(client, server.dataDir().toStdString() + "/outbox", "st@example.com");
            QVERIFY(!session.empty());
            // The record goes first, because audio for a record the account never pushed is
            // refused.
            const auto pushed =
                client.Post("/api/account/history", bearer(session),
                            json{{"items", {record(id, 5)}}}.dump(), "application/json");
            QVERIFY(pushed && pushed->status == 200);
            const auto put = client.Put("/api/account/history/audio?cloudId=" + id, bearer(session),
                                        wav, "audio/wav");
            QVERIFY(put && put->status == 200);
            // The server is down while the strays are planted, so only the next start can deal
            // with them.
            server.process().kill();
            QVERIFY(server.process().waitForFinished(5000));
        }
        std::filesystem::path folder;
        // Only one account has stored audio, so the single entry found is its folder. The check
        // below confirms it by the stored file.
        for (const auto& entry : std::filesystem::directory_iterator(audio)) folder = entry.path();
        QVERIFY(std::filesystem::exists(folder / (id + ".wav")));
        const auto plant = [](const std::filesystem::path& path) {
            std::filesystem::create_directories(path.parent_path());
            QFile file(QString::fromStdString(path.string()));
            return file.open(QIODevice::WriteOnly) && file.write(QByteArray(4096, 'x')) == 4096;
        };
        // A temporary name carrying the id of a stored record, a finished file whose id was never
        // pushed, and the same in a folder that belongs to no account.
        const std::vector<std::filesystem::path> strays{
            folder / (id + ".tmp-0123456789abcdef"),
            folder / (randomInstallId() + ".wav"),
            audio / "0123abcd" / (randomInstallId() + ".wav"),
        };
        const auto notOurs = audio / "notes" / "readme.txt";
        for (const auto& path : strays) QVERIFY(plant(path));
        QVERIFY(plant(notOurs));

        ServerProcess restarted;
        QVERIFY(restarted.start(args));
        // Looked at without waiting: the cleanup has to be done by the time start() returns.
        for (const auto& path : strays) {
            QVERIFY2(!std::filesystem::exists(path), path.c_str());
        }
        // A folder left empty by the cleanup goes as well.
        QVERIFY(!std::filesystem::exists(audio / "0123abcd"));
        QVERIFY(std::filesystem::exists(notOurs));
        // The count of exactly three also shows that neither the stored audio nor the readme was
        // taken for a stray.
        QVERIFY(restarted.stderrText().contains("removed 3 stray audio files"));
        httplib::Client client("127.0.0.1", restarted.port());
        const auto got = client.Get("/api/account/history/audio?cloudId=" + id, bearer(session));
        QVERIFY(got);
        QCOMPARE(got->status, 200);
        QVERIFY(got->body == wav);
    }
};

QTEST_GUILESS_MAIN(TestAccountCrash)
#include "TestAccountCrash.moc"
