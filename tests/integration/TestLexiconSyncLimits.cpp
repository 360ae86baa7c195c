// The dictionary's size against the real orvel-server on 127.0.0.1: what the account refuses
// (its dictionary full, a push over its count or its bytes, a record it does not take) is said
// for what it is, a dictionary larger than one push, kept from before the limit, still sends
// what fits, run after run, and deleting at the limit makes room on every device, on either
// store of the account.

#include <QApplication>
#include <QCoroTask>
#include <QSignalSpy>
#include <QTest>

#include <memory>

#include "LoopbackBackend.h"
#include "ModelRig.h"
#include "ServerProcess.h"
#include "TestStore.h"
#include "learn/AliasStore.h"
#include "learn/DictionaryLimit.h"
#include "learn/LexiconStore.h"
#include "net/AccountClient.h"
#include "store/AccountIdentity.h"
#include "store/SqliteDatabase.h"
#include "sync/HistorySyncClient.h"
#include "sync/LexiconSyncClient.h"

using namespace orvel;
using namespace orvel::test;

namespace {

const QString kRunning = QStringLiteral("正在把词库跟账号对齐…");
const QString kDone = QStringLiteral("已跟这个邮箱对齐。另一台电脑也要登录并打开，才会合并。");

struct Instance {
    std::unique_ptr<ModelRig> rig = std::make_unique<ModelRig>();
    std::unique_ptr<AccountIdentity> account;
    AppModel& model() { return *rig->model; }
    SqliteDatabase& db() { return *model().lexicon().database(); }
};

// Signs the installation in on the backend with a mailed code and starts its model; its
// start-up sync has ended.
bool signInAndStart(Instance& one, LoopbackBackend& backend, const QString& email) {
    ModelRig& rig = *one.rig;
    one.account = QCoro::waitFor(AccountIdentity::load(&rig.cloud.scheduler, &rig.cloud.keychain,
                                                       &rig.cloud.settings, rig.cloud.install.get(),
                                                       backend.base()));
    QCoro::waitFor(AccountClient::requestCode(one.account.get(), email));
    const QString code = backend.mailedCode(email);
    if (code.isEmpty()) return false;
    QCoro::waitFor(AccountClient::redeem(one.account.get(), code));
    if (!one.account->isSignedIn()) return false;
    rig.account = one.account.get();
    rig.start();
    return rig.settle([&] { return one.model().lexiconSyncDetail() != kRunning; }, 20000);
}

// One scheduled run to its end: the line it ended on.
QString syncLexicon(Instance& one) {
    AppModel& m = one.model();
    QSignalSpy lines(&m, &AppModel::lexiconSyncLineChanged);
    m.scheduleLexiconSync();
    one.rig->wait(Duration(600));
    one.rig->settle([&] { return lines.count() >= 2 && m.lexiconSyncDetail() != kRunning; }, 60000);
    return m.lexiconSyncLine();
}

// `count` manual terms: the prefix, `pad` Han characters and a number, each changed a second
// after the one before; written in one go, as a dictionary kept from before the limit holds them.
bool addTerms(SqliteDatabase& db, int count, const QString& prefix, int pad = 0) {
    return db.transaction([&] {
        for (int i = 0; i < count; ++i) {
            const QString term = prefix + QString(pad, u'长') + QString::number(i);
            if (!LexiconStore::writeManual(db, term, QStringLiteral("word"), Date{1000.0 + i},
                                           false))
                return false;
        }
        return true;
    });
}

int accountEntries(const LoopbackBackend& backend) {
    const auto rows = rowsOf(backend.db(),
                             "SELECT (SELECT COUNT(*) FROM lexicon_terms WHERE deleted = 0) + "
                             "(SELECT COUNT(*) FROM lexicon_aliases WHERE deleted = 0);");
    return rows.isEmpty() ? -1 : rows[0].value(0).toInt();
}

}  // namespace

class TestLexiconSyncLimits : public QObject {
    Q_OBJECT

  private slots:
    // Each refusal of the account says its reason, never the generic line; the local
    // dictionary is left as it was.
    void refusalsSayWhy() {
        LoopbackBackend backend;
        QProcessEnvironment env = orvel::server::test::cleanEnvironment();
        env.insert(QStringLiteral("ORVEL_ACCOUNT_LEXICON_ENTRIES"), QStringLiteral("3"));
        QVERIFY(backend.start(QStringLiteral("small"), env));
        Instance a;
        Instance b;
        QVERIFY(signInAndStart(a, backend, QStringLiteral("full@example.org")));
        QVERIFY(signInAndStart(b, backend, QStringLiteral("full@example.org")));

        // Three fill the account; a fourth on the other computer finds it full.
        QVERIFY(addTerms(a.db(), 3, QStringLiteral("Alpha")));
        QCOMPARE(syncLexicon(a), kDone);
        b.model().dictionary().addManualKeyword(QStringLiteral("Gamma"), QStringLiteral("word"));
        QCOMPARE(syncLexicon(b), QStringLiteral("账号的词库已存满（词库最多 3 个词和别名），新加的"
                                                "词和别名只留在这台电脑。"));
        QVERIFY(b.model().dictionary().keywords().size() == 1);

        // Four in one push are more than the account keeps at all.
        QVERIFY(addTerms(a.db(), 1, QStringLiteral("Beta")));
        QCOMPARE(syncLexicon(a),
                 QStringLiteral("账号一次最多收 3 个词和别名，这份词库更多，没能交给"
                                "账号。"));

        // What the app never sends, sent as it is: a body over the bytes the account takes, a
        // record of a kind it does not keep.
        const QString session = a.account->session().value_or(QString());
        LexiconTermRecord odd{.term = QStringLiteral("Delta"),
                              .script = QStringLiteral("xx"),
                              .source = QStringLiteral("manual"),
                              .approved = true,
                              .isProtected = false,
                              .score = 100,
                              .updatedAt = 5,
                              .deleted = false};
        auto refused = QCoro::waitFor(LexiconSyncClient::push(session, {odd}, {}, backend.base()));
        QVERIFY(!refused);
        QCOMPARE(describe(refused.error()),
                 QStringLiteral("这份词库里有账号不收的条目，没能交给账号。"));
        odd.script = QStringLiteral("en");
        odd.term = QString(LexiconSyncClient::maxBodyBytes, u'x');
        refused = QCoro::waitFor(LexiconSyncClient::push(session, {odd}, {}, backend.base()));
        QVERIFY(!refused);
        QCOMPARE(describe(refused.error()),
                 QStringLiteral("这份词库超过了账号一次收的 4 MB，没能交给账号。"));
    }

    // A full dictionary: deleting words makes room for as many new ones, here, on the account
    // and on another computer of the account, and the deletions reach that computer too.
    void deletingAtTheLimitMakesRoomEverywhere_data() {
        QTest::addColumn<bool>("postgres");
        QTest::newRow("sqlite") << false;
        QTest::newRow("postgresql") << true;
    }
    void deletingAtTheLimitMakesRoomEverywhere() {
        QFETCH(bool, postgres);
        const auto store = postgres ? orvel::server::test::StoreKind::Postgres
                                    : orvel::server::test::StoreKind::Sqlite;
        ORVEL_REQUIRE_STORE(store);
        orvel::server::test::TestStore account(store);
        QProcessEnvironment env = orvel::server::test::cleanEnvironment();
        if (!account.databaseUrl().empty())
            env.insert(QStringLiteral("ORVEL_DATABASE_URL"),
                       QString::fromStdString(account.databaseUrl()));
        LoopbackBackend backend;
        QVERIFY(backend.start(QStringLiteral("room"), env));
        Instance a;
        Instance b;
        const QString email = QStringLiteral("room@example.org");
        QVERIFY(signInAndStart(a, backend, email));
        QVERIFY(signInAndStart(b, backend, email));
        QVERIFY(addTerms(a.db(), DictionaryLimit::entries, QStringLiteral("Word")));
        QCOMPARE(syncLexicon(a), kDone);
        QCOMPARE(syncLexicon(b), kDone);
        QCOMPARE(DictionaryLimit::readCount(b.db()), DictionaryLimit::entries);

        const int swapped = 5;
        DictionaryOperations& ops = a.model().dictionary();
        QVERIFY(!ops.addManualKeyword(QStringLiteral("Fresh"), QStringLiteral("word")));
        for (int i = 0; i < swapped; ++i) ops.ignoreKeyword(QStringLiteral("Word%1").arg(i));
        for (int i = 0; i < swapped; ++i) {
            QVERIFY2(ops.addManualKeyword(QStringLiteral("Fresh%1").arg(i), QStringLiteral("word")),
                     qPrintable(a.model().status()));
        }
        QCOMPARE(DictionaryLimit::readCount(a.db()), DictionaryLimit::entries);
        QCOMPARE(syncLexicon(a), kDone);
        QCOMPARE(syncLexicon(b), kDone);
        QCOMPARE(DictionaryLimit::readCount(b.db()), DictionaryLimit::entries);
        for (int i = 0; i < swapped; ++i) {
            QVERIFY(DictionaryLimit::termCounts(b.db(), QStringLiteral("Fresh%1").arg(i)));
            QVERIFY(!DictionaryLimit::termCounts(b.db(), QStringLiteral("Word%1").arg(i)));
        }
        // The account has taken the deletions: this computer keeps them no longer, and the
        // next run, which sends none, leaves both dictionaries as they are.
        SqliteStatement kept = a.db().prepare("SELECT COUNT(*) FROM keywords WHERE deleted = 1;");
        QVERIFY(kept.step() == SqliteStatement::Step::row);
        QCOMPARE(kept.int64(0), 0);
        QCOMPARE(syncLexicon(a), kDone);
        QCOMPARE(syncLexicon(b), kDone);
        QCOMPARE(DictionaryLimit::readCount(a.db()), DictionaryLimit::entries);
        QCOMPARE(DictionaryLimit::readCount(b.db()), DictionaryLimit::entries);
        QVERIFY(!DictionaryLimit::termCounts(b.db(), QStringLiteral("Word0")));
    }

    // A full dictionary keeps syncing edit after edit: twenty edits, each synced on its own,
    // all reach the account although every push carries the whole dictionary (an unchanged
    // entry costs the account's row rate nothing), and a history push meanwhile is accepted.
    // The row rate here holds five whole dictionaries a minute.
    void twentyEditsOnAFullDictionaryAllSync() {
        LoopbackBackend backend;
        QProcessEnvironment env = orvel::server::test::cleanEnvironment();
        env.insert(QStringLiteral("ORVEL_SYNC_ROWS_PER_MINUTE"),
                   QString::number(5 * DictionaryLimit::entries));
        QVERIFY(backend.start(QStringLiteral("edits"), env));
        Instance a;
        QVERIFY(signInAndStart(a, backend, QStringLiteral("edits@example.org")));
        QVERIFY(addTerms(a.db(), DictionaryLimit::entries, QStringLiteral("Word")));
        QCOMPARE(syncLexicon(a), kDone);
        DictionaryOperations& ops = a.model().dictionary();
        const QString session = a.account->session().value_or(QString());
        for (int i = 0; i < 20; ++i) {
            ops.ignoreKeyword(QStringLiteral("Word%1").arg(i));
            QVERIFY(ops.addManualKeyword(QStringLiteral("Edit%1").arg(i), QStringLiteral("word")));
            QCOMPARE(syncLexicon(a), kDone);
            if (i == 10) {
                HistorySyncRecord row;
                row.cloudId = QStringLiteral("3f2b8c1e-9a4d-4e6f-8b2a-1c3d5e7f9a0b");
                row.createdAt = 1718000000.125;
                row.updatedAt = 1718000000.125;
                row.engine = QStringLiteral("grok");
                row.text = QStringLiteral("你好");
                row.outputMode = QStringLiteral("raw");
                const auto pushed =
                    QCoro::waitFor(HistorySyncClient::push(session, {row}, backend.base()));
                QVERIFY2(pushed, qPrintable(pushed ? QString() : describe(pushed.error())));
            }
        }
        const auto rows = rowsOf(backend.db(),
                                 "SELECT COUNT(*) FROM lexicon_terms WHERE term LIKE 'Edit%' AND "
                                 "deleted = 0;");
        QCOMPARE(rows.value(0).value(0), QStringLiteral("20"));
        QCOMPARE(accountEntries(backend), DictionaryLimit::entries);
    }

    // A dictionary over the limit from before, or over the bytes of one push, sends what
    // fits, says what stayed, and does so again on the next run.
    void aDictionaryLargerThanOnePushSendsWhatFits_data() {
        QTest::addColumn<int>("terms");
        QTest::addColumn<int>("pad");
        QTest::addColumn<QString>("why");
        QTest::newRow("over the count")
            << DictionaryLimit::entries + 5 << 0 << DictionaryLimit::sentence();
        // Some 140 bytes a term, about 4.3 MB in all: within the count, over the bytes.
        QTest::newRow("over the bytes") << 16000 << 44 << QStringLiteral("一次最多交给账号 4 MB");
    }
    void aDictionaryLargerThanOnePushSendsWhatFits() {
        QFETCH(int, terms);
        QFETCH(int, pad);
        QFETCH(QString, why);
        LoopbackBackend backend;
        QVERIFY(backend.start(QStringLiteral("default")));
        Instance a;
        QVERIFY(signInAndStart(a, backend, QStringLiteral("large@example.org")));
        QVERIFY(addTerms(a.db(), terms, QStringLiteral("词"), pad));
        for (int run = 0; run < 2; ++run) {
            const QString line = syncLexicon(a);
            QVERIFY2(line.startsWith(kDone) && line.endsWith(why + QStringLiteral("。")),
                     qPrintable(line));
            const int sent = accountEntries(backend);
            QVERIFY2(sent > 0 && sent <= DictionaryLimit::entries,
                     qPrintable(QString::number(sent)));
            QCOMPARE(line,
                     kDone + QStringLiteral("另有 %1 个词和别名只在这台电脑：").arg(terms - sent) +
                         why + QStringLiteral("。"));
        }
    }
};

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    TestLexiconSyncLimits test;
    return QTest::qExec(&test, argc, argv);
}

#include "TestLexiconSyncLimits.moc"
