// The history's usage statistics: characters counted per row when a text is written (by every
// statement that writes one, and once for rows from before the count), local days across a
// daylight-saving change, and rows whose count is missing.

#include <QTemporaryDir>
#include <QTest>

#include <ctime>

#include "store/CorpusStore.h"
#include "store/SqliteDatabase.h"

using namespace orvel;

namespace {

// The process's time zone for one test.
class ZoneScope {
  public:
    explicit ZoneScope(const char* zone)
        : old_(qgetenv("TZ")), had_(qEnvironmentVariableIsSet("TZ")) {
        qputenv("TZ", zone);
        tzset();
    }
    ~ZoneScope() {
        if (had_)
            qputenv("TZ", old_);
        else
            qunsetenv("TZ");
        tzset();
    }

  private:
    QByteArray old_;
    bool had_;
};

struct Fixture {
    QTemporaryDir dir;
    Date now = Date::fromSeconds(1'750'000'000);
    CorpusStore store{dir.path(), [this] { return now; }};

    qint64 add(const QString& text, Date at = Date::fromSeconds(1'750'000'000),
               const QString& status = "ok") {
        now = at;
        CorpusStore::NewRow row;
        row.texts.text = text;
        row.texts.engine = "grok";
        row.status = status;
        return store.insertDictation(row).value().id;
    }
    std::optional<qint64> count(qint64 id) {
        SqliteStatement s =
            store.database()->prepare("SELECT char_count FROM dictations WHERE id = ?;");
        s.bindInt64(1, id);
        if (s.step() != SqliteStatement::Step::row) return std::nullopt;
        return s.optionalInt64(0);
    }
};

Dictation row(qint64 id, const QString& text) {
    Dictation d;
    d.id = id;
    d.text = text;
    return d;
}

}  // namespace

class TestUsageStats : public QObject {
    Q_OBJECT

  private slots:
    // A database from before the count: every row is counted once when the store opens it.
    void oldRowsAreCountedOnUpgrade() {
        QTemporaryDir dir;
        {
            auto old = SqliteDatabase::open(dir.filePath("corpus.sqlite"));
            QVERIFY(old->exec(
                "CREATE TABLE dictations (id INTEGER PRIMARY KEY AUTOINCREMENT, text TEXT NOT "
                "NULL, created_at REAL NOT NULL, engine TEXT NOT NULL);"
                "INSERT INTO dictations (text, created_at, engine) VALUES "
                "('旧的一条👍🏽', 1600000000, 'grok'), ('e\u0301', 1600000100, 'grok');"));
        }
        CorpusStore store(dir.path());
        SqliteStatement s =
            store.database()->prepare("SELECT char_count FROM dictations ORDER BY id;");
        QList<qint64> counts;
        while (s.step() == SqliteStatement::Step::row) counts << s.int64(0);
        QCOMPARE(counts, (QList<qint64>{5, 1}));
        QCOMPARE(store.usageStats().totalChars, 6);
        QCOMPARE(store.usageStats().sessionCount, 2);
    }

    // Whichever statement writes a text, its count follows; the statistics stay exact.
    void everyTextWriteIsCounted() {
        Fixture f;
        const qint64 a = f.add("一二三");
        QCOMPARE(f.count(a), 3);

        QVERIFY(f.store.rewriteAsSuccess(a, ResultTexts{.text = "🇨🇳🇨🇳", .engine = "grok"}));
        QCOMPARE(f.count(a), 2);

        QVERIFY(f.store.applyCorrection(row(a, "🇨🇳🇨🇳"), "改好了的字", 3, {}));
        QCOMPARE(f.count(a), 5);

        QVERIFY(f.store.restoreFailed(a, "grok"));
        QCOMPARE(f.count(a), 0);

        // A statement the store does not know of, e.g. written later elsewhere in the store.
        QVERIFY(f.store.database()->exec("UPDATE dictations SET text = 'abcd';"));
        QCOMPARE(f.count(a), 4);

        HistorySyncRecord r;
        r.cloudId = "remote-1";
        r.createdAt = 1'700'000'000;
        r.updatedAt = 1'700'000'000;
        r.engine = "grok";
        r.text = "远端";
        f.store.applyRemoteHistory(r);
        r.text = "远端改过了";
        r.updatedAt += 10;
        f.store.applyRemoteHistory(r);

        const UsageStats stats = f.store.usageStats();
        QCOMPARE(stats.totalChars, 4 + 5);
        QCOMPARE(stats.sessionCount, 2);
    }

    // A row written without the count (another program, an older build) is counted when read.
    void missingCountIsCountedFromText() {
        Fixture f;
        f.add("四个字呢");
        QVERIFY(f.store.database()->exec("UPDATE dictations SET char_count = NULL;"));
        QCOMPARE(f.store.usageStats().totalChars, 4);
    }

    // Local days in a zone that moves its clocks: each row lands on its own calendar day,
    // whether the day has 23, 24 or 25 hours.
    void localDaysAcrossDaylightSaving_data() {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QList<qint64>>("times");
        QTest::addColumn<QStringList>("days");
        // New York: 2024-03-10 has 23 hours, 2024-11-03 has 25.
        QTest::newRow("spring forward")
            << QByteArray("America/New_York")
            << QList<qint64>{1710045000, 1710048600, 1710125400, 1710131400, 1710135000}
            << QStringList{"2024-03-09", "2024-03-10", "2024-03-10", "2024-03-11", "2024-03-11"};
        QTest::newRow("fall back")
            << QByteArray("America/New_York")
            << QList<qint64>{1730604600, 1730609400, 1730617200, 1730694600, 1730696400}
            << QStringList{"2024-11-02", "2024-11-03", "2024-11-03", "2024-11-03", "2024-11-04"};
        QTest::newRow("rows out of order")
            << QByteArray("Asia/Shanghai")
            << QList<qint64>{1709307000, 1709310600, 1709305000, 1709400000, 1709307100}
            << QStringList{"2024-03-01", "2024-03-02", "2024-03-01", "2024-03-03", "2024-03-01"};
    }
    void localDaysAcrossDaylightSaving() {
        QFETCH(QByteArray, zone);
        QFETCH(QList<qint64>, times);
        QFETCH(QStringList, days);
        const ZoneScope scope(zone.constData());
        Fixture f;
        QMap<QString, qint64> expected;
        for (int i = 0; i < times.size(); ++i) {
            // Row i has i + 1 characters, so each row's day shows in the sums.
            f.add(QString(i + 1, u'字'), Date::fromSeconds(double(times[i])));
            expected[days[i]] += i + 1;
        }
        QCOMPARE(f.store.usageStats().charsByDay, expected);
    }
};

QTEST_GUILESS_MAIN(TestUsageStats)
#include "TestUsageStats.moc"
