// The connection's cache of prepared statements: each use starts clean, a statement let go
// mid-read holds no lock, a failed transaction leaves the cache usable, and a reopened
// database starts its own. And the shared reading of texts that repeat. And several
// connections of one process to one database stay visible to other processes.

#include <sqlite3.h>

#include <QDeadlineTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <thread>

#include "store/CorpusStore.h"
#include "store/SqliteDatabase.h"

using namespace orvel;

namespace {

struct Fixture {
    QTemporaryDir dir;
    QString path = dir.filePath("cache.sqlite");
    std::unique_ptr<SqliteDatabase> db = SqliteDatabase::open(path);

    bool create() {
        return db && db->exec(
                         "CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT NOT NULL);"
                         "INSERT INTO t (v) VALUES ('a'), ('b'), ('c');");
    }
    qint64 count(SqliteDatabase& on) {
        SqliteStatement s = on.cached("SELECT COUNT(*) FROM t;");
        return s.step() == SqliteStatement::Step::row ? s.int64(0) : -1;
    }
};

// Another process's look at the database: this test binary run with "--count-rows <path>".
int countRowsElsewhere(const QString& path) {
    QProcess other;
    other.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--count-rows"), path});
    if (!other.waitForFinished(30000) || other.exitStatus() != QProcess::NormalExit) return -1;
    return other.exitCode();
}

// Waits for the flag, at most the bound; answers the flag.
bool waitFor(const std::atomic<bool>& flag, int boundMs) {
    const QDeadlineTimer bound(boundMs);
    while (!flag.load() && !bound.hasExpired()) std::this_thread::yield();
    return flag.load();
}

int countRows(const char* path) {
    sqlite3* db = nullptr;
    int rows = 255;
    if (sqlite3_open_v2(path, &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM t;", -1, &s, nullptr) == SQLITE_OK &&
            sqlite3_step(s) == SQLITE_ROW) {
            rows = sqlite3_column_int(s, 0);
        }
        sqlite3_finalize(s);
    }
    sqlite3_close(db);
    return rows;
}

}  // namespace

class TestSqliteDatabase : public QObject {
    Q_OBJECT

  private slots:
    // The application opens one database file with several connections (its stores) while
    // other programs may read it. Opening another connection must not drop the locks the
    // first holds: a reader that then believed itself the last would remove the write-ahead
    // log under the first connection, whose later writes nobody else would ever see.
    void writesStayVisibleToOtherProcesses() {
        Fixture f;
        QVERIFY(f.db && f.db->exec("PRAGMA journal_mode=WAL;"));
        QVERIFY(f.create());
        const auto second = SqliteDatabase::open(f.path);
        QVERIFY(second);
        QCOMPARE(countRowsElsewhere(f.path), 3);
        QVERIFY(f.db->exec("INSERT INTO t (v) VALUES ('d');"));
        QCOMPARE(countRowsElsewhere(f.path), 4);
        QVERIFY(second->exec("INSERT INTO t (v) VALUES ('e');"));
        QCOMPARE(countRowsElsewhere(f.path), 5);
    }

    // A dictation saved on the main thread while a long write holds the file's write lock on
    // another thread (a word-list import) waits for it and is saved, not lost.
    void writeWaitsForAnotherConnectionsTransaction() {
        QTemporaryDir dir;
        CorpusStore history(dir.path());
        const auto import = SqliteDatabase::open(dir.filePath("corpus.sqlite"));
        QVERIFY(import && import->exec("PRAGMA journal_mode=WAL;"));
        QVERIFY(import->exec("CREATE TABLE t (v TEXT);"));
        std::atomic<bool> holding = false;
        std::atomic<bool> saved = false;
        bool committed = false;
        std::thread writer([&] {
            committed = import->transaction([&] {
                const bool wrote = import->exec("INSERT INTO t (v) VALUES ('x');");
                holding = true;
                // Holds the lock while the save runs; a save that did not wait is over at once.
                waitFor(saved, 300);
                return wrote;
            });
        });
        QVERIFY(waitFor(holding, 30000));
        const std::optional<Dictation> row = history.insertDictation(
            {{QStringLiteral("会议改到三点"), QStringLiteral("grok")}, true});
        saved = true;
        writer.join();
        QVERIFY(committed);
        QVERIFY(row);
        QCOMPARE(history.history(std::nullopt, std::nullopt, 10, 0).size(), 1);
    }

    // A transaction that reads before it writes holds the write lock from its start: begun as
    // a reader, it would find another connection's commit made meanwhile and could only fail.
    void transactionTakesTheWriteLockAtOnce() {
        Fixture f;
        QVERIFY(f.db && f.db->exec("PRAGMA journal_mode=WAL;"));
        QVERIFY(f.create());
        const auto other = SqliteDatabase::open(f.path);
        QVERIFY(other);
        std::atomic<bool> otherDone = false;
        bool otherWrote = false;
        std::thread writer;
        const bool committed = f.db->transaction([&] {
            const qint64 before = f.count(*f.db);
            writer = std::thread([&] {
                otherWrote = other->exec("INSERT INTO t (v) VALUES ('other');");
                otherDone = true;
            });
            // The other write cannot land inside this transaction; it waits for the commit.
            waitFor(otherDone, 300);
            SqliteStatement s = f.db->prepare("INSERT INTO t (v) VALUES (?);");
            s.bindText(1, QString::number(before));
            return s.run();
        });
        writer.join();
        QVERIFY(committed);
        QVERIFY(otherWrote);
        QCOMPARE(f.count(*f.db), qint64(5));
    }

    void cachedStatementIsPreparedOnceAndComesBackClean() {
        Fixture f;
        QVERIFY(f.create());
        {
            SqliteStatement s = f.db->cached("SELECT ?;");
            QVERIFY(s.isValid());
            s.bindText(1, QStringLiteral("值"));
            QCOMPARE(s.step(), SqliteStatement::Step::row);
            QCOMPARE(s.text(0), QStringLiteral("值"));
        }
        {
            // Nothing of the last binding, and it runs from the start again.
            SqliteStatement s = f.db->cached("SELECT ?;");
            QCOMPARE(s.step(), SqliteStatement::Step::row);
            QVERIFY(s.isNull(0));
            QCOMPARE(s.step(), SqliteStatement::Step::done);
        }
        QCOMPARE(f.db->cachedCount(), 1);
        QVERIFY(!f.db->cached("SELECT FROM nowhere;").isValid());
        QCOMPARE(f.db->cachedCount(), 1);
    }

    void statementLetGoMidReadHoldsNoLock() {
        Fixture f;
        QVERIFY(f.create());
        {
            SqliteStatement s = f.db->cached("SELECT v FROM t ORDER BY id;");
            QCOMPARE(s.step(), SqliteStatement::Step::row);
            QCOMPARE(s.text(0), QStringLiteral("a"));
        }
        // A read still open on this connection would keep another one from writing.
        auto other = SqliteDatabase::open(f.path);
        QVERIFY(other->exec("INSERT INTO t (v) VALUES ('d');"));
        QCOMPARE(f.count(*f.db), 4);
    }

    void aSecondUseWhileLentGetsItsOwnCopy() {
        Fixture f;
        QVERIFY(f.create());
        const char* sql = "SELECT v FROM t ORDER BY id;";
        SqliteStatement outer = f.db->cached(sql);
        QCOMPARE(outer.step(), SqliteStatement::Step::row);
        {
            SqliteStatement inner = f.db->cached(sql);
            QCOMPARE(inner.step(), SqliteStatement::Step::row);
            QCOMPARE(inner.text(0), QStringLiteral("a"));
            QCOMPARE(inner.step(), SqliteStatement::Step::row);
            QCOMPARE(inner.text(0), QStringLiteral("b"));
        }
        QCOMPARE(outer.text(0), QStringLiteral("a"));
        QCOMPARE(outer.step(), SqliteStatement::Step::row);
        QCOMPARE(outer.text(0), QStringLiteral("b"));
        QCOMPARE(f.db->cachedCount(), 1);
    }

    void failedTransactionLeavesTheCacheUsable() {
        Fixture f;
        QVERIFY(f.create());
        const char* insert = "INSERT INTO t (v) VALUES (?);";
        const bool committed = f.db->transaction([&] {
            {
                SqliteStatement ok = f.db->cached(insert);
                ok.bindText(1, QStringLiteral("e"));
                if (!ok.run()) return false;
            }
            SqliteStatement bad = f.db->cached(insert);  // no value: NOT NULL fails
            return bad.run();
        });
        QVERIFY(!committed);
        QCOMPARE(f.count(*f.db), 3);
        QVERIFY(f.db->transaction([&] {
            SqliteStatement s = f.db->cached(insert);
            s.bindText(1, QStringLiteral("f"));
            return s.run();
        }));
        QCOMPARE(f.count(*f.db), 4);
    }

    void reopenedDatabaseStartsItsOwnCache() {
        Fixture f;
        QVERIFY(f.create());
        QCOMPARE(f.count(*f.db), 3);
        {
            // Left mid-read when the connection closes: it is finalized with the cache.
            SqliteStatement s = f.db->cached("SELECT v FROM t;");
            QCOMPARE(s.step(), SqliteStatement::Step::row);
        }
        f.db.reset();
        f.db = SqliteDatabase::open(f.path);
        QVERIFY(f.db);
        QCOMPARE(f.db->cachedCount(), 0);
        QVERIFY(f.db->exec("INSERT INTO t (v) VALUES ('g');"));
        QCOMPARE(f.count(*f.db), 4);
    }

    void repeatedColumnSharesItsText() {
        Fixture f;
        QVERIFY(f.db);
        SqliteStatement s = f.db->prepare(
            "SELECT '你好 world', '你好 world', '你好 worle', NULL, '', 12, '12', NULL;");
        QCOMPARE(s.step(), SqliteStatement::Step::row);
        const QString first = s.text(0);
        const std::optional<QString> same = s.optionalText(1, 0, first);
        QCOMPARE(same, std::optional<QString>(first));
        QCOMPARE(same->constData(), first.constData());  // one copy, not two
        QCOMPARE(s.optionalText(2, 0, first), std::optional<QString>(QStringLiteral("你好 worle")));
        QCOMPARE(s.optionalText(3, 0, first), std::nullopt);
        QCOMPARE(s.optionalText(4, 0, first), std::optional<QString>(QString("")));
        // Only texts are shared: a number reads as its own text, and NULL stays absent.
        const QString number = s.text(5);
        QCOMPARE(s.optionalText(6, 5, number), std::optional<QString>(QStringLiteral("12")));
        QCOMPARE(s.optionalText(4, 3, QString()), std::optional<QString>(QString("")));
        QVERIFY(!s.optionalText(4, 3, QString())->isNull());
        QCOMPARE(s.optionalText(7, 3, QString()), std::nullopt);
    }

    void repeatingValueSharesTheKnownText() {
        Fixture f;
        QVERIFY(f.db);
        SqliteStatement s = f.db->prepare("SELECT 'cloud', 'clouds', '云', NULL, '', 7;");
        QCOMPARE(s.step(), SqliteStatement::Step::row);
        const std::optional<QString> known = QStringLiteral("cloud");
        const std::optional<QString> same = s.optionalText(0, known);
        QCOMPARE(same, known);
        QCOMPARE(same->constData(), known->constData());  // one copy, not two
        QCOMPARE(s.optionalText(1, known), std::optional<QString>(QStringLiteral("clouds")));
        QCOMPARE(s.optionalText(2, std::optional<QString>(QStringLiteral("云"))),
                 std::optional<QString>(QStringLiteral("云")));
        QCOMPARE(s.optionalText(3, known), std::nullopt);
        QCOMPARE(s.optionalText(4, std::optional<QString>(QString())),
                 std::optional<QString>(QString("")));
        QVERIFY(!s.optionalText(4, std::optional<QString>(QString()))->isNull());
        QCOMPARE(s.optionalText(5, std::optional<QString>(QStringLiteral("7"))),
                 std::optional<QString>(QStringLiteral("7")));
        QCOMPARE(s.optionalText(0, std::nullopt), known);
    }
};

int main(int argc, char** argv) {
    if (argc == 3 && qstrcmp(argv[1], "--count-rows") == 0) return countRows(argv[2]);
    QCoreApplication app(argc, argv);
    TestSqliteDatabase test;
    return QTest::qExec(&test, argc, argv);
}
#include "TestSqliteDatabase.moc"
