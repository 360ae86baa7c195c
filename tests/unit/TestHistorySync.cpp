// The history sync job on its own, on virtual time against a recording loopback server: a
// burst of schedules gives one run, a run under way goes on through a later schedule, and each
// way a run can end shows its line and keeps or stores the cursors accordingly.

#include <QTest>

#include "SyncJobFixture.h"
#include "app/jobs/HistorySync.h"
#include "store/AudioArchive.h"
#include "store/CorpusStore.h"

using namespace orvel;
using namespace orvel::test;

namespace {

const QString kRunning = QStringLiteral("正在把历史跟账号对齐…");
const QString kAccount =
    QStringLiteral("这个邮箱备份全部数据。另一台登录同一邮箱，会拉下词库、历史和录音。");
const QString kStandalone = QStringLiteral("这台电脑极致单机。词库、历史、录音都不进 Orvel 云端。");
const QString kPushCursor = QStringLiteral("historySyncPushCursor");
const QString kPullCursor = QStringLiteral("historySyncPullCursor");
const QByteArray kEmptyPage = R"({"items":[]})";

// The job over real stores in a temporary folder, its publications recorded.
struct HistoryRig : SyncJobFixture {
    CorpusStore corpus{root(), clock()};
    AudioArchive archive{root() + QStringLiteral("/audio")};
    QStringList lines;
    QList<bool> running;
    int synced = 0;
    std::unique_ptr<HistorySync> sync;

    explicit HistoryRig(bool withSession = true, bool signedIn = true)
        : SyncJobFixture(withSession, signedIn) {
        cloud.server.setDefaultReply({200, kEmptyPage});
        sync = std::make_unique<HistorySync>(
            HistorySync::Ports{scheduler, settings, corpus, archive, identity.get()},
            HistorySync::Callbacks{.synced = [this] { ++synced; }});
        QObject::connect(sync.get(), &HistorySync::lineShown,
                         [this](const QString& line) { lines << line; });
        QObject::connect(sync.get(), &HistorySync::runningChanged,
                         [this] { running << sync->running(); });
    }
    void addRow() {
        const CorpusStore::NewRow row{{QStringLiteral("一句"), QStringLiteral("grok")}, true};
        QVERIFY(corpus.insertDictation(row));
    }
    int count(const QByteArray& method) const {
        int n = 0;
        for (const auto& r : cloud.server.requests()) n += r.method == method ? 1 : 0;
        return n;
    }
};

}  // namespace

class TestHistorySync : public QObject {
    Q_OBJECT

  private slots:
    // Five schedules 100 ms apart give one run, 700 ms after the last; each schedule shows the
    // standard line at once.
    void aBurstGivesOneRun() {
        HistoryRig rig;
        for (int i = 0; i < 5; ++i) {
            rig.sync->schedule();
            if (i < 4) rig.wait(100ms);
        }
        QCOMPARE(rig.lines, QStringList(5, kAccount));
        rig.wait(699ms);
        QVERIFY(rig.running.isEmpty());
        rig.wait(1ms);
        QCOMPARE(rig.running, QList<bool>{true});
        QCOMPARE(rig.lines.last(), kRunning);
        QVERIFY(rig.settle([&] { return rig.running.size() == 2; }));
        rig.wait(5s);
        QCOMPARE(rig.running, (QList<bool>{true, false}));
        QCOMPARE(rig.synced, 1);
        QCOMPARE(rig.requests(), 1);  // nothing to push: the pull alone
        QCOMPARE(rig.lines.last(), kAccount);
    }

    // A schedule while a run waits for its answer arms the next run and leaves this one be: it
    // ends on its own, and the next one starts only after its quiet time.
    void aRunUnderWayGoesOn() {
        HistoryRig rig;
        rig.cloud.server.enqueue({.body = kEmptyPage, .held = true});
        rig.sync->schedule();
        rig.wait(700ms);
        QCOMPARE(rig.running, QList<bool>{true});
        rig.sync->schedule();
        QVERIFY(rig.cloud.server.waitForRequests(1));
        QVERIFY(rig.cloud.server.release());
        QVERIFY(rig.settle([&] { return rig.synced == 1; }, false));
        QCOMPARE(rig.running, (QList<bool>{true, false}));
        QCOMPARE(rig.requests(), 1);
        rig.wait(699ms);
        QCOMPARE(rig.running.size(), 2);
        rig.wait(1ms);
        QVERIFY(rig.settle([&] { return rig.synced == 2; }));
        QCOMPARE(rig.requests(), 2);
        QCOMPARE(rig.lines.last(), kAccount);
    }

    // A push or a pull the account turns away for now is waited out: the line says how long,
    // a schedule meanwhile does not send earlier, and the run comes again by itself.
    void aBusyAccountIsWaitedOut_data() {
        QTest::addColumn<bool>("rowToPush");
        QTest::addColumn<int>("status");
        QTest::addRow("push, 429") << true << 429;
        QTest::addRow("pull, 503") << false << 503;
    }
    void aBusyAccountIsWaitedOut() {
        QFETCH(bool, rowToPush);
        QFETCH(int, status);
        HistoryRig rig;
        if (rowToPush) rig.addRow();
        rig.cloud.server.enqueue({.status = status, .body = {}, .retryAfter = "2"});
        QCoro::waitFor(rig.sync->run());
        QCOMPARE(rig.lines.last(), QStringLiteral("账号正忙，2 秒后再对齐。"));
        QCOMPARE(rig.synced, 0);
        rig.wait(1400ms);
        rig.sync->schedule();
        QCOMPARE(rig.lines.last(), QStringLiteral("账号正忙，1 秒后再对齐。"));
        rig.wait(500ms);
        QTest::qWait(100);
        QCOMPARE(rig.requests(), 1);
        QVERIFY(rig.settle([&] { return rig.synced == 1; }));
        QCOMPARE(rig.lines.last(), kAccount);
        QCOMPARE(rig.requests(), rowToPush ? 3 : 2);
    }

    // Each end of a run: its line, which requests went out, which cursors were stored, and
    // whether the model hears that rows changed (only after a run that got through).
    void eachEndShowsItsLine_data() {
        QTest::addColumn<bool>("withSession");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<bool>("rowToPush");
        QTest::addColumn<int>("status");  // of the first answer; later ones are 200
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("posts");
        QTest::addColumn<int>("gets");
        QTest::addColumn<bool>("pushCursor");
        QTest::addColumn<bool>("pullCursor");
        QTest::addRow("through") << true << true << true << 200 << kAccount << 1 << 1 << true
                                 << true;
        QTest::addRow("signed out")
            << true << false << true << 200 << kStandalone << 0 << 0 << false << false;
        QTest::addRow("no session")
            << false << true << true << 200 << QStringLiteral("未登录，历史只在这台电脑。") << 0
            << 0 << false << false;
        QTest::addRow("push refused")
            << true << true << true << 500 << QStringLiteral("历史没能跟账号对齐。") << 1 << 0
            << false << false;
        QTest::addRow("push expired")
            << true << true << true << 401 << QStringLiteral("登录已失效，历史没能跟账号对齐。")
            << 1 << 0 << false << false;
        QTest::addRow("pull refused")
            << true << true << false << 500 << QStringLiteral("历史没能跟账号对齐。") << 0 << 1
            << true << false;
    }
    void eachEndShowsItsLine() {
        QFETCH(bool, withSession);
        QFETCH(bool, signedIn);
        QFETCH(bool, rowToPush);
        QFETCH(int, status);
        QFETCH(QString, line);
        QFETCH(int, posts);
        QFETCH(int, gets);
        QFETCH(bool, pushCursor);
        QFETCH(bool, pullCursor);
        HistoryRig rig(withSession, signedIn);
        if (rowToPush) rig.addRow();
        rig.cloud.server.enqueue({status, kEmptyPage});
        QCoro::waitFor(rig.sync->run());
        QCOMPARE(rig.lines.last(), line);
        QCOMPARE(rig.count("POST"), posts);
        QCOMPARE(rig.count("GET"), gets);
        QCOMPARE(rig.settings.contains(kPushCursor), pushCursor);
        QCOMPARE(rig.settings.contains(kPullCursor), pullCursor);
        QCOMPARE(rig.synced, line == kAccount ? 1 : 0);
        // A signed-out run never starts; every started run ends.
        QCOMPARE(rig.running, signedIn ? (QList<bool>{true, false}) : QList<bool>{});
    }
};

QTEST_GUILESS_MAIN(TestHistorySync)
#include "TestHistorySync.moc"
