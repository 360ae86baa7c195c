// The SQLite store on its own: WAL mode, what survives a reopen, report upserts, and a database
// from a newer server.

#include <sqlite3.h>
#include <sys/stat.h>

#include <QtTest>
#include <filesystem>

#include "TestRequests.h"
#include "store/SqliteStore.h"

using namespace orvel::server;
using namespace orvel::server::test;

// Opens the store on a database file in a new temporary directory for each test and checks what
// ends up on disk. Several tests also open the same file through SQLite's C API, either to read
// rows and settings past the store or to turn the file into one from an older or newer server.
// Where a test alters the file this way, no store has it open at that moment, and the next open
// has to cope with the result.
class TestSqliteStore : public QObject {
    Q_OBJECT

  private:
    std::filesystem::path dir_;
    std::filesystem::path file() const { return dir_ / "orvel.db"; }

    // The reports differ in their note alone, so two of them can stand for the same report sent
    // again with a changed note.
    static ReportRecord report(const std::string& note) {
        ReportRecord report;
        report.app = "Orvel";
        report.version = "0.1.0";
        report.engine = "grok";
        report.kind = "recognition";
        report.text = "text";
        report.note = note;
        report.createdAt = "2026-03-01T08:15:00Z";
        report.localId = 7;
        return report;
    }

  private slots:
    // Qt Test calls this before each test and each data row, and cleanup() after it even when a
    // check failed, so no database is carried over.
    void init() { dir_ = makeTempDir("orvel-store"); }
    void cleanup() { std::filesystem::remove_all(dir_); }

    void everythingSurvivesAReopen() {
        {
            // The inner scope destroys this store before the file is opened again, so the later
            // reads depend on what reached the disk.
            auto opened = SqliteStore::open(file());
            QVERIFY(opened);
            // The first star unwraps the result of open, the second the pointer to the store.
            auto& store = **opened;
            QVERIFY(store.addInstallCredential("install-a", "hash-1", 1.0));
            // A second credential for the same installation is added beside the first; both have
            // to work after the reopen.
            QVERIFY(store.addInstallCredential("install-a", "hash-2", 2.0));
            QCOMPARE(store.saveReport(report("first"), "print", "r-1", 3.0, 1 << 20).value_or(""),
                     std::string("r-1"));
            // The same report with another note and the proposed id r-2 gets r-1 back: the
            // existing row is updated and keeps its id.
            QCOMPARE(store.saveReport(report("second"), "print", "r-2", 4.0, 1 << 20).value_or(""),
                     std::string("r-1"));
            ResultRecord result;
            result.installId = "install-a";
            result.result = "quality_dictation";
            result.audioMs = 1200;
            QVERIFY(store.addResult(result, 5.0));
        }
        auto opened = SqliteStore::open(file());
        QVERIFY(opened);
        auto& store = **opened;
        QCOMPARE(store.installForCredential("hash-1").value_or(std::nullopt),
                 std::optional<std::string>("install-a"));
        QCOMPARE(store.installForCredential("hash-2").value_or(std::nullopt),
                 std::optional<std::string>("install-a"));
        // The outer value says whether the lookup worked, the inner one whether the hash was
        // found. An unknown hash is a successful lookup with nothing in it, so the two are checked
        // apart.
        const auto unknown = store.installForCredential("hash-3");
        QVERIFY(unknown);
        QCOMPARE(*unknown, std::nullopt);
        // A credential hash belongs to one installation only; the failed transaction leaves
        // nothing behind.
        QVERIFY(!store.addInstallCredential("install-b", "hash-1", 6));

        sqlite3* db = nullptr;
        QCOMPARE(sqlite3_open(file().c_str(), &db), SQLITE_OK);
        // Returns the first column of the first row as text, or an empty string without a row. The
        // text belongs to the statement, so it is copied before the statement is finalized. The
        // column must not be NULL.
        const auto single = [&](const char* sql) {
            sqlite3_stmt* statement = nullptr;
            sqlite3_prepare_v2(db, sql, -1, &statement, nullptr);
            std::string value;
            if (sqlite3_step(statement) == SQLITE_ROW) {
                value = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
            }
            sqlite3_finalize(statement);
            return value;
        };
        QCOMPARE(single("PRAGMA journal_mode"), std::string("wal"));
        // One row shows two things: both credentials of install-a share an installation, and the
        // refused install-b was rolled back.
        QCOMPARE(single("SELECT COUNT(*) FROM installs"), std::string("1"));
        QCOMPARE(single("SELECT note FROM reports"), std::string("second"));
        QCOMPARE(single("SELECT audio_ms FROM results"), std::string("1200"));
        sqlite3_close(db);
    }

    // A database of the server before accounts keeps its rows and gains the account tables.
    void databaseBeforeAccountsIsUpgraded() {
        {
            // Creates a current database with one row to keep. The store is closed at the end of
            // the scope, before another connection drops tables.
            auto opened = SqliteStore::open(file());
            QVERIFY(opened);
            QVERIFY((*opened)->addInstallCredential("install-a", "hash-1", 1.0));
        }
        sqlite3* db = nullptr;
        QCOMPARE(sqlite3_open(file().c_str(), &db), SQLITE_OK);
        for (const char* table :
             {"account_usage", "rate_windows", "lexicon_aliases", "lexicon_terms", "history_audio",
              "history", "install_accounts", "sessions", "login_codes", "accounts"}) {
            const std::string drop = std::string("DROP TABLE ") + table;
            QCOMPARE(sqlite3_exec(db, drop.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        }
        // Sets the schema number back to match the dropped tables. With the current number the
        // file would claim tables it no longer has.
        QCOMPARE(sqlite3_exec(db, "PRAGMA user_version=2", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);

        auto upgraded = SqliteStore::open(file());
        QVERIFY(upgraded);
        auto& store = **upgraded;
        QCOMPARE(store.installForCredential("hash-1").value_or(std::nullopt),
                 std::optional<std::string>("install-a"));
        // Issuing a code, redeeming it and looking up the session put the recreated tables to use.
        // Times are passed in, so the code is one second old when redeemed and no waiting is
        // needed.
        QCOMPARE(store.issueLoginCode("a@b.cn", "code-hash", 10.0, LoginPolicy{}).value_or(false),
                 true);
        const auto redeemed = store.redeemLoginCode(
            std::string("code-hash"), "install-a", "127.0.0.1", "session-hash",
            "0123456789abcdef0123456789abcdef", 11.0, LoginPolicy{});
        QVERIFY(redeemed);
        QCOMPARE(int(redeemed->kind), int(RedeemOutcome::Kind::Redeemed));
        QCOMPARE(store.accountForSession("session-hash", 12.0, LoginPolicy{}.sessionIdleLifetime)
                     .value_or(std::nullopt)
                     ->email,
                 std::string("a@b.cn"));
    }

    // The database and its journal files are the server user's alone, whatever the umask, also
    // when an older server left them readable.
    void filesAreReadableByTheOwnerOnly_data() {
        QTest::addColumn<bool>("existing");
        QTest::newRow("new database") << false;
        QTest::newRow("database left open to others") << true;
    }
    void filesAreReadableByTheOwnerOnly() {
        QFETCH(bool, existing);
        // This umask leaves group and others their read permission, so the 0600 expected below has
        // to come from the store. It applies to the whole process and is put back right after the
        // open, before any check can leave the test.
        const mode_t previous = ::umask(022);
        if (existing) {
            sqlite3* db = nullptr;
            QCOMPARE(sqlite3_open(file().c_str(), &db), SQLITE_OK);
            sqlite3_exec(db, "PRAGMA journal_mode=WAL; CREATE TABLE t(x)", nullptr, nullptr,
                         nullptr);
            sqlite3_close(db);
            // Sets the loose mode explicitly, so that the store has to tighten a file that already
            // exists.
            std::filesystem::permissions(file(), std::filesystem::perms(0644));
        }
        auto store = SqliteStore::open(file());
        ::umask(previous);
        QVERIFY(store);
        // The write makes sure the -wal and -shm files exist. The store stays open during the
        // checks, because SQLite normally deletes both when the last connection closes.
        QVERIFY((*store)->addInstallCredential("install-a", "hash-1", 1.0));
        for (const char* suffix : {"", "-wal", "-shm"}) {
            struct stat info {};
            const std::string path = file().string() + suffix;
            QVERIFY2(::stat(path.c_str(), &info) == 0, path.c_str());
            // The mask removes the file type bits and leaves the permissions.
            QCOMPARE(info.st_mode & 0777, mode_t(0600));
        }
    }

    void newerSchemaIsRefused() {
        // The store is a temporary, gone at the end of this statement, so the file is closed
        // before its version is changed.
        QVERIFY(SqliteStore::open(file()));
        sqlite3* db = nullptr;
        QCOMPARE(sqlite3_open(file().c_str(), &db), SQLITE_OK);
        QCOMPARE(sqlite3_exec(db, "PRAGMA user_version=99", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
        const auto refused = SqliteStore::open(file());
        QVERIFY(!refused);
        QVERIFY(refused.error().message.find("newer than this server knows") != std::string::npos);
    }

    void unwritablePlaceIsReported() {
        // The parent directory does not exist and open does not create it, so the failure comes
        // back as an error value.
        const auto refused = SqliteStore::open(dir_ / "missing" / "orvel.db");
        QVERIFY(!refused);
        QVERIFY(refused.error().message.starts_with("cannot open"));
    }
};

QTEST_GUILESS_MAIN(TestSqliteStore)
#include "TestSqliteStore.moc"
