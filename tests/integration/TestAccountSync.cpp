// Two installations of the application signed in to one account on the real orvel-server on
// 127.0.0.1, each a real model over its own stores in a temporary folder: what one makes of
// its history and dictionary reaches the other through the model's own sync runs.

#include <QApplication>
#include <QCoroTask>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <memory>

#include "AccountRig.h"
#include "ModelRig.h"
#include "ServerProcess.h"
#include "net/AccountClient.h"
#include "store/AccountIdentity.h"
#include "store/CorpusStore.h"
#include "store/SqliteDatabase.h"

using namespace orvel;
using namespace orvel::test;
using orvel::server::test::ServerProcess;

namespace {

const QString kLexiconRunning = QStringLiteral("正在把词库跟账号对齐…");
const QString kLexiconDone =
    QStringLiteral("已跟这个邮箱对齐。另一台电脑也要登录并打开，才会合并。");

// One installation: the model's rig and the account it is signed in to.
struct Instance {
    std::unique_ptr<ModelRig> rig = std::make_unique<ModelRig>();
    std::unique_ptr<AccountIdentity> account;

    AppModel& model() { return *rig->model; }
    Date now() const { return rig->scheduler.now(); }

    // Every row of the history, the deleted ones too, by cloud id.
    QMap<QString, QString> rowsByCloudId() {
        QMap<QString, QString> rows;
        SqliteStatement s = model().corpus().database()->prepare(
            "SELECT cloud_id, text, deleted FROM dictations ORDER BY id;");
        while (s.step() == SqliteStatement::Step::row) {
            rows.insert(s.text(0), s.int64(2) ? QStringLiteral("deleted") : s.text(1));
        }
        return rows;
    }
    // Rows made one after another, each with its own change time.
    bool addRows(int count) {
        for (int i = 0; i < count; ++i) {
            rig->wait(10ms);
            if (!model().corpus().insertDictation({{QStringLiteral("行 %1").arg(i), "grok"}, true}))
                return false;
        }
        return true;
    }
    qint64 audioUploaded(const QString& cloudId) {
        SqliteStatement s = model().corpus().database()->prepare(
            "SELECT audio_uploaded FROM dictations WHERE cloud_id = ?;");
        s.bindText(1, cloudId);
        return s.step() == SqliteStatement::Step::row ? s.int64(0) : -99;
    }
};

// The dictionary as it travels, every field, in a fixed order, to compare two installations.
QStringList dictionaryOf(AppModel& model) {
    QStringList lines;
    const auto add = [&lines](const std::optional<QJsonArray>& records) {
        for (const QJsonValue& record : records.value_or(QJsonArray()))
            lines << QString::fromUtf8(
                QJsonDocument(record.toObject()).toJson(QJsonDocument::Compact));
    };
    add(LexiconTermRecord::toJsonArray(model.lexicon().syncExport()));
    add(LexiconAliasRecord::toJsonArray(model.aliases().syncExport()));
    lines.sort();
    return lines;
}

}  // namespace

class TestAccountSync : public QObject {
    Q_OBJECT

  private:
    QTemporaryDir dir_;
    ServerProcess server_;

    QUrl base() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(server_.port())); }

    // Signs the installation in with a code from the server's outbox, then starts its model.
    bool signInAndStart(Instance& one, const QString& email) {
        ModelRig& rig = *one.rig;
        rig.settings.setValue(QStringLiteral("outputMode"), QStringLiteral("raw"));
        if (!one.account) {
            one.account = QCoro::waitFor(
                AccountIdentity::load(&rig.cloud.scheduler, &rig.cloud.keychain,
                                      &rig.cloud.settings, rig.cloud.install.get(), base()));
            QCoro::waitFor(AccountClient::requestCode(one.account.get(), email));
            const auto code = orvel::server::test::codeFromOutbox(
                std::filesystem::path(server_.dataDir().toStdString()) / "outbox",
                email.toStdString());
            if (!code) return false;
            QCoro::waitFor(AccountClient::redeem(one.account.get(), QString::fromStdString(*code)));
        }
        if (!one.account->isSignedIn()) return false;
        rig.account = one.account.get();
        rig.start();
        // The start-up's own runs end before a test schedules its own.
        return rig.settle([&] {
            return !one.model().historySyncing() &&
                   one.model().lexiconSyncDetail() != kLexiconRunning;
        });
    }

    bool signInBoth(Instance& a, Instance& b, const QString& email) {
        return signInAndStart(a, email) && signInAndStart(b, email);
    }

    // Makes the installation's clock the later one, as two machines' clocks would be when one
    // changes something after the other.
    static void after(Instance& later, Instance& earlier) {
        const double lag = earlier.now().secondsSince1970 - later.now().secondsSince1970;
        if (lag >= 0) later.rig->wait(Duration(qint64(lag * 1000) + 1000));
    }

    // One scheduled history run to its end; false when it did not end on the signed-in line.
    static bool syncHistory(Instance& one) {
        AppModel& m = one.model();
        QSignalSpy lines(&m, &AppModel::historySyncLineChanged);
        m.scheduleHistorySync();
        one.rig->wait(700ms);
        const bool ended =
            one.rig->settle([&] { return lines.count() >= 2 && !m.historySyncing(); }, 4000);
        if (m.historySyncLine() != AppModel::accountLine())
            qWarning() << "history sync ended with" << m.historySyncLine();
        return ended && m.historySyncLine() == AppModel::accountLine();
    }

    static bool syncLexicon(Instance& one) {
        AppModel& m = one.model();
        QSignalSpy lines(&m, &AppModel::lexiconSyncLineChanged);
        m.scheduleLexiconSync();
        one.rig->wait(500ms);
        const bool ended = one.rig->settle([&] { return lines.count() >= 2; }, 4000);
        if (m.lexiconSyncDetail() != kLexiconDone)
            qWarning() << "dictionary sync ended with" << m.lexiconSyncDetail();
        return ended && m.lexiconSyncLine() == kLexiconDone;
    }

  private slots:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        QVERIFY(server_.start({"--listen", "127.0.0.1:0", "--data", dir_.filePath("server")}));
    }

    // A dictation with its recording, then a correction, then a deletion on one installation:
    // each reaches the other after one run on each side.
    void historyTravelsBetweenTwoInstallations() {
        Instance a;
        Instance b;
        QVERIFY(signInBoth(a, b, QStringLiteral("history@example.org")));

        a.rig->cloud.server.enqueue({200, sttReply("第一句话")});
        a.rig->alt(true);
        a.rig->scheduler.runUntilIdle();
        QVERIFY(a.rig->mic.waitUntilPlayed());
        a.rig->wait(400ms);
        a.rig->alt(false);
        QVERIFY(
            a.rig->settle([&] { return a.rig->rows().size() == 1 && !a.model().isListening(); }));
        const Dictation made = a.rig->rows()[0];
        QVERIFY(made.audioFile);
        const QByteArray pcm = a.model().archive().loadPcm16(*made.audioFile).value();

        QVERIFY(syncHistory(a));
        const QString cloudId = a.rowsByCloudId().firstKey();
        QCOMPARE(a.audioUploaded(cloudId), 1);
        after(b, a);
        QVERIFY(syncHistory(b));
        QCOMPARE(b.rowsByCloudId(), (QMap<QString, QString>{{cloudId, "第一句话"}}));
        const QList<Dictation> there = b.model().recents();
        QCOMPARE(there.size(), 1);
        QCOMPARE(there[0].createdAt, made.createdAt);
        QVERIFY(there[0].audioFile && *there[0].audioFile != QString());
        QCOMPARE(b.model().archive().loadPcm16(*there[0].audioFile), std::optional(pcm));
        QCOMPARE(b.audioUploaded(cloudId), 1);  // never sent back

        after(a, b);
        QVERIFY(a.model().corpus().applyCorrection(made, QStringLiteral("改过的一句话"), 3, {}));
        QVERIFY(syncHistory(a));
        after(b, a);
        QVERIFY(syncHistory(b));
        QCOMPARE(b.rowsByCloudId(), (QMap<QString, QString>{{cloudId, "改过的一句话"}}));
        QCOMPARE(b.model().recents().value(0).text, QStringLiteral("改过的一句话"));

        after(a, b);
        a.model().corpus().deleteDictation(made);
        QVERIFY(syncHistory(a));
        after(b, a);
        QVERIFY(syncHistory(b));
        QCOMPARE(b.rowsByCloudId(), (QMap<QString, QString>{{cloudId, "deleted"}}));
        QVERIFY(b.model().recents().isEmpty());
        // Nothing went back and forth: each side holds the one row.
        QVERIFY(syncHistory(a));
        QCOMPARE(a.rowsByCloudId(), b.rowsByCloudId());
    }

    // 45 rows, then all of them soft-deleted by one bulk change, more than the account takes
    // on one change time: each row gets its own, none is left behind, and the cursor ends at
    // the last of them.
    void rowsSharingOneChangeTimeAllArrive() {
        Instance a;
        Instance b;
        QVERIFY(signInBoth(a, b, QStringLiteral("ties@example.org")));
        QVERIFY(a.addRows(45));
        QVERIFY(syncHistory(a));
        after(b, a);
        QVERIFY(syncHistory(b));
        QCOMPARE(b.rowsByCloudId().size(), 45);
        QCOMPARE(b.rowsByCloudId(), a.rowsByCloudId());

        after(a, b);
        a.rig->wait(std::chrono::hours(49));
        a.model().corpus().deleteOlderThan(2);
        const double stamp = a.now().secondsSince1970 + 44 * CorpusStore::kChangeTimeStep;
        QVERIFY(syncHistory(a));
        QCOMPARE(a.rig->settings.doubleValue(QStringLiteral("historySyncPushCursor")),
                 std::optional(stamp));
        after(b, a);
        QVERIFY(syncHistory(b));
        const QMap<QString, QString> there = b.rowsByCloudId();
        QCOMPARE(there.size(), 45);
        QCOMPARE(QSet<QString>(there.begin(), there.end()), QSet<QString>{"deleted"});
    }

    // One installation quits while its push is under way, the other once it pulled a first
    // page; each, started again, finishes the work with every row once.
    void anInterruptedRunResumesWithoutDuplicates() {
        const QString email = QStringLiteral("resume@example.org");
        Instance a;
        Instance b;
        QVERIFY(signInBoth(a, b, email));
        QVERIFY(a.addRows(85));

        a.model().scheduleHistorySync();
        a.rig->wait(700ms);
        QVERIFY(a.model().historySyncing());
        a.rig->model.reset();  // the application quits with the first batch in flight
        QTest::qWait(1500);    // its answer arrives with nobody left to take it
        QVERIFY(signInAndStart(a, email));
        QVERIFY(syncHistory(a));
        QCOMPARE(a.rowsByCloudId().size(), 85);

        after(b, a);
        b.model().scheduleHistorySync();
        b.rig->wait(700ms);
        QVERIFY(b.rig->settle([&] { return b.rig->rows().size() >= 40; }));
        // Quits after the first page, as a rule before the next one came: the network is not
        // on virtual time, so this half only shows that a restart never duplicates.
        b.rig->model.reset();
        QTest::qWait(1500);
        QVERIFY(signInAndStart(b, email));
        QVERIFY(syncHistory(b));
        QCOMPARE(b.rowsByCloudId(), a.rowsByCloudId());
        QVERIFY(syncHistory(a));
        QCOMPARE(a.rowsByCloudId().size(), 85);
    }

    // A term typed on one installation, renamed on the other (the old name travels as a
    // deletion), an alias and its hits on both: after a run on each side, and one more on the
    // first, both hold the same dictionary.
    void dictionaryConverges() {
        Instance a;
        Instance b;
        QVERIFY(signInBoth(a, b, QStringLiteral("lexicon@example.org")));

        a.model().lexicon().addManual(QStringLiteral("Orvell"), QStringLiteral("word"));
        QVERIFY(a.model().aliases().addManual(QStringLiteral("奥维尔"), QStringLiteral("Orvel")));
        a.model().aliases().apply(QStringLiteral("奥维尔说"));
        QVERIFY(syncLexicon(a));
        after(b, a);
        QVERIFY(syncLexicon(b));
        QCOMPARE(dictionaryOf(b.model()), dictionaryOf(a.model()));
        QCOMPARE(b.model().aliasList().value(0).right, QStringLiteral("Orvel"));
        QVERIFY(std::any_of(b.model().keywords().begin(), b.model().keywords().end(),
                            [](const Keyword& k) { return k.term == QLatin1String("Orvell"); }));

        after(b, a);
        b.model().lexicon().rename(QStringLiteral("Orvell"), QStringLiteral("Orvel"));
        b.model().aliases().apply(QStringLiteral("奥维尔"));
        for (int i = 0; i < 3; ++i) a.model().aliases().apply(QStringLiteral("奥维尔"));
        QVERIFY(syncLexicon(b));
        QVERIFY(syncLexicon(a));
        QVERIFY(syncLexicon(b));
        QCOMPARE(dictionaryOf(a.model()), dictionaryOf(b.model()));
        const QStringList terms = [&] {
            QStringList live;
            for (const Keyword& k : a.model().keywords()) live << k.term;
            return live;
        }();
        QVERIFY(terms.contains(QStringLiteral("Orvel")));
        QVERIFY(!terms.contains(QStringLiteral("Orvell")));
        QCOMPARE(a.model().aliasList().value(0).hits, 4);  // the larger count wins
        QCOMPARE(b.model().aliasList().value(0).hits, 4);
    }

    // Each edit of the dictionary screen's operations schedules its own dictionary run, a
    // refused alias too; after one run on the other installation both hold the same dictionary,
    // the renamed and ignored terms and the deleted alias gone (the account has the deletions).
    void dictionaryEditsTravel() {
        Instance a;
        Instance b;
        QVERIFY(signInBoth(a, b, QStringLiteral("edits@example.org")));
        DictionaryOperations& ops = a.model().dictionary();
        const auto ran = [&a](const std::function<void()>& edit) {
            AppModel& m = a.model();
            QSignalSpy lines(&m, &AppModel::lexiconSyncLineChanged);
            edit();
            a.rig->wait(500ms);
            return a.rig->settle([&] { return lines.count() >= 2; }, 4000) &&
                   m.lexiconSyncLine() == kLexiconDone;
        };
        QVERIFY(
            ran([&] { ops.addManualKeyword(QStringLiteral("Orvell"), QStringLiteral("word")); }));
        QVERIFY(ran([&] { ops.setKeywordProtected(true, QStringLiteral("Orvell")); }));
        QVERIFY(ran([&] {
            ops.editKeyword(QStringLiteral("Orvell"), QStringLiteral("Orvel"),
                            QStringLiteral("word"));
        }));
        QVERIFY(
            ran([&] { ops.addManualKeyword(QStringLiteral("Quillon"), QStringLiteral("word")); }));
        QVERIFY(ran([&] { ops.ignoreKeyword(QStringLiteral("Quillon")); }));
        QVERIFY(ran([&] {
            QVERIFY(ops.addManualAlias(QStringLiteral("奥维尔"), QStringLiteral("Orvel")));
        }));
        QVERIFY(ran(
            [&] { QVERIFY(ops.addManualAlias(QStringLiteral("欧薇"), QStringLiteral("Orvel"))); }));
        QVERIFY(ran([&] { ops.deleteAlias(QStringLiteral("欧薇")); }));
        QVERIFY(ran([&] {
            QVERIFY(!ops.addManualAlias(QStringLiteral("Orvel"), QStringLiteral("orvel")));
        }));

        after(b, a);
        QVERIFY(syncLexicon(b));
        QCOMPARE(dictionaryOf(b.model()), dictionaryOf(a.model()));
        QStringList live;
        for (const Keyword& k : b.model().keywords()) {
            live << k.term;
            if (k.term == QLatin1String("Orvel")) QVERIFY(k.isProtected && k.approved);
        }
        QVERIFY(live.contains(QStringLiteral("Orvel")));
        QVERIFY(!live.contains(QStringLiteral("Orvell")));
        QVERIFY(!live.contains(QStringLiteral("Quillon")));
        QCOMPARE(b.model().aliasList().size(), 1);
        QCOMPARE(b.model().aliasList().value(0).wrong, QStringLiteral("奥维尔"));
    }
};

int main(int argc, char** argv) {
    // The overlay is not under test: it draws offscreen, with or without the test desktop.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    TestAccountSync test;
    return QTest::qExec(&test, argc, argv);
}

#include "TestAccountSync.moc"
