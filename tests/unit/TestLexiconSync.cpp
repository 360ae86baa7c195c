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
#include "learn/ImportJournal.h"
#include "learn/LexiconStore.h"
#include "net/AccountClient.h"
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
        QJsonArray terms;
        QJsonArray aliases;
        for (int i = 0; i < kEntries; ++i) {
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
        rig.lexicon.addManual(QStringLiteral("本地词"), QStringLiteral("word"));
        rig.cloud.server.enqueue(
            {.body = QJsonDocument(QJsonObject{{"terms", terms}, {"aliases", aliases}}).toJson(),
             .held = true});
        bool done = false;
        QCoro::Task<void> running = rig.sync->run();
        auto after = running.then([&done] { done = true; });
        // The request is read and encoded off the main thread before it goes.
        QVERIFY(rig.settle(
            [&] {
                rig.scheduler.runUntilIdle();
                return rig.cloud.server.heldCount() == 1;
            },
            false));
        QVERIFY(rig.cloud.server.release());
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
