// The real binary killed with SIGKILL in the middle of a telemetry load: after a restart the
// database opens, passes its integrity check and holds every row that was acknowledged.

#include <httplib.h>
#include <sqlite3.h>

#include <QtTest>
#include <future>
#include <set>

#include "ResultLoad.h"
#include "ServerProcess.h"
#include "TestRequests.h"

using namespace orvel::server::test;

// Two server processes run one after the other on the same data folder. The first takes the load
// until it is killed; the second has to recover what is on disk. The numbers acknowledged to the
// load are kept in the test's memory and then looked up in the database file directly through
// SQLite, not through the server.
class TestCrashSafety : public QObject {
    Q_OBJECT

  private slots:
    void acknowledgedRowsSurviveAKill() {
        QTemporaryDir tmp;
        const QString data = tmp.filePath("data");
        const QStringList args{"--listen", "127.0.0.1:0", "--data", data};

        std::string credential;
        ResultLoad::Outcome load;
        {
            ServerProcess server;
            QVERIFY(server.start(args));
            httplib::Client client("127.0.0.1", server.port());
            credential = registerInstall(client);
            QVERIFY(!credential.empty());

            // The load runs on its own thread so that this one can kill the server under it. It
            // borrows locals by reference; if a check returns early, the future's destructor still
            // waits for the thread before they go.
            auto running = std::async(std::launch::async, [&] {
                return ResultLoad::run(server.port(), credential, 8,
                                       std::chrono::milliseconds(1500), 1'000'000);
            });
            QTest::qWait(600);
            server.process().kill();  // SIGKILL: no chance to flush or close anything
            QVERIFY(server.process().waitForFinished(5000));
            load = running.get();
        }
        QVERIFY2(load.acknowledged.size() >= 20, "too little load before the kill");
        QVERIFY(load.failures > 0);  // the kill really came mid-load

        ServerProcess restarted;
        QVERIFY(restarted.start(args));  // the store opened and recovered its journal
        httplib::Client client("127.0.0.1", restarted.port());
        // The credential issued before the kill must still be accepted, so the registration has to
        // survive as well.
        const auto res = client.Post("/api/result", {{"Authorization", "Bearer " + credential}},
                                     R"({"result":"verified_success"})", "application/json");
        QVERIFY(res);
        QCOMPARE(res->status, 200);

        sqlite3* db = nullptr;
        QCOMPARE(sqlite3_open_v2((data + "/orvel.db").toLocal8Bit().constData(), &db,
                                 SQLITE_OPEN_READONLY, nullptr),
                 SQLITE_OK);
        sqlite3_stmt* check = nullptr;
        // A sound database yields the single row "ok"; otherwise the rows describe problems, so
        // the first row decides.
        sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &check, nullptr);
        QCOMPARE(sqlite3_step(check), SQLITE_ROW);
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(sqlite3_column_text(check, 0))),
                 QByteArray("ok"));
        sqlite3_finalize(check);

        std::set<std::int64_t> stored;
        sqlite3_stmt* rows = nullptr;
        sqlite3_prepare_v2(db, "SELECT audio_ms FROM results WHERE audio_ms IS NOT NULL", -1, &rows,
                           nullptr);
        while (sqlite3_step(rows) == SQLITE_ROW) stored.insert(sqlite3_column_int64(rows, 0));
        sqlite3_finalize(rows);
        sqlite3_close(db);

        std::size_t missing = 0;
        // Only acknowledged numbers are looked up: with 5, 6, 7 acknowledged and 5, 7, 9 stored,
        // missing is 1. The extra 9 is allowed, since a row can be committed without its answer
        // arriving.
        for (const auto number : load.acknowledged) missing += stored.count(number) == 0;
        QCOMPARE(missing, std::size_t(0));
    }
};

QTEST_GUILESS_MAIN(TestCrashSafety)
#include "TestCrashSafety.moc"
