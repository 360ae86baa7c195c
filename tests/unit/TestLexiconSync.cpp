// The dictionary sync job on its own, on virtual time against a recording loopback server: a
// burst of schedules gives one exchange, a run under way goes on through a later schedule, and
// each outcome is the line while signed in, the standard line once signed out.

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include "SyncJobFixture.h"
#include "app/jobs/LexiconSync.h"
#include "learn/AliasStore.h"
#include "learn/DictionaryLimit.h"
#include "learn/ImportJournal.h"
#include "learn/LexiconStore.h"
#include "net/AccountClient.h"
#include "store/CorpusStore.h"
#include "store/SqliteDatabase.h"

using namespace orvel;
using namespace orvel::test;

namespace {

const QString kRunning = QStringLiteral("正在把词库跟账号对齐…");
const QString kMerged = QStringLiteral("已跟这个邮箱对齐。另一台电脑也要登录并打开，才会合并。");
const QString kStandalone = QStringLiteral("这台电脑极致单机。词库、历史、录音都不进 Orvel 云端。");
const QByteArray kEmptyAnswer = R"({"terms":[],"aliases":[]})";
const QByteArray kOneOfEach =
    R"({"terms":[{"term":"远端词","script":"zh","source":"manual","approved":true,)"
    R"("protected":false,"score":100,"updatedAt":1800000000.5,"deleted":false}],)"
    R"("aliases":[{"wrong":"奥维尔","right":"Orvel","approved":true,"hits":3,)"
    R"("updatedAt":1800000000.5,"deleted":false}]})";

// An answer of `count` terms and as many aliases, all new to this computer.
QByteArray bigAnswer(int count) {
    QJsonArray terms;
    QJsonArray aliases;
    for (int i = 0; i < count; ++i) {
        const QString n = QString::number(i);
        terms.append(QJsonObject{{"term", "term" + n},
                                 {"script", "en"},
                                 {"source", "manual"},
                                 {"approved", true},
                                 {"protected", false},
                                 {"score", 100},
                                 {"updatedAt", 1800000000.5},
                                 {"deleted", false}});
        aliases.append(QJsonObject{{"wrong", "heard" + n},
                                   {"right", "meant" + n},
                                   {"approved", true},
                                   {"hits", 1},
                                   {"updatedAt", 1800000000.5},
                                   {"deleted", false}});
    }
    return QJsonDocument(QJsonObject{{"terms", terms}, {"aliases", aliases}}).toJson();
}

// The job over real stores in a temporary folder, its publications recorded.
struct LexiconRig : SyncJobFixture {
    LexiconStore lexicon{root(), settings, clock()};
    AliasStore aliases{root(), clock()};
    QStringList lines;
    int merged = 0;
    LexiconSnapshot published;
    std::unique_ptr<LexiconSync> sync;

    explicit LexiconRig(bool withSession = true, bool signedIn = true)
        : SyncJobFixture(withSession, signedIn) {
        cloud.server.setDefaultReply({200, kEmptyAnswer});
        sync = std::make_unique<LexiconSync>(
            LexiconSync::Ports{scheduler, lexicon, aliases, identity.get()},
            LexiconSync::Callbacks{.merged = [this](LexiconSnapshot dictionary) {
                ++merged;
                published = std::move(dictionary);
            }});
        QObject::connect(sync.get(), &LexiconSync::lineShown,
                         [this](const QString& line) { lines << line; });
    }

    // Runs a run to its end: the exchange on the event loop, the merge on a worker thread.
    bool finish(QCoro::Task<void> task) {
        bool done = false;
        auto after = task.then([&done] { done = true; });
        return settle(
            [&] {
                scheduler.runUntilIdle();
                return done;
            },
            false);
    }
    // Once the run's request has reached the server, which holds its answer, lets the answer go.
    bool releaseHeldAnswer() {
        const bool arrived = settle(
            [&] {
                scheduler.runUntilIdle();
                return cloud.server.heldCount() == 1;
            },
            false);
        return arrived && cloud.server.release();
    }
    // Live rows of a table, read on a connection of the test's own.
    int rows(const char* table) const {
        const auto db = SqliteDatabase::open(dir.filePath("corpus.sqlite"));
        SqliteStatement s = db->prepare(
            (QByteArray("SELECT COUNT(*) FROM ") + table + " WHERE deleted = 0;").constData());
        return s.step() == SqliteStatement::Step::row ? int(s.int64(0)) : -1;
    }
};

}  // namespace

class TestLexiconSync : public QObject {
    Q_OBJECT

  private slots:
    // Five schedules 60 ms apart give one exchange, 500 ms after the last; until a run ended
    // the line is the progress text.
    void aBurstGivesOneRun() {
        LexiconRig rig;
        for (int i = 0; i < 5; ++i) {
            rig.sync->schedule();
            if (i < 4) rig.wait(60ms);
        }
        QCOMPARE(rig.lines, QStringList(5, kRunning));
        rig.wait(499ms);
        QCOMPARE(rig.lines.size(), 5);
        rig.wait(1ms);
        QCOMPARE(rig.lines.size(), 6);  // the run's own progress line
        QVERIFY(rig.settle([&] { return rig.merged == 1; }));
        rig.wait(5s);
        QCOMPARE(rig.requests(), 1);
        QCOMPARE(rig.merged, 1);
        QCOMPARE(rig.lines.last(), kMerged);
        QCOMPARE(rig.sync->detail(), kMerged);
    }

    // A schedule while the exchange waits for its answer leaves it be: it merges, and the next
    // exchange follows after its own quiet time.
    void aRunUnderWayGoesOn() {
        LexiconRig rig;
        rig.cloud.server.enqueue({.body = kEmptyAnswer, .held = true});
        rig.sync->schedule();
        rig.wait(500ms);
        rig.sync->schedule();
        QVERIFY(rig.cloud.server.waitForRequests(1));
        QVERIFY(rig.cloud.server.release());
        // Posted work runs, but time stands: the next run's quiet time has not passed.
        QVERIFY(rig.settle(
            [&] {
                rig.scheduler.runUntilIdle();
                return rig.merged == 1;
            },
            false));
        QCOMPARE(rig.requests(), 1);
        rig.wait(500ms);
        QVERIFY(rig.settle([&] { return rig.merged == 2; }));
        QCOMPARE(rig.requests(), 2);
    }

    // While a word-list import is half written (its journal open) nothing leaves: the account
    // would keep words that a cancel then takes back. The run comes again after the quiet time
    // and goes once the import has ended.
    void aRunWaitsForAnImportUnderWay() {
        LexiconRig rig;
        rig.lexicon.addManual(QStringLiteral("本地词"), QStringLiteral("word"));
        QVERIFY(ImportJournal::open(*rig.lexicon.database(), Date::fromSeconds(5000)));
        QVERIFY(rig.finish(rig.sync->run()));
        QCOMPARE(rig.requests(), 0);
        QCOMPARE(rig.merged, 0);
        QVERIFY(ImportJournal::close(*rig.lexicon.database()));
        QVERIFY(rig.settle([&] {
            rig.scheduler.runUntilIdle();
            return rig.merged == 1;
        }));
        QCOMPARE(rig.requests(), 1);
        QVERIFY(rig.cloud.server.requests().constFirst().body.contains("本地词"));
    }

    // An answer of thousands of entries is merged off the main thread in one transaction: it is
    // all in the database while this thread turns and before the model took anything; then the
    // dictionary is published once, as the merge left it.
    void aBigAnswerIsMergedOffTheMainThreadAndPublishedOnce() {
        LexiconRig rig;
        constexpr int kEntries = 5000;
        rig.lexicon.addManual(QStringLiteral("本地词"), QStringLiteral("word"));
        rig.cloud.server.enqueue({.body = bigAnswer(kEntries), .held = true});
        bool done = false;
        QCoro::Task<void> running = rig.sync->run();
        auto after = running.then([&done] { done = true; });
        // The request is read and encoded off the main thread before it goes.
        QVERIFY(rig.releaseHeldAnswer());
        QVERIFY(rig.settle(
            [&] { return rig.rows("keywords") == kEntries + 1 && rig.rows("aliases") == kEntries; },
            false, 20000));
        QCOMPARE(rig.merged, 0);
        QVERIFY(!done);
        QVERIFY(rig.settle(
            [&] {
                rig.scheduler.runUntilIdle();
                return done;
            },
            false));
        QCOMPARE(rig.merged, 1);
        QCOMPARE(rig.published.keywordCount, kEntries + 1);
        QCOMPARE(rig.published.keywords.size(), kEntries + 1);
        QCOMPARE(rig.published.aliases.size(), kEntries);
        QCOMPARE(rig.lines.last(), kMerged);
    }

    // An account that turns the run away for now is waited out: the line says how long, an
    // edit meanwhile does not send earlier, and the run comes again by itself once the wait
    // (its "Retry-After", bounded to 1 s–10 min) is over.
    void aBusyAccountIsWaitedOut_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("retryAfter");
        QTest::addColumn<int>("seconds");
        QTest::addRow("429, 2 s") << 429 << QByteArray("2") << 2;
        QTest::addRow("503, 2 s") << 503 << QByteArray("2") << 2;
        QTest::addRow("429, none said") << 429 << QByteArray() << 30;
        QTest::addRow("429, 0 s") << 429 << QByteArray("0") << 1;
        QTest::addRow("503, a day") << 503 << QByteArray("86400") << 600;
    }
    void aBusyAccountIsWaitedOut() {
        QFETCH(int, status);
        QFETCH(QByteArray, retryAfter);
        QFETCH(int, seconds);
        LexiconRig rig;
        rig.lexicon.addManual(QStringLiteral("本地词"), QStringLiteral("word"));
        rig.cloud.server.enqueue(
            {.status = status, .body = R"({"error":"busy"})", .retryAfter = retryAfter});
        rig.cloud.server.enqueue({200, kOneOfEach});
        const QString busy = QStringLiteral("账号正忙，%1 秒后再对齐。").arg(seconds);
        QVERIFY(rig.finish(rig.sync->run()));
        QCOMPARE(rig.lines.last(), busy);
        QCOMPARE(rig.merged, 0);

        // An edit during the wait shows the wait still and sends nothing before it is over.
        rig.wait(std::chrono::seconds(seconds) - 600ms);
        rig.sync->schedule();
        QVERIFY(rig.lines.last().startsWith(QStringLiteral("账号正忙，")));
        rig.wait(500ms);
        QTest::qWait(100);
        QCOMPARE(rig.requests(), 1);
        rig.wait(100ms);
        QVERIFY(rig.settle(
            [&] {
                rig.scheduler.runUntilIdle();
                return rig.merged == 1;
            },
            false));
        QCOMPARE(rig.requests(), 2);
        QCOMPARE(rig.lines.last(), kMerged);
        QCOMPARE(rig.lexicon.count(), 2);
    }

    // A full dictionary arriving on a new computer is written in short transactions: a
    // dictation ending meanwhile writes its row between them, while the merge is still under
    // way, and the merge then ends whole.
    void aDictationIsWrittenDuringABigMerge() {
        LexiconRig rig;
        const int half = DictionaryLimit::entries / 2;
        rig.cloud.server.enqueue({.body = bigAnswer(half), .held = true});
        bool done = false;
        QCoro::Task<void> running = rig.sync->run();
        auto after = running.then([&done] { done = true; });
        QVERIFY(rig.releaseHeldAnswer());
        // The merge has begun once some of it can be read from another connection.
        QVERIFY(rig.settle([&] { return rig.rows("keywords") > 0; }, false, 20000));
        CorpusStore corpus{rig.root(), rig.clock()};
        const CorpusStore::NewRow row{{QStringLiteral("一句"), QStringLiteral("grok")}, true};
        QVERIFY(corpus.insertDictation(row));
        const int mergedBefore = rig.rows("keywords") + rig.rows("aliases");
        QVERIFY2(mergedBefore < DictionaryLimit::entries,
                 "the dictation's row waited for the whole merge");
        QVERIFY(rig.settle(
            [&] {
                rig.scheduler.runUntilIdle();
                return done;
            },
            false, 20000));
        QCOMPARE(rig.rows("keywords") + rig.rows("aliases"), DictionaryLimit::entries);
        QCOMPARE(rig.published.keywordCount, half);
        QCOMPARE(corpus.history(std::nullopt, std::nullopt, 10, 0).size(), 1);
        QCOMPARE(rig.lines.last(), kMerged);
    }

    // A full dictionary here takes from the account's answer only what fits; the line says
    // how much did not, and the account's deletions of words not here are not kept.
    void theMergeKeepsWithinTheLimit() {
        LexiconRig rig;
        SqliteDatabase& db = *rig.lexicon.database();
        QVERIFY(
            db.exec("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE "
                    "i + 1 < 19998) INSERT INTO keywords (term, score, source, updated_at) "
                    "SELECT 'filler ' || i, 100, 'manual', 1 FROM n;"));
        rig.cloud.server.enqueue(
            {200, R"({"terms":[)"
                  R"({"term":"a1","script":"en","source":"manual","approved":true,)"
                  R"("protected":false,"score":1,"updatedAt":5,"deleted":false},)"
                  R"({"term":"a2","script":"en","source":"manual","approved":true,)"
                  R"("protected":false,"score":1,"updatedAt":5,"deleted":false},)"
                  R"({"term":"a3","script":"en","source":"manual","approved":true,)"
                  R"("protected":false,"score":1,"updatedAt":5,"deleted":false},)"
                  R"({"term":"gone","script":"en","source":"manual","approved":true,)"
                  R"("protected":false,"score":1,"updatedAt":5,"deleted":true}],"aliases":[]})"});
        QVERIFY(rig.finish(rig.sync->run()));
        QCOMPARE(DictionaryLimit::readCount(db), DictionaryLimit::entries);
        QCOMPARE(rig.lines.last(), kMerged +
                                       QStringLiteral("账号另有 1 个词和别名没放进这台电脑：") +
                                       DictionaryLimit::sentence() + QStringLiteral("。"));
        SqliteStatement gone = db.prepare("SELECT COUNT(*) FROM keywords WHERE term = 'gone';");
        QVERIFY(gone.step() == SqliteStatement::Step::row);
        QCOMPARE(gone.int64(0), 0);
    }

    // Deletions the account has taken are no longer kept here; an ignored suggestion's stays,
    // so that it is not suggested again, and deletions kept are bounded, the oldest dropped.
    void deliveredDeletionsAreDroppedAndTheRestBounded() {
        LexiconRig rig;
        rig.lexicon.addManual(QStringLiteral("Gone"), QStringLiteral("word"));
        rig.lexicon.deleteTerm(QStringLiteral("Gone"));
        rig.aliases.addManual(QStringLiteral("heard gone"), QStringLiteral("Gone"));
        rig.aliases.deleteAlias(QStringLiteral("heard gone"));
        rig.lexicon.upsert(QStringLiteral("Ignored"), 5, QStringLiteral("speech"), false);
        rig.lexicon.deleteTerm(QStringLiteral("Ignored"));
        QVERIFY(rig.finish(rig.sync->run()));
        QCOMPARE(rig.lines.last(), kMerged);
        const QByteArray sent = rig.cloud.server.requests().value(0).body;
        QVERIFY(sent.contains("\"Gone\"") && sent.contains("\"heard gone\""));
        SqliteDatabase& db = *rig.lexicon.database();
        const auto kept = [&db](const char* sql) {
            SqliteStatement s = db.prepare(sql);
            return s.step() == SqliteStatement::Step::row ? int(s.int64(0)) : -1;
        };
        QCOMPARE(kept("SELECT COUNT(*) FROM keywords WHERE term = 'Gone';"), 0);
        QCOMPARE(kept("SELECT COUNT(*) FROM aliases WHERE wrong = 'heard gone';"), 0);
        QCOMPARE(kept("SELECT COUNT(*) FROM keywords WHERE term = 'Ignored' AND deleted = 1;"), 1);

        // Past the bound the oldest go: "Ignored" (changed now) stays.
        QVERIFY(
            db.exec("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE "
                    "i + 1 < 20002) INSERT INTO keywords (term, score, source, updated_at, "
                    "deleted) SELECT 'old ' || i, 5, 'speech', 100 + i, 1 FROM n;"));
        QCOMPARE(DictionaryLimit::pruneDeletions(db), 3);
        QCOMPARE(kept("SELECT COUNT(*) FROM keywords WHERE deleted = 1;"),
                 DictionaryLimit::keptDeletions);
        QCOMPARE(kept("SELECT COUNT(*) FROM keywords WHERE term IN ('old 0', 'old 1', 'old 2');"),
                 0);
        QCOMPARE(kept("SELECT COUNT(*) FROM keywords WHERE term = 'Ignored';"), 1);
        QCOMPARE(DictionaryLimit::pruneDeletions(db), 0);
    }

    // An answer that cannot be read (it lacks "aliases") merges nothing, its terms neither,
    // and the line says the answer was unreadable.
    void anUnreadableAnswerMergesNothing() {
        LexiconRig rig;
        rig.lexicon.addManual(QStringLiteral("本地词"), QStringLiteral("word"));
        QJsonObject answer = QJsonDocument::fromJson(kOneOfEach).object();
        answer.remove(QStringLiteral("aliases"));
        rig.cloud.server.enqueue({200, QJsonDocument(answer).toJson()});
        QVERIFY(rig.finish(rig.sync->run()));
        QCOMPARE(rig.lines.last(), QStringLiteral("未能读取数据，因为它的格式不正确。"));
        QCOMPARE(rig.merged, 0);
        QCOMPARE(rig.lexicon.count(), 1);
        QVERIFY(rig.aliases.all().isEmpty());
    }

    // Each outcome is the line and the detail while signed in; only a 200 answer changes the
    // dictionary. Signed out, nothing leaves and the line is the standard one.
    void eachOutcomeShowsItsLine_data() {
        QTest::addColumn<bool>("withSession");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("line");
        QTest::addRow("merged") << true << true << 200 << kMerged;
        QTest::addRow("refused") << true << true << 400
                                 << "这份词库里有账号不收的条目，没能交给账号。";
        QTest::addRow("expired") << true << true << 401 << "登录已失效，词库没能跟账号对齐。";
        QTest::addRow("failed") << true << true << 502 << "词库没能跟账号对齐。";
        QTest::addRow("no session") << false << true << 200 << "未登录，词库只在这台电脑。";
        QTest::addRow("signed out") << true << false << 200 << kStandalone;
    }
    void eachOutcomeShowsItsLine() {
        QFETCH(bool, withSession);
        QFETCH(bool, signedIn);
        QFETCH(int, status);
        QFETCH(QString, line);
        LexiconRig rig(withSession, signedIn);
        rig.lexicon.addManual(QStringLiteral("本地词"), QStringLiteral("word"));
        rig.cloud.server.enqueue({status, kOneOfEach});
        QVERIFY(rig.finish(rig.sync->run()));
        QCOMPARE(rig.lines.last(), line);
        QCOMPARE(rig.requests(), withSession && signedIn ? 1 : 0);
        const bool merged = line == kMerged;
        QCOMPARE(rig.merged, merged ? 1 : 0);
        QCOMPARE(rig.lexicon.count(), merged ? 2 : 1);
        if (merged) {
            QCOMPARE(rig.published.keywordCount, 2);
            QCOMPARE(rig.published.aliases, rig.aliases.all());
        }
        QCOMPARE(rig.aliases.all().size(), merged ? 1 : 0);
        if (!signedIn) return;
        QCOMPARE(rig.sync->detail(), line);

        // Signed out the standard line shows; signed in again, the last outcome.
        QCoro::waitFor(AccountClient::signOut(rig.identity.get()));
        rig.sync->refreshLine();
        QCOMPARE(rig.lines.last(), kStandalone);
        rig.identity->applyAccountJson(R"({"account":{"email":"a@example.org"}})");
        rig.sync->refreshLine();
        QCOMPARE(rig.lines.last(), line);
    }
};

QTEST_GUILESS_MAIN(TestLexiconSync)
#include "TestLexiconSync.moc"
