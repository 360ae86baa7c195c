// The model's history and dictionary sync runs on virtual time against a recording loopback
// server: the debounce, the push batches and their cursor, the audio uploads, the pull pages
// with their downloads, a missing session, and the dictionary's status line.

#include <QCoroTask>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include "ModelRig.h"
#include "audio/Wav.h"
#include "harness/LogCapture.h"
#include "net/AccountClient.h"
#include "store/SqliteDatabase.h"

using namespace orvel;
using namespace orvel::test;

namespace {

const QString kHistoryRunning = QStringLiteral("正在把历史跟账号对齐…");
const QString kLexiconRunning = QStringLiteral("正在把词库跟账号对齐…");
const QString kNoSession = QStringLiteral("未登录，历史只在这台电脑。");
const QString kPushCursor = QStringLiteral("historySyncPushCursor");
const QString kPullCursor = QStringLiteral("historySyncPullCursor");
const QByteArray kEmptyAnswer = R"({"items":[],"terms":[],"aliases":[]})";

// A model whose account signs in after the start-up (so the start-up's runs stay local).
struct SyncRig : ModelRig {
    std::unique_ptr<AccountIdentity> identity;

    explicit SyncRig(bool withSession = true, bool signInFirst = false) {
        if (withSession) cloud.storeSession("sess-1");
        cloud.server.setDefaultReply({200, kEmptyAnswer});
        identity =
            QCoro::waitFor(AccountIdentity::load(&cloud.scheduler, &cloud.keychain, &cloud.settings,
                                                 cloud.install.get(), cloud.server.url()));
        account = identity.get();
        if (signInFirst) signIn();
        start();
        if (signInFirst) return;
        wait(1s);  // the start-up's runs find no account
        // The model is not told of this sign-in: each test starts the runs it counts.
        const QSignalBlocker quiet(identity.get());
        signIn();
    }
    ~SyncRig() { endModel(); }
    void signIn() { identity->applyAccountJson(R"({"account":{"email":"a@example.org"}})"); }

    // One scheduled history run to its end.
    void syncHistory() {
        model->scheduleHistorySync();
        wait(700ms);
        QVERIFY(settle([&] { return !model->historySyncing(); }));
    }
    QList<RecordingHttpServer::Request> requests(const QByteArray& method) const {
        QList<RecordingHttpServer::Request> found;
        for (const auto& r : cloud.server.requests())
            if (r.method == method) found << r;
        return found;
    }
    qint64 addRow(const QString& text, std::optional<QString> audioFile = std::nullopt) {
        CorpusStore::NewRow row{{text, QStringLiteral("grok")}, true, std::move(audioFile)};
        return model->corpus().insertDictation(row).value().id;
    }
    QString cloudIdOf(qint64 id) {
        SqliteStatement s =
            model->corpus().database()->prepare("SELECT cloud_id FROM dictations WHERE id = ?;");
        s.bindInt64(1, id);
        return s.step() == SqliteStatement::Step::row ? s.text(0) : QString();
    }
    void writeAudio(const QString& name, const QByteArray& bytes) {
        QDir().mkpath(audioDir());
        QDir().mkpath(QFileInfo(audioDir() + u'/' + name).absolutePath());
        QFile file(audioDir() + u'/' + name);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
};

QStringList cloudIdsOf(const RecordingHttpServer::Request& push) {
    QStringList ids;
    for (const QJsonValue& item : QJsonDocument::fromJson(push.body)["items"].toArray())
        ids << item["cloudId"].toString();
    return ids;
}

QByteArray pageOf(const QList<QPair<QString, double>>& records, const QSet<int>& withAudio) {
    QJsonArray items;
    for (int i = 0; i < records.size(); ++i) {
        items.append(QJsonObject{{"cloudId", records[i].first},
                                 {"createdAt", 1'700'000'000.0},
                                 {"updatedAt", records[i].second},
                                 {"deleted", false},
                                 {"status", "ok"},
                                 {"engine", "grok"},
                                 {"text", QStringLiteral("远端 %1").arg(i)},
                                 {"hasAudio", withAudio.contains(i)}});
    }
    return QJsonDocument(QJsonObject{{"items", items}}).toJson();
}

QString uuid(int n) {
    return QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0'));
}

}  // namespace

class TestAppModelSync : public QObject {
    Q_OBJECT

  private slots:
    // A burst of schedules gives one run, its quiet time after the last of them.
    void burstsGiveOneRun_data() {
        QTest::addColumn<bool>("history");
        QTest::addColumn<int>("spacingMs");
        QTest::addColumn<int>("quietMs");
        QTest::addRow("history") << true << 100 << 700;
        QTest::addRow("dictionary") << false << 60 << 500;
    }
    void burstsGiveOneRun() {
        QFETCH(bool, history);
        QFETCH(int, spacingMs);
        QFETCH(int, quietMs);
        SyncRig rig;
        AppModel& m = *rig.model;
        const auto running = [&] {
            return history ? m.historySyncLine() == kHistoryRunning
                           : m.lexiconSyncLine() == kLexiconRunning;
        };
        const auto schedule = [&] { history ? m.scheduleHistorySync() : m.scheduleLexiconSync(); };
        // A first run ends on its result line, so that the next run's start shows.
        schedule();
        rig.wait(Duration(quietMs));
        QVERIFY(rig.settle([&] { return !running(); }));
        QCOMPARE(rig.cloud.server.requests().size(), 1);

        for (int i = 0; i < 5; ++i) {
            schedule();
            if (i < 4) rig.wait(Duration(spacingMs));
        }
        rig.wait(Duration(quietMs - 1));
        QVERIFY(!running());
        rig.wait(1ms);
        QVERIFY(running());
        QVERIFY(rig.settle([&] { return !running(); }));
        rig.wait(5s);
        QCOMPARE(rig.cloud.server.requests().size(), 2);
    }

    // The start-up schedules the dictionary first, then the history; its own schedules coalesce.
    void startupSyncsOnceEach() {
        SyncRig rig(true, true);
        QVERIFY(rig.settle([&] {
            return rig.cloud.server.requests().size() >= 2 &&
                   rig.model->historySyncLine() == AppModel::accountLine();
        }));
        rig.wait(5s);
        const auto requests = rig.cloud.server.requests();
        QCOMPARE(requests.size(), 2);
        QCOMPARE(requests[0].path, QByteArray("/api/account/lexicon"));
        QCOMPARE(requests[1].path, QByteArray("/api/account/history?since=0.0"));
        QCOMPARE(rig.model->historySyncLine(), AppModel::accountLine());
    }

    // 45 rows sharing one change time and 50 later ones go up as 40, 40 and 15; the cursor is
    // stored once, after the empty selection. A refused second batch stores nothing and stops
    // the run; the next run starts again with the first batch.
    void pushBatches_data() {
        QTest::addColumn<bool>("refuseSecond");
        QTest::addRow("all accepted") << false;
        QTest::addRow("second refused") << true;
    }
    void pushBatches() {
        QFETCH(bool, refuseSecond);
        SyncRig rig;
        AppModel& m = *rig.model;
        for (int i = 0; i < 45; ++i) rig.addRow(QStringLiteral("同时 %1").arg(i));
        const double shared = rig.scheduler.now().secondsSince1970 + 0.25;
        QVERIFY(m.corpus().database()->exec(
            QStringLiteral("UPDATE dictations SET sync_updated_at = %1;")
                .arg(shared, 0, 'f', 3)
                .toUtf8()
                .constData()));
        for (int i = 0; i < 50; ++i) {
            rig.wait(10ms);
            rig.addRow(QStringLiteral("之后 %1").arg(i));
        }
        const double newest = rig.scheduler.now().secondsSince1970;
        rig.cloud.server.enqueue({200, kEmptyAnswer});
        rig.cloud.server.enqueue({refuseSecond ? 500 : 200, kEmptyAnswer});
        const int writesBefore = rig.settings.writes();
        rig.syncHistory();

        const auto pushes = rig.requests("POST");
        if (refuseSecond) {
            QCOMPARE(pushes.size(), 2);
            QCOMPARE(m.historySyncLine(), QStringLiteral("历史没能跟账号对齐。"));
            QVERIFY(!rig.settings.contains(kPushCursor));
            QVERIFY(rig.requests("GET").isEmpty());
            rig.syncHistory();
            const auto again = rig.requests("POST");
            QCOMPARE(again.size(), 5);
            QCOMPARE(cloudIdsOf(again[2]), cloudIdsOf(pushes[0]));
            QCOMPARE(m.historySyncLine(), AppModel::accountLine());
            return;
        }
        QCOMPARE(pushes.size(), 3);
        QStringList all;
        QList<int> sizes;
        for (const auto& push : pushes) {
            sizes << int(cloudIdsOf(push).size());
            all << cloudIdsOf(push);
        }
        QCOMPARE(sizes, (QList<int>{40, 40, 15}));
        QCOMPARE(QSet<QString>(all.begin(), all.end()).size(), 95);
        QCOMPARE(rig.settings.doubleValue(kPushCursor), std::optional(newest));
        QCOMPARE(rig.settings.writes() - writesBefore, 2);  // the push cursor, the pull cursor
        QCOMPARE(m.historySyncLine(), AppModel::accountLine());

        // Nothing new: the cursor is written back unchanged and the run goes on to the pull.
        rig.syncHistory();
        QCOMPARE(rig.requests("POST").size(), 3);
        QCOMPARE(rig.requests("GET").size(), 2);
        QCOMPARE(rig.settings.doubleValue(kPushCursor), std::optional(newest));
    }

    // Rows whose recording can never be sent are given up in their first run, so the rows
    // behind them are sent in the next; a file of exactly the largest size is sent.
    void uploadsNeverStarve() {
        SyncRig rig;
        const QByteArray largest = Wav::encode(QByteArray(26'214'400 - 44, '\x01'));
        const QByteArray small = Wav::encode(pcmOf(6400));
        rig.writeAudio(QStringLiteral("../escape.wav"), small);
        rig.writeAudio(QStringLiteral("sub/inner.wav"), small);
        rig.writeAudio(QStringLiteral("oversize.wav"), Wav::encode(QByteArray(26'214'357, 0)));
        rig.writeAudio(QStringLiteral("garbage.wav"), QByteArray(2000, 'x'));
        rig.writeAudio(QStringLiteral("cut.wav"), small.left(small.size() - 100));
        rig.writeAudio(QStringLiteral("largest.wav"), largest);
        rig.writeAudio(QStringLiteral("small.wav"), small);
        QList<qint64> given;
        for (const char* name : {"../escape.wav", "sub/inner.wav", "oversize.wav", "garbage.wav",
                                 "cut.wav", "missing-1.wav", "missing-2.wav", "missing-3.wav"}) {
            given << rig.addRow(QStringLiteral("坏"), QString::fromLatin1(name));
        }
        const qint64 big = rig.addRow(QStringLiteral("大"), QStringLiteral("largest.wav"));
        const qint64 little = rig.addRow(QStringLiteral("小"), QStringLiteral("small.wav"));

        rig.syncHistory();
        QVERIFY(rig.requests("PUT").isEmpty());
        rig.syncHistory();
        const auto puts = rig.requests("PUT");
        QCOMPARE(puts.size(), 2);
        QCOMPARE(puts[0].path,
                 "/api/account/history/audio?cloudId=" + rig.cloudIdOf(big).toLatin1());
        QCOMPARE(puts[0].body, largest);
        QCOMPARE(puts[1].path,
                 "/api/account/history/audio?cloudId=" + rig.cloudIdOf(little).toLatin1());
        QCOMPARE(puts[1].body, small);
        rig.syncHistory();
        QCOMPARE(rig.requests("PUT").size(), 2);
        QVERIFY(rig.model->corpus().pendingAudioUploads().isEmpty());
    }

    // An account without room (507) says so on the status line; the rows and the recording stay
    // here, pending for a later run.
    void aFullAccountKeepsTheWorkHere_data() {
        QTest::addColumn<bool>("historyFull");
        QTest::addRow("history full") << true;
        QTest::addRow("audio full") << false;
    }
    void aFullAccountKeepsTheWorkHere() {
        QFETCH(bool, historyFull);
        SyncRig rig;
        rig.writeAudio(QStringLiteral("a.wav"), Wav::encode(pcmOf(6400)));
        rig.addRow(QStringLiteral("留在这里"), QStringLiteral("a.wav"));
        rig.cloud.server.enqueue({historyFull ? 507 : 200, kEmptyAnswer});
        if (!historyFull) rig.cloud.server.enqueue({507, kEmptyAnswer});
        rig.cloud.server.enqueue({200, kEmptyAnswer});
        rig.syncHistory();
        QCOMPARE(rig.model->historySyncLine(),
                 historyFull ? QStringLiteral("账号的历史已存满，新的历史只留在这台电脑。")
                             : QStringLiteral("账号的录音空间已满，新的录音只留在这台电脑。"));
        QCOMPARE(rig.settings.contains(kPushCursor), !historyFull);
        QCOMPARE(rig.requests("PUT").size(), historyFull ? 0 : 1);
        QCOMPARE(rig.model->corpus().pendingAudioUploads().size(), 1);
        QCOMPARE(rig.model->corpus().changedRecords(0, std::nullopt, 40).size(), 1);
    }

    // Signed in without a session token: nothing leaves, rows and recordings stay pending.
    void withoutSessionEverythingStays_data() {
        QTest::addColumn<bool>("rowsToPush");
        QTest::addRow("rows to push") << true;
        QTest::addRow("only a recording") << false;
    }
    void withoutSessionEverythingStays() {
        QFETCH(bool, rowsToPush);
        SyncRig rig(false);
        rig.writeAudio(QStringLiteral("a.wav"), Wav::encode(pcmOf(6400)));
        rig.addRow(QStringLiteral("留在这里"), QStringLiteral("a.wav"));
        if (!rowsToPush) rig.settings.setValue(kPushCursor, 4'000'000'000.0);
        LogCapture log;
        rig.syncHistory();
        QCOMPARE(rig.model->historySyncLine(), kNoSession);
        QVERIFY(rig.cloud.server.requests().isEmpty());
        QCOMPARE(log.contains(
                     QStringLiteral("[语] history audio upload failed 未登录，录音只在这台电脑。")),
                 !rowsToPush);
        QCOMPARE(rig.model->corpus().pendingAudioUploads().size(), 1);
        QVERIFY(!rig.settings.contains(kPullCursor));
    }

    // A full page asks for the next one after its newest time; recordings come down only for
    // rows that lack them, and a body of no more than a header is not kept.
    void pullPagesAndRecordings() {
        SyncRig rig;
        AppModel& m = *rig.model;
        const QByteArray wav = Wav::encode(pcmOf(6400));
        rig.writeAudio(QStringLiteral("local.wav"), wav);
        const QString local = rig.cloudIdOf(rig.addRow(QStringLiteral("本地"), "local.wav"));
        m.corpus().markAudioUploaded(local);
        rig.settings.setValue(kPushCursor, 4'000'000'000.0);

        QList<QPair<QString, double>> first{{local, 1'800'000'000.0}};
        for (int i = 1; i < 40; ++i) first.append({uuid(i), 1'800'000'000.0 + i});
        rig.cloud.server.enqueue({200, pageOf(first, {0, 1, 2})});
        rig.cloud.server.enqueue({200, wav, "audio/wav"});
        rig.cloud.server.enqueue({200, wav.left(44), "audio/wav"});
        rig.cloud.server.enqueue({200, pageOf({{uuid(99), 1'800'000'100.5}}, {})});
        rig.syncHistory();

        QStringList paths;
        for (const auto& r : rig.cloud.server.requests()) paths << QString::fromLatin1(r.path);
        QCOMPARE(paths, (QStringList{"/api/account/history?since=0.0",
                                     "/api/account/history/audio?cloudId=" + uuid(1),
                                     "/api/account/history/audio?cloudId=" + uuid(2),
                                     "/api/account/history?since=1800000039.0"}));
        QCOMPARE(rig.settings.doubleValue(kPullCursor), std::optional(1'800'000'100.5));
        QCOMPARE(m.corpus().audioFileForCloudId(local), std::optional<QString>("local.wav"));
        const std::optional<QString> fetched = m.corpus().audioFileForCloudId(uuid(1));
        QVERIFY(fetched && *fetched != QLatin1String("local.wav"));
        QCOMPARE(m.archive().loadPcm16(*fetched), std::optional(pcmOf(6400)));
        QCOMPARE(m.corpus().audioFileForCloudId(uuid(2)), std::optional<QString>());
        QVERIFY(m.corpus().pendingAudioUploads().isEmpty());
        QCOMPARE(m.recents().size(), 20);
        QCOMPARE(m.historySyncLine(), AppModel::accountLine());
    }

    // Signed out while a full page is on its way: the page is still applied, its recordings are
    // not fetched, and the next page is not asked for; the pull cursor keeps its value. The line
    // ends signed out whichever run ends last.
    void signingOutDuringAPull() {
        SyncRig rig;
        QList<QPair<QString, double>> page;
        for (int i = 0; i < 40; ++i) page.append({uuid(i), 1'800'000'000.0 + i});
        // Every answer is that page, held until the sign-out: its own request may come first.
        rig.cloud.server.setDefaultReply({.body = pageOf(page, {0, 1}), .held = true});
        AppModel& m = *rig.model;
        m.scheduleHistorySync();
        rig.wait(700ms);
        QVERIFY(m.historySyncing());
        QCoro::Task<void> leaving = AccountClient::signOut(rig.identity.get());  // local at once
        Q_UNUSED(leaving);
        QVERIFY(rig.settle([&] {
            rig.cloud.server.releaseAll();
            return !m.historySyncing();
        }));
        QCOMPARE(m.historySyncLine(), SyncAccount::standaloneLine());
        rig.wait(1s);  // the sign-out's own run
        QCOMPARE(m.historySyncLine(), SyncAccount::standaloneLine());
        QCOMPARE(rig.rows().size(), 40);
        QVERIFY(rig.requests("GET").size() == 1);  // no recording, no second page
        QVERIFY(!rig.settings.contains(kPullCursor));
    }

    // The dictionary's line shows each outcome while signed in and the signed-out text after;
    // only a 200 answer changes the dictionary.
    void dictionaryLine_data() {
        QTest::addColumn<bool>("withSession");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("line");
        QTest::addRow("merged") << true << 200
                                << "已跟这个邮箱对齐。另一台电脑也要登录并打开，才会合并。";
        QTest::addRow("refused") << true << 400 << "这份词库里有账号不收的条目，没能交给账号。";
        QTest::addRow("expired") << true << 401 << "登录已失效，词库没能跟账号对齐。";
        QTest::addRow("failed") << true << 502 << "词库没能跟账号对齐。";
        QTest::addRow("no session") << false << 200 << "未登录，词库只在这台电脑。";
    }
    void dictionaryLine() {
        QFETCH(bool, withSession);
        QFETCH(int, status);
        QFETCH(QString, line);
        SyncRig rig(withSession);
        AppModel& m = *rig.model;
        m.lexicon().addManual(QStringLiteral("本地词"), QStringLiteral("word"));
        const QByteArray answer =
            R"({"terms":[{"term":"远端词","script":"zh","source":"manual","approved":true,)"
            R"("protected":false,"score":100,"updatedAt":1800000000.5,"deleted":false}],)"
            R"("aliases":[{"wrong":"奥维尔","right":"Orvel","approved":true,"hits":3,)"
            R"("updatedAt":1800000000.5,"deleted":false}]})";
        rig.cloud.server.enqueue({status, answer});
        m.scheduleLexiconSync();
        QCOMPARE(m.lexiconSyncLine(), kLexiconRunning);  // the start's detail until a run ends
        rig.wait(500ms);
        QVERIFY(rig.settle([&] { return m.lexiconSyncLine() != kLexiconRunning; }));
        QCOMPARE(m.lexiconSyncLine(), line);
        QCOMPARE(m.lexiconSyncDetail(), line);
        QCOMPARE(rig.cloud.server.requests().size(), withSession ? 1 : 0);
        const bool merged = status == 200 && withSession;
        QCOMPARE(m.aliasList().size(), merged ? 1 : 0);
        QCOMPARE(m.lexicon().count(), merged ? 2 : 1);
        if (merged) QCOMPARE(m.keywordCount(), 2);

        QCoro::waitFor(AccountClient::signOut(rig.identity.get()));
        m.refreshLexiconSyncLine();
        QCOMPARE(m.lexiconSyncLine(),
                 QStringLiteral("这台电脑极致单机。词库、历史、录音都不进 Orvel 云端。"));
    }
};

QTEST_MAIN(TestAppModelSync)
#include "TestAppModelSync.moc"
