/*
 * Drives a dictation store against real SQLite files in temporary folders and checks what its
 * public calls return and what they leave in the tables. Most tests build a fixture that joins a
 * folder, a clock the test sets and a store reading that clock, so stored times can be compared
 * exactly with the clock. Rows go in through the store; raw SQL then forces states its calls would
 * not produce, or reads columns that its results leave out. Each test has its own folder, so row
 * ids start at 1 and nothing carries over between tests.
 */
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include "harness/LogCapture.h"
#include "store/CorpusStore.h"
#include "store/SqliteDatabase.h"

using namespace orvel;

namespace {

// Date arithmetic here is in seconds, so start + 1.5 * kDay lies 36 hours after start.
constexpr double kDay = 86400;

// A store on a temporary folder with a clock the test moves.
struct Fixture {
    // Declared before the store, because members are built in order and destroyed in reverse: the
    // folder exists when the store opens and is removed only after the store is gone.
    QTemporaryDir dir;
    Date now = Date::fromSeconds(1'750'000'000);
    // The lambda captures this and reads now on each call, so assigning now moves the store's
    // clock at once. It also ties the store to this object's address, so a Fixture must stay where
    // it was built.
    CorpusStore store{dir.path(), [this] { return now; }};

    SqliteDatabase& db() { return *store.database(); }

    // Moves the clock to `at` and leaves it there, so a test that needs a later time must set now
    // again after adding rows. An "ok" row is allowed telemetry and has no audio; a row of another
    // status gets "a.wav" and no telemetry.
    qint64 add(const QString& text, Date at, const QString& status = "ok") {
        now = at;
        CorpusStore::NewRow row;
        row.texts.text = text;
        row.texts.engine = "grok";
        row.status = status;
        row.telemetryAllowed = status == "ok";
        row.audioFile = status == "ok" ? std::optional<QString>() : QString("a.wav");
        // value() throws on an empty optional, so a failed insert ends the test here instead of
        // passing on a made-up id.
        return store.insertDictation(row).value().id;
    }

    // Reads the change time straight as a double, for checks that compare with ==; column() hands
    // the same value over as text. A missing row gives -1, which no stored change time in these
    // tests equals.
    double changeTime(qint64 id) {
        SqliteStatement s = db().prepare("SELECT sync_updated_at FROM dictations WHERE id = ?;");
        s.bindInt64(1, id);
        return s.step() == SqliteStatement::Step::row ? s.real(0) : -1;
    }

    QVariant column(qint64 id, const char* name) {
        // SQLite cannot bind a column name as a parameter, so the name is joined into the
        // statement and must be a plain column name from the test. The named QByteArray keeps the
        // buffer behind constData() alive through prepare().
        const QByteArray sql = QByteArray("SELECT ") + name + " FROM dictations WHERE id = ?;";
        SqliteStatement s = db().prepare(sql.constData());
        s.bindInt64(1, id);
        // An invalid QVariant means there is no such row, while a NULL column gives a null
        // QString, so a comparison with the latter also proves that the row exists.
        if (s.step() != SqliteStatement::Step::row) return {};
        if (s.isNull(0)) return QVariant(QMetaType::fromType<QString>());  // a null QString
        return s.optionalText(0).value();
    }
};

QStringList texts(const QList<Dictation>& rows) {
    QStringList list;
    for (const auto& d : rows) list << d.text;
    return list;
}

// Sorting by name makes two listings comparable whatever order the tables and indexes were created
// in.
QStringList schema(SqliteDatabase& db) {
    QStringList lines;
    SqliteStatement s = db.prepare("SELECT name, sql FROM sqlite_master ORDER BY name;");
    while (s.step() == SqliteStatement::Step::row) lines << s.text(0) + ": " + s.text(1);
    return lines;
}

// The creation time is fixed at 1,700,000,000, well before the fixture's clock at 1,750,000,000,
// so a test can tell whether a row took its creation time from the record or from the local store.
HistorySyncRecord record(const QString& cloudId, double updatedAt, const QString& text) {
    HistorySyncRecord r;
    r.cloudId = cloudId;
    r.createdAt = 1'700'000'000;
    r.updatedAt = updatedAt;
    r.engine = "grok";
    r.text = text;
    r.rawText = text + " raw";
    return r;
}

}  // namespace

// QtTest runs each private slot as a test. A slot with a matching _data slot runs once for each
// row added there, and QFETCH reads that row's values by column name.
class TestCorpusStore : public QObject {
    Q_OBJECT

  private slots:
    // Starts from a table with four columns and one row, and expects the store to add the rest
    // without losing the row. The added columns must read as neutral values: status ok, telemetry
    // off, no audio, no raw text and no timings.
    void oldSchemaIsExtendedAndRowsKept() {
        QTemporaryDir dir;
        {
            // The file name must be the one the store opens in its folder; otherwise it would
            // start a new database and the row count below would be 0. The inner block closes this
            // connection before the store opens the file.
            auto old = SqliteDatabase::open(dir.filePath("corpus.sqlite"));
            QVERIFY(old->exec(
                "CREATE TABLE dictations (id INTEGER PRIMARY KEY AUTOINCREMENT, text TEXT NOT "
                "NULL, created_at REAL NOT NULL, engine TEXT NOT NULL);"
                "INSERT INTO dictations (text, created_at, engine) VALUES ('旧的一条', 1600000000, "
                "'grok');"));
        }
        CorpusStore store(dir.path());
        QVERIFY(store.isOpen());
        const auto rows = store.history(std::nullopt, std::nullopt, 10, 0);
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0].text, QString("旧的一条"));
        QCOMPARE(rows[0].status, QString("ok"));
        QVERIFY(!rows[0].telemetryAllowed);
        QVERIFY(!rows[0].audioFile && !rows[0].rawText && !rows[0].stageTiming.hasStored());
        SqliteStatement s = store.database()->prepare(
            "SELECT sync_updated_at, deleted, audio_uploaded, cloud_id FROM dictations;");
        QCOMPARE(s.step(), SqliteStatement::Step::row);
        // The old row has no change time and no cloud id, so the upgrade alone does not make it
        // look like a recent edit.
        QCOMPARE(s.real(0), 0.0);
        QCOMPARE(s.int64(1), 0);
        QCOMPARE(s.int64(2), 0);
        QVERIFY(s.isNull(3));
        // SQLite keeps the CREATE text of tables and indexes, and columns added later appear in it
        // too, so one search through the joined text covers tables, indexes and columns.
        const QString all = schema(*store.database()).join('\n');
        for (const char* name : {"idx_dictations_cloud_id", "idx_dictations_created_at",
                                 "dictation_reviews", "answer_ms", "audio_uploaded"}) {
            QVERIFY2(all.contains(name), name);
        }

        // Opening again changes nothing.
        const QStringList before = schema(*store.database());
        // Opened while the first store is still open on the same file. The schema and rows were
        // read beforehand, so a migration step that ran twice would show as a difference.
        CorpusStore again(dir.path());
        QCOMPARE(schema(*again.database()), before);
        QCOMPARE(again.history(std::nullopt, std::nullopt, 10, 0), rows);
    }

    // The folder does not exist, so the database cannot be opened. Calls that report success must
    // return false or an empty optional, and lists must be empty. The calls without a result only
    // have to return without touching a database that is not there.
    void unopenableDatabaseAnswersNeutrally() {
        QTemporaryDir dir;
        CorpusStore store(dir.filePath("missing/folder"));
        QVERIFY(!store.isOpen());
        Dictation d;
        d.id = 1;
        QVERIFY(!store.appendFailed("grok", QString("x.wav")));
        QVERIFY(store.history(std::nullopt, std::nullopt, 10, 0).isEmpty());
        QVERIFY(store.recentTexts(10).isEmpty() && store.texts(Date::now(), 10).isEmpty());
        store.deleteDictation(d);
        store.deleteOlderThan(30);
        store.markChanged(1);
        store.forgetAudioFiles();
        QVERIFY(!store.restoreFailed(1, "grok"));
        QVERIFY(!store.updateStageMilliseconds(1, StageTiming::Stage::stt, 5));
        QVERIFY(!store.updateModeText(1, OutputMode::clean, "x"));
        QVERIFY(!store.rewriteAsSuccess(1, {}));
        QVERIFY(!store.applyCorrection(d, "y", 1, {}));
        QVERIFY(store.reviews().isEmpty() && store.reviewIds().isEmpty());
        QCOMPARE(store.usageStats(), UsageStats{});
        QVERIFY(store.recentSuccessIds(5).isEmpty() && store.recentInsertMethods(5).isEmpty());
        QVERIFY(!store.recordInsert(1, "verified_success"));
        QVERIFY(store.pendingAudioUploads().isEmpty());
        QVERIFY(store.changedRecords(0, std::nullopt, 40).isEmpty());
        store.applyRemoteHistory(record("c", 1, "t"));
        QVERIFY(!store.audioFileForCloudId("c"));
    }

    // Rows a to d lie on days 0 to 3, and the expected lists run from newest to oldest. An invalid
    // QVariant stands for an open end of the range.
    void paging_data() {
        QTest::addColumn<QVariant>("from");  // day offsets from the first row, or invalid
        QTest::addColumn<QVariant>("to");
        QTest::addColumn<int>("limit");
        QTest::addColumn<int>("offset");
        QTest::addColumn<QStringList>("expected");
        const QVariant none;
        QTest::newRow("all, newest first")
            << none << none << 10 << 0 << QStringList{"d", "c", "b", "a"};
        QTest::newRow("from is included")
            << QVariant(1.0) << none << 10 << 0 << QStringList{"d", "c", "b"};
        // Row c lies exactly on day 2 and is left out, while "from is included" keeps b, which
        // lies exactly on day 1. Adjoining ranges therefore share no row.
        QTest::newRow("to is excluded")
            << none << QVariant(2.0) << 10 << 0 << QStringList{"b", "a"};
        QTest::newRow("both") << QVariant(1.0) << QVariant(3.0) << 10 << 0 << QStringList{"c", "b"};
        QTest::newRow("from equals to")
            << QVariant(1.0) << QVariant(1.0) << 10 << 0 << QStringList{};
        QTest::newRow("limit and offset") << none << none << 2 << 1 << QStringList{"c", "b"};
        // SQLite takes a negative LIMIT as no limit, so the store has to handle it itself: -5 must
        // give no rows, not all four. A negative offset counts as 0, which is why the next case
        // still returns d.
        QTest::newRow("negative limit and offset") << none << none << -5 << -1 << QStringList{};
        QTest::newRow("negative offset only") << none << none << 1 << -3 << QStringList{"d"};
    }

    void paging() {
        QFETCH(QVariant, from);
        QFETCH(QVariant, to);
        QFETCH(int, limit);
        QFETCH(int, offset);
        QFETCH(QStringList, expected);
        Fixture f;
        const Date start = f.now;
        for (int i = 0; i < 4; ++i) f.add(QString(QChar('a' + i)), start + i * kDay);
        // Placed between b and c, so it falls inside several of the ranges and would show up there
        // if history() did not filter deleted rows. The delete is given only an id, so it must not
        // depend on the other fields.
        const qint64 gone = f.add("deleted", start + 1.5 * kDay);
        f.store.deleteDictation(Dictation{.id = gone});
        // Turns a day offset into a time, and an invalid value into nullopt, which history() takes
        // as no bound on that side.
        auto at = [&](const QVariant& days) -> std::optional<Date> {
            if (!days.isValid()) return std::nullopt;
            return start + days.toDouble() * kDay;
        };
        QCOMPARE(texts(f.store.history(at(from), at(to), limit, offset)), expected);
    }

    // Rows 0, 3, 6 and 9 are failed. recentTexts() leaves them out, while texts() filters by time
    // and not by status, as its results below show.
    void textListsSkipWhatTheyShould() {
        Fixture f;
        const Date start = f.now;
        for (int i = 0; i < 10; ++i)
            f.add(QString::number(i), start + i, i % 3 == 0 ? "failed" : "ok");
        // Ten newest rows, four of them failed.
        QCOMPARE(f.store.recentTexts(10), (QStringList{"8", "7", "5", "4", "2", "1"}));
        // The bound is exclusive: row 3 lies exactly on it and is missing. Row 0 is a failed row
        // and is still listed.
        QCOMPARE(f.store.texts(start + 3, 10), (QStringList{"2", "1", "0"}));
        // Here a negative limit means no limit and all ten rows come back, unlike history(), where
        // it gives none.
        QCOMPARE(f.store.texts(start + 100, -1).size(), 10);
    }

    void appendFailedRow() {
        Fixture f;
        const auto row = f.store.appendFailed("apple", QString("1750000000-abcd1234.wav"));
        QVERIFY(row);
        QCOMPARE(row->status, QString("failed"));
        QCOMPARE(row->text, QString());
        QVERIFY(!row->telemetryAllowed);
        QCOMPARE(row->createdAt, f.now);
        // Compares the returned row with the one read back, so the two cannot drift apart.
        // value(0) gives a default row when the list is empty, which fails the comparison instead
        // of reading out of range.
        QCOMPARE(f.store.history(std::nullopt, std::nullopt, 1, 0).value(0), *row);
        const QString cloudId = f.column(row->id, "cloud_id").toString();
        // A lower-case UUID without braces: 32 hex digits and 4 hyphens, 36 characters in all.
        // QUuid's default text form has braces and would not match.
        QVERIFY(QRegularExpression("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$")
                    .match(cloudId)
                    .hasMatch());
        QCOMPARE(f.column(row->id, "sync_updated_at").toDouble(), f.now.secondsSince1970);
    }

    void insertFailureIsLogged() {
        Fixture f;
        // Created after the fixture, so lines logged while the store was opening do not count
        // towards the single line expected.
        test::LogCapture log;
        f.db().exec("DROP TABLE dictations;");
        // The new table has only id and text, so an insert that names the other columns already
        // fails when it is prepared, which is the step the expected message reports.
        f.db().exec("CREATE TABLE dictations (id INTEGER PRIMARY KEY, text TEXT NOT NULL);");
        QVERIFY(!f.store.appendFailed("grok", std::nullopt));
        QCOMPARE(log.lines().size(), 1);
        QVERIFY(log.lines().first().startsWith("[语] corpus append prepare failed: "));
    }

    void deleteRemovesReviewAndMarksChanged() {
        Fixture f;
        const qint64 id = f.add("你好", f.now);
        // The cloud id is overwritten by hand, and the last check expects 36 characters, so one of
        // the store calls that follow must give the row a new one.
        f.db().exec("UPDATE dictations SET cloud_id = '' WHERE id = 1;");
        QVERIFY(f.store.applyCorrection(Dictation{.id = id, .text = "你好"}, "您好", 1, {}));
        // Moves past the time of the correction, so the stamp checked below can only come from the
        // deletion.
        f.now = f.now + 60;
        f.store.deleteDictation(Dictation{.id = id});
        QVERIFY(f.store.history(std::nullopt, std::nullopt, 10, 0).isEmpty());
        QVERIFY(!f.store.review(id));
        // The row itself stays, marked as deleted and stamped, so that the deletion can travel to
        // the account; history() merely hides it. The review, in contrast, is really removed.
        QCOMPARE(f.column(id, "deleted").toString(), QString("1"));
        QCOMPARE(f.column(id, "sync_updated_at").toDouble(), f.now.secondsSince1970);
        QCOMPARE(f.column(id, "cloud_id").toString().size(), 36);
    }

    void failedDeleteRollsBackAndMarksNothing() {
        Fixture f;
        const qint64 id = f.add("保留", f.now);
        QVERIFY(f.store.applyCorrection(Dictation{.id = id, .text = "保留"}, "留着", 1, {}));
        const double stamp = f.column(id, "sync_updated_at").toDouble();
        // The trigger fires only for updates that set the deleted column, so other updates still
        // work. RAISE(ABORT) undoes the failing statement but leaves a surrounding transaction
        // open, so the store has to roll back itself to bring the review back.
        f.db().exec(
            "CREATE TRIGGER refuse BEFORE UPDATE OF deleted ON dictations "
            "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
        f.now = f.now + 60;
        f.store.deleteDictation(Dictation{.id = id});
        QVERIFY(f.store.review(id));  // the review deletion was rolled back too
        QCOMPARE(f.column(id, "deleted").toString(), QString("0"));
        QCOMPARE(f.column(id, "sync_updated_at").toDouble(), stamp);
        // SQLite refuses BEGIN inside a transaction, so this succeeds only if the failed deletion
        // closed its own.
        QVERIFY(f.db().exec("BEGIN; COMMIT;"));  // no transaction left open
    }

    // With a limit of 30 days the row of 31 days goes and the row of 29 days stays. A limit of 0
    // must delete nothing, rather than everything older than now.
    void deleteOlderThanDays() {
        Fixture f;
        const Date start = f.now;
        const qint64 old = f.add("old", start - 31 * kDay);
        const qint64 edge = f.add("edge", start - 29 * kDay);
        // add() left the clock 29 days back; the age of the rows is measured from the clock, so it
        // must return to start first.
        f.now = start;
        f.store.deleteOlderThan(0);
        QCOMPARE(f.store.history(std::nullopt, std::nullopt, 10, 0).size(), 2);
        f.store.deleteOlderThan(30);
        QCOMPARE(f.column(old, "deleted").toString(), QString("1"));
        QCOMPARE(f.column(old, "sync_updated_at").toDouble(), start.secondsSince1970);
        QCOMPARE(f.column(edge, "deleted").toString(), QString("0"));
    }

    // Every row a bulk change stamps gets a change time of its own, later in id order: the
    // account takes only a page's worth of records on one time.
    void bulkChangesStampEachRowApart_data() {
        QTest::addColumn<bool>("clearingRecordings");
        QTest::newRow("deleting old rows") << false;
        QTest::newRow("clearing recordings") << true;
    }

    void bulkChangesStampEachRowApart() {
        QFETCH(bool, clearingRecordings);
        Fixture f;
        const Date start = f.now;
        QList<qint64> ids;
        // The rows share one creation time, so only the id can order their stamps. Their number is
        // above the page size of 40 used in other tests, so with one shared change time they would
        // not fit in a page.
        for (int i = 0; i < 45; ++i) {
            ids << f.add(QString::number(i), start - 31 * kDay,
                         clearingRecordings ? "failed" : "ok");
        }
        // Spared by both actions: it is one day old, so within the 30 days, and its status is ok,
        // so clearing the recordings does not delete it.
        const qint64 kept = f.add("kept", start - kDay);
        f.now = start;
        if (clearingRecordings) {
            f.store.forgetAudioFiles();
        } else {
            f.store.deleteOlderThan(30);
        }
        // Row k gets start plus k steps: the first has exactly the start time, the third start
        // plus two steps.
        for (qsizetype k = 0; k < ids.size(); ++k) {
            QCOMPARE(f.column(ids[k], "deleted").toString(), QString("1"));
            // Exactly: a comparison of doubles in QCOMPARE would pass a microsecond apart.
            QVERIFY(f.changeTime(ids[k]) ==
                    start.secondsSince1970 + double(k) * CorpusStore::kChangeTimeStep);
        }
        QCOMPARE(f.column(kept, "deleted").toString(), QString("0"));
        // Distinct as the doubles that travel, in the order the push walks them.
        const auto changed = f.store.changedRecords(start.secondsSince1970 - 1, std::nullopt, 100);
        // The cursor is one second before start. The kept row was stamped a day earlier, so 45
        // rows come back and not 46.
        QCOMPARE(changed.size(), 45);
        for (qsizetype k = 1; k < ids.size(); ++k) {
            QVERIFY(changed[k].record.updatedAt > changed[k - 1].record.updatedAt);
        }
    }

    // A store written before bulk changes were spread holds groups of rows on one change time;
    // opening it spreads each group from its time, in id order, and leaves single rows alone.
    void sharedChangeTimesAreSpreadOnUpgrade() {
        QTemporaryDir dir;
        {
            // A current store creates the tables, then the SQL fills them and sets user_version
            // back to 0, so that the next opening runs the upgrade again. The block closes this
            // store before the second one opens the file.
            CorpusStore old(dir.path());
            // 45 rows on 500.5, then a pair on it after a row of its own time (ids 46 to 48).
            QVERIFY(old.database()->exec(
                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 48) "
                "INSERT INTO dictations (id, text, created_at, engine, cloud_id, "
                "sync_updated_at) SELECT i, 't' || i, 1, 'grok', 'c' || i, "
                "CASE WHEN i = 46 THEN 900 ELSE 500.5 END FROM n;"
                "PRAGMA user_version = 0;"));
        }
        // The 47 rows that share 500.5: ids 1 to 45, 47 and 48. Id 46 does not use up a step, so
        // id 47 is at index 45 and must get 500.5 plus 45 steps.
        QList<qint64> group;
        for (qint64 id = 1; id <= 48; ++id) {
            if (id != 46) group << id;
        }
        const qint64 single = 46;
        CorpusStore store(dir.path());
        QVERIFY(store.isOpen());
        SqliteStatement s =
            store.database()->prepare("SELECT id, sync_updated_at FROM dictations ORDER BY id;");
        QMap<qint64, double> times;
        while (s.step() == SqliteStatement::Step::row) times.insert(s.int64(0), s.real(1));
        for (qsizetype k = 0; k < group.size(); ++k) {
            QVERIFY(times.value(group[k]) == 500.5 + double(k) * CorpusStore::kChangeTimeStep);
        }
        QCOMPARE(times.value(single), 900.0);
        // The row on 900 sorts behind the group, so the first page holds the group's first 40 rows
        // and ends on index 39, at 500.5 plus 39 steps.
        const auto changed = store.changedRecords(0, std::nullopt, 40);
        QCOMPARE(changed.size(), 40);
        QCOMPARE(changed.last().record.updatedAt, 500.5 + 39 * CorpusStore::kChangeTimeStep);
    }

    void rowUpdates() {
        Fixture f;
        const qint64 id = f.add("文本", f.now);
        // A negative duration is stored as 0.
        QVERIFY(f.store.updateStageMilliseconds(id, StageTiming::Stage::stt, -40));
        QCOMPARE(f.column(id, "stt_ms").toString(), QString("0"));
        StageTiming timing;
        timing.captureMs = 1200;
        timing.answerMs = 30;
        // Replaces the whole set of timings: stt was stored as 0 above and is unset in this
        // timing, so the comparison below passes only if the old value is cleared too.
        QVERIFY(f.store.updateStageTiming(id, timing));
        QCOMPARE(f.store.history(std::nullopt, std::nullopt, 1, 0).value(0).stageTiming, timing);
        // In SQLite an UPDATE that matches no row still succeeds, so the store must look at
        // whether a row was changed to return false here.
        QVERIFY(!f.store.updateStageMilliseconds(999, StageTiming::Stage::stt, 5));

        const double stamp = f.column(id, "sync_updated_at").toDouble();
        // The clock moves before the refused calls, so a stamp written by mistake would differ
        // from the saved one. Only the accepted update may bring the change time to the new clock.
        f.now = f.now + 5;
        QVERIFY(!f.store.updateModeText(id, OutputMode::raw, "x"));
        QVERIFY(!f.store.updateModeText(999, OutputMode::clean, "x"));
        QCOMPARE(f.column(id, "sync_updated_at").toDouble(), stamp);
        QVERIFY(f.store.updateModeText(id, OutputMode::answer, "回答"));
        QCOMPARE(f.column(id, "answer_text").toString(), QString("回答"));
        QCOMPARE(f.column(id, "sync_updated_at").toDouble(), f.now.secondsSince1970);
    }

    // A new row carries its stage timings in its own insert; the running stage stays in memory.
    void stageTimingsGoInWithTheRow() {
        Fixture f;
        CorpusStore::NewRow row;
        row.texts.text = "一次写完";
        row.texts.engine = "grok";
        row.stageTiming.captureMs = 1500;
        row.stageTiming.sttMs = 420;
        // The running stage and its start are given to the insert but are absent from `stored`, so
        // both the returned row and the row read back must have dropped them.
        row.stageTiming.running = StageTiming::Stage::organize;
        row.stageTiming.runningSince = f.now;
        StageTiming stored;
        stored.captureMs = 1500;
        stored.sttMs = 420;
        const std::optional<Dictation> written = f.store.insertDictation(row);
        QVERIFY(written);
        QCOMPARE(written->stageTiming, stored);
        QCOMPARE(f.store.history(std::nullopt, std::nullopt, 1, 0).value(0).stageTiming, stored);
        // A stage without a time is stored as NULL and not as 0, which would read as a measured
        // duration.
        QCOMPARE(f.column(written->id, "clean_ms"), QVariant(QMetaType::fromType<QString>()));
    }

    // A retry rewrites the failed row in place: creation time, audio file and cloud id stay, and
    // only the change time moves to the clock. Going back to failed empties the texts and the
    // telemetry permission, but keeps the audio and the capture time of 900 ms.
    void retryTakesOverAndRestoreGivesBack() {
        Fixture f;
        const auto failed = f.store.appendFailed("apple", QString("a.wav"));
        f.store.updateStageMilliseconds(failed->id, StageTiming::Stage::capture, 900);
        const QVariant cloudId = f.column(failed->id, "cloud_id");
        f.now = f.now + 10;
        // Filled by position, so the values must follow the order in which the struct declares its
        // fields.
        ResultTexts t{"好",  "grok", "好",         "好",         "好",
                      "raw", "raw",  std::nullopt, std::nullopt, std::nullopt};
        QVERIFY(f.store.rewriteAsSuccess(failed->id, t));
        auto row = f.store.history(std::nullopt, std::nullopt, 1, 0).value(0);
        QCOMPARE(row.status, QString("ok"));
        QCOMPARE(row.createdAt, failed->createdAt);
        QCOMPARE(row.audioFile, failed->audioFile);
        QCOMPARE(f.column(failed->id, "cloud_id"), cloudId);
        QCOMPARE(f.column(failed->id, "sync_updated_at").toDouble(), f.now.secondsSince1970);

        QVERIFY(f.store.restoreFailed(failed->id, "apple"));
        row = f.store.history(std::nullopt, std::nullopt, 1, 0).value(0);
        QCOMPARE(row.status, QString("failed"));
        QCOMPARE(row.text, QString());
        QVERIFY(!row.rawText && !row.telemetryAllowed);
        QCOMPARE(row.audioFile, failed->audioFile);
        QCOMPARE(row.stageTiming.captureMs, std::optional<qint64>(900));
        QVERIFY(!f.store.rewriteAsSuccess(12345, t));
    }

    void correctionKeepsTheFirstOriginal() {
        Fixture f;
        const qint64 id = f.add("T1", f.now);
        const Dictation item{.id = id, .text = "T1"};
        const auto first = f.store.applyCorrection(item, "T2", 1, {});
        QVERIFY(first);
        QCOMPARE(first->originalText, QString("T1"));
        QCOMPARE(f.store.review(id)->correctedTerms, QStringList{});
        f.now = f.now + 1;
        // The second correction starts from T2, yet the review must still name T1 as the original:
        // the text from before the first correction is kept, and the later call updates only the
        // rest.
        const auto second =
            f.store.applyCorrection(Dictation{.id = id, .text = "T2"}, "T3", 2, {"北京", "Qt"});
        QCOMPARE(second->originalText, QString("T1"));
        QCOMPARE(*f.store.review(id), *second);
        QCOMPARE(f.store.history(std::nullopt, std::nullopt, 1, 0).value(0).text, QString("T3"));
        QCOMPARE(f.store.reviewIds(), QSet<qint64>{id});
        // The stored terms are replaced by a JSON object where a list is expected; reading them
        // must give an empty list.
        f.db().exec("UPDATE dictation_reviews SET corrected_terms = '{\"a\":1}';");
        QCOMPARE(f.store.reviews().value(0).correctedTerms, QStringList{});
    }

    // Characters are counted as the user sees them and grouped by local day, so the test fixes the
    // time zone. Failed rows count as sessions, deleted rows do not count at all.
    void usageAcrossLocalDays() {
        const QByteArray oldTz = qgetenv("TZ");
        qputenv("TZ", "Asia/Shanghai");
        tzset();
        Fixture f;
        // 2024-03-01 23:30 and 2024-03-02 00:30 in Shanghai (UTC+8).
        const Date lateEvening = Date::fromSeconds(1709307000);
        // Three characters: two Han characters and one family emoji, although the emoji alone
        // takes 11 UTF-16 units.
        f.add("你好👨‍👩‍👧‍👦", lateEvening);
        f.add("", lateEvening + 3600, "failed");
        // 3700 seconds after 23:30 is 00:31:40 on the next day. The letter with its combining
        // accent and the flag are one character each, so this day gets 2 and the total is 3 + 2 =
        // 5.
        f.add("e\u0301🇨🇳", lateEvening + 3700);
        const qint64 gone = f.add("不算", lateEvening);
        f.store.deleteDictation(Dictation{.id = gone});
        const UsageStats stats = f.store.usageStats();
        // The zone is put back before the checks, because a failing QCOMPARE returns from the slot
        // at once and would skip anything after it.
        qputenv("TZ", oldTz);
        tzset();
        QCOMPARE(stats.totalChars, 5);
        QCOMPARE(stats.sessionCount, 3);
        QCOMPARE(stats.charsByDay, (QMap<QString, qint64>{{"2024-03-01", 3}, {"2024-03-02", 2}}));
    }

    void insertOutcomes() {
        Fixture f;
        const qint64 a = f.add("a", f.now);
        const qint64 b = f.add("b", f.now + 1);
        // b and c share one creation time, so the higher id decides and c comes first in the lists
        // below.
        const qint64 c = f.add("c", f.now + 1);
        const qint64 failed = f.add("", f.now + 1, "failed");
        QVERIFY(f.store.recordInsert(a, "user_confirmed"));
        QVERIFY(f.store.recordInsert(c, "verified_success"));
        QVERIFY(f.store.recordInsert(c, "likely_failed"));  // the stronger outcome stays
        QCOMPARE(f.store.insertMethod(c), std::optional<QString>("verified_success"));
        QVERIFY(!f.store.recordInsert(b, "something new"));
        QVERIFY(!f.store.recordInsert(failed, "verified_success"));
        QVERIFY(!f.store.insertMethod(failed));
        QCOMPARE(f.store.recentSuccessIds(3), (QList<qint64>{c, b, a}));
        // Lines up with recentSuccessIds(): c, b, a. Row b has no accepted outcome and keeps its
        // place as nullopt instead of being left out.
        QCOMPARE(
            f.store.recentInsertMethods(3),
            (QList<std::optional<QString>>{"verified_success", std::nullopt, "user_confirmed"}));
        QVERIFY(f.store.recentSuccessIds(0).isEmpty());
    }

    // The greater change time wins, and a tie goes to the remote record. A deletion is an ordinary
    // newer record: its text is written as well, and the row is marked as deleted.
    void remoteHistory_data() {
        QTest::addColumn<double>("localStamp");  // 0 = no local row
        QTest::addColumn<double>("remoteStamp");
        QTest::addColumn<bool>("remoteDeleted");
        QTest::addColumn<QString>("expectedText");
        QTest::addColumn<QString>("expectedDeleted");
        QTest::newRow("remote newer") << 100.0 << 200.0 << false << "远端"
                                      << "0";
        QTest::newRow("equal stamps: remote wins") << 100.0 << 100.0 << false << "远端"
                                                   << "0";
        QTest::newRow("remote older") << 200.0 << 100.0 << false << "本地"
                                      << "0";
        QTest::newRow("unknown cloud id") << 0.0 << 100.0 << false << "远端"
                                          << "0";
        QTest::newRow("remote deletion") << 100.0 << 200.0 << true << "远端"
                                         << "1";
    }

    void remoteHistory() {
        QFETCH(double, localStamp);
        QFETCH(double, remoteStamp);
        QFETCH(bool, remoteDeleted);
        QFETCH(QString, expectedText);
        QFETCH(QString, expectedDeleted);
        Fixture f;
        const QString cloudId = "0b7e9c1a-5c1d-4f7e-9a51-2d4c4a1b9e10";
        qint64 id = 0;
        // The local row is inserted by the store and then given the shared cloud id, its stamp and
        // word times through SQL, because the store itself would stamp it with the clock.
        if (localStamp > 0) {
            id = f.store.appendFailed("apple", QString("local.wav"))->id;
            SqliteStatement s = f.db().prepare(
                "UPDATE dictations SET cloud_id = ?, sync_updated_at = ?, text = '本地', "
                "word_times = '[]' WHERE id = ?;");
            s.bindText(1, cloudId).bindDouble(2, localStamp).bindInt64(3, id);
            QVERIFY(s.run());
        }
        HistorySyncRecord r = record(cloudId, remoteStamp, "远端");
        r.deleted = remoteDeleted;
        f.store.applyRemoteHistory(r);
        SqliteStatement s = f.db().prepare(
            "SELECT id, text, deleted, sync_updated_at, telemetry_allowed, audio_file, "
            "word_times, created_at FROM dictations WHERE cloud_id = ?;");
        s.bindText(1, cloudId);
        QCOMPARE(s.step(), SqliteStatement::Step::row);
        QCOMPARE(s.text(1), expectedText);
        QCOMPARE(QString::number(s.int64(2)), expectedDeleted);
        // Whichever side wins, the row ends with the greater stamp: 100 against 200 gives 200, 200
        // against 100 stays at 200, and without a local row it is the record's 100.
        QCOMPARE(s.real(3), std::max(localStamp, remoteStamp));
        QCOMPARE(s.int64(4), 0);
        if (localStamp > 0) {
            // A local row keeps its audio, timings and creation time.
            QCOMPARE(s.text(5), QString("local.wav"));
            QCOMPARE(s.text(6), QString("[]"));
            QCOMPARE(s.real(7), f.now.secondsSince1970);
        } else {
            QVERIFY(s.isNull(5) && s.isNull(6));
            QCOMPARE(s.real(7), r.createdAt);
        }
    }

    void pendingAudioUploadsInBatchesOfEight() {
        Fixture f;
        for (int i = 0; i < 20; ++i) f.store.appendFailed("grok", QString("%1.wav").arg(i));
        f.store.appendFailed("grok", QString(""));  // no file, never offered
        // The first five rows lose their cloud id, yet all 20 files must be offered:
        // pendingAudioUploads() has to give them one, since marking an upload goes by cloud id.
        f.db().exec("UPDATE dictations SET cloud_id = NULL WHERE id <= 5;");
        QSet<QString> seen;
        QList<int> batches;
        // Ends only when marked rows drop out of the pending list. If marking had no effect, the
        // check for a repeated file would stop the loop in the second round.
        for (;;) {
            const auto batch = f.store.pendingAudioUploads();
            if (batch.isEmpty()) break;
            batches << int(batch.size());
            for (const auto& upload : batch) {
                QVERIFY(!seen.contains(upload.file));
                seen.insert(upload.file);
                f.store.markAudioUploaded(upload.cloudId);
            }
        }
        QCOMPARE(batches, (QList<int>{8, 8, 4}));
        QCOMPARE(seen.size(), 20);
    }

    // Rows come oldest first; a row given up is never offered again, so the rows behind it get
    // their turn; a download gives such a row its audio after all.
    void pendingUploadsComeInRowOrderAndGiveUpForGood() {
        Fixture f;
        for (int i = 0; i < 10; ++i) f.store.appendFailed("grok", QString("%1.wav").arg(i));
        // The file i.wav was inserted with id i + 1 and now has 99 - i, so 9.wav has the lowest
        // id, 90, and 0.wav the highest, 99. The new ids do not overlap the old ones, so the
        // update meets no duplicate key.
        f.db().exec("UPDATE dictations SET id = 100 - id;");  // insertion order is not row order
        QStringList firstFiles;
        // The list is fetched once, before the loop, so marking rows inside it does not change
        // what is iterated.
        for (const auto& upload : f.store.pendingAudioUploads()) {
            firstFiles << upload.file;
            f.store.markAudioUnsendable(upload.cloudId);
        }
        QCOMPARE(firstFiles, (QStringList{"9.wav", "8.wav", "7.wav", "6.wav", "5.wav", "4.wav",
                                          "3.wav", "2.wav"}));
        const auto rest = f.store.pendingAudioUploads();
        QCOMPARE(rest.size(), 2);
        QCOMPARE(rest[0].file, QString("1.wav"));
        QCOMPARE(rest[1].file, QString("0.wav"));
        for (const auto& upload : rest) f.store.markAudioUnsendable(upload.cloudId);
        QVERIFY(f.store.pendingAudioUploads().isEmpty());

        const QString given = rest[0].cloudId;
        // The downloaded file replaces the name of the one given up, and the row must still not be
        // offered for upload.
        f.store.setDownloadedAudio(given, "new.wav");
        QCOMPARE(f.store.audioFileForCloudId(given), std::optional<QString>("new.wav"));
        QVERIFY(f.store.pendingAudioUploads().isEmpty());
    }

    void changesArePagedWithoutLosingTies() {
        Fixture f;
        for (int i = 0; i < 45; ++i) f.add(QString::number(i), f.now);
        // Puts the 45 rows on one change time through SQL, as the store's own bulk changes give
        // each row a time of its own.
        f.db().exec("UPDATE dictations SET sync_updated_at = 500;");
        f.add("later", f.now + 100);
        auto first = f.store.changedRecords(0, std::nullopt, 40);
        QCOMPARE(first.size(), 40);
        // The cursor is a time and an id. The first page ends at id 40, so this one takes ids 41
        // to 45 on the same time, texts 40 to 44, and then the later row: 6 in all. With the time
        // alone those five would be lost, as the call without an id below shows.
        auto second = f.store.changedRecords(first.last().record.updatedAt, first.last().id, 40);
        QCOMPARE(second.size(), 6);
        QCOMPARE(second.first().record.text, QString("40"));
        QCOMPARE(second.last().record.text, QString("later"));
        QVERIFY(f.store.changedRecords(500, std::nullopt, 40).size() == 1);
        QVERIFY(!first.first().record.hasAudio);
    }

    void clearingRecordingsForgetsFiles() {
        Fixture f;
        const auto failed = f.store.appendFailed("grok", QString("f.wav"));
        const qint64 ok = f.add("ok", f.now);
        // add() gives an ok row no audio, so the file name is set by hand to show that clearing
        // also reaches rows that stay.
        f.db().exec("UPDATE dictations SET audio_file = 'o.wav' WHERE id = 2;");
        // Taken in the same second as a push cursor, after it: the deletion must still be later.
        const double cursor = 1'750'000'100.25;
        // The cursor ends in .25 and the clock in .75 of the same second. A stamp cut to whole
        // seconds would end in .00, before the cursor, and the deletion would not be pushed.
        f.now = Date::fromSeconds(cursor + 0.5);
        f.store.forgetAudioFiles();
        QCOMPARE(f.column(failed->id, "deleted").toString(), QString("1"));
        const auto changed = f.store.changedRecords(cursor, std::nullopt, 40);
        // Only the failed row is reported. The ok row loses its file name too, but its change time
        // stays behind the cursor.
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed[0].id, failed->id);
        QCOMPARE(changed[0].record.updatedAt, cursor + 0.5);
        QCOMPARE(f.column(ok, "deleted").toString(), QString("0"));
        QVERIFY(f.column(ok, "audio_file").isNull() && f.column(failed->id, "audio_file").isNull());
    }
};

QTEST_GUILESS_MAIN(TestCorpusStore)
#include "TestCorpusStore.moc"
