// The dictionary's edits, documents folder and word-list import over real stores in a temporary
// folder, on virtual time with the scan on a real worker thread; and the inbox on a real model.

#include <QSignalSpy>
#include <QTest>

#include <QDir>
#include <QFile>
#include <QThread>

#include <sys/stat.h>
#include <sys/time.h>

#include "ModelRig.h"
#include "app/DictionaryOperations.h"
#include "learn/AliasStore.h"
#include "learn/LexiconStore.h"
#include "platform/fake/FakeFilePicker.h"
#include "platform/fake/FakeNameTagger.h"
#include "platform/fake/FakeSettingsBackend.h"
#include "platform/fake/FakeShellPorts.h"
#include "store/CorpusStore.h"

using namespace orvel;
using namespace orvel::test;
using Import = DictionaryOperations::ImportResult;

namespace {

// Notes the thread it ran on; optionally removes a folder the first time it runs.
class WatchingTagger : public NameTagger {
  public:
    QList<Token> tag(const QString& text) const override {
        watch();
        return fake.tag(text);
    }
    QList<QStringView> names(const QString& text) const override {
        watch();
        return fake.names(text);
    }
    void watch() const {
        const bool first = !ran.exchange(true);
        offMain = QThread::currentThread() != QCoreApplication::instance()->thread();
        if (first && !removeOnFirstCall.isEmpty()) QDir(removeOnFirstCall).removeRecursively();
    }
    FakeNameTagger fake;
    QString removeOnFirstCall;
    mutable std::atomic<bool> ran = false;
    mutable std::atomic<bool> offMain = false;
};

struct Fixture {
    QTemporaryDir dir;
    CallLog log;
    LoggingScheduler scheduler{log};
    FakeSettingsBackend settings;
    LexiconStore lexicon{dir.path(), settings, [this] { return scheduler.now(); }};
    AliasStore aliases{dir.path(), [this] { return scheduler.now(); }};
    CorpusStore corpus{dir.path(), [this] { return scheduler.now(); }};
    WatchingTagger tagger;
    FakeFilePicker picker;
    FakeAppShell shell;
    QStringList statuses;
    int syncs = 0;
    int aliasLists = 0;
    int folderNames = 0;
    DictionaryOperations ops{
        {scheduler, settings, lexicon, aliases, corpus, &tagger, &picker, dir.path(), &shell},
        {.setStatus = [this](QString s) { statuses << s; },
         .setLastError = [](std::optional<QString>) {},
         .setAliasList = [this](QList<TermAlias>) { ++aliasLists; },
         .refreshLexicon = [] {},
         .refreshFolderName = [this] { ++folderNames; },
         .scheduleLexiconSync = [this] { ++syncs; },
         .keywords = [this] { return lexicon.preview(10000, false); },
         .keywordCount = [this] { return lexicon.count(); }}};

    QString status() const { return statuses.value(statuses.size() - 1); }
    std::optional<Keyword> keyword(const QString& term) const {
        for (const Keyword& k : lexicon.preview(10000, false))
            if (k.term == term) return k;
        return std::nullopt;
    }
    std::optional<LexiconTermRecord> record(const QString& term) const {
        for (const LexiconTermRecord& r : lexicon.syncExport())
            if (r.term == term) return r;
        return std::nullopt;
    }
    // Runs a task to its end, off-main work included; false when it did not end in time.
    template <typename T>
    bool finish(QCoro::Task<T> task, std::function<void(T)> take = {}) {
        bool done = false;
        auto after = task.then([&done, take](T value) {
            if (take) take(std::move(value));
            done = true;
        });
        return waitFor([&] { return done; });
    }
    bool finish(QCoro::Task<void> task) {
        bool done = false;
        auto after = task.then([&done] { done = true; });
        return waitFor([&] { return done; });
    }
    bool waitFor(const std::function<bool()>& cond) {
        QDeadlineTimer bound(30000);
        while (!cond() && !bound.hasExpired()) {
            scheduler.runUntilIdle();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        return cond();
    }
    QString folder(const QString& name) const { return dir.filePath(name); }
    static bool write(const QString& path, const QByteArray& data) {
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
    }
};

}  // namespace

class TestDictionaryOperations : public QObject {
    Q_OBJECT

  private slots:
    void addManualKeyword_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("term");
        QTest::addColumn<QString>("storedKind");
        QTest::addColumn<bool>("isProtected");
        QTest::addColumn<QString>("status");
        QTest::newRow("address after the prefix")
            << "邮箱：a.b@example.org"
            << "word"
            << "a.b@example.org"
            << "email" << true << "已加入邮箱白名单：a.b@example.org";
        QTest::newRow("whitelist declaration")
            << "邮箱白名单 c@example.org"
            << "word"
            << "c@example.org"
            << "email" << true << "已加入邮箱白名单：c@example.org";
        QTest::newRow("prefix alone is a word") << "邮箱："
                                                << "word"
                                                << "邮箱："
                                                << "word" << false << "已加入中文词典";
        QTest::newRow("chosen as address") << "  d@example.org "
                                           << "email"
                                           << "d@example.org"
                                           << "email" << true << "已加入邮箱白名单：d@example.org";
        QTest::newRow("Latin word") << "Orvel"
                                    << "word"
                                    << "Orvel"
                                    << "word" << false << "已加入英文词典";
        QTest::newRow("one Han character") << "Orvel版"
                                           << "word"
                                           << "Orvel版"
                                           << "word" << false << "已加入中文词典";
    }
    void addManualKeyword() {
        QFETCH(QString, typed);
        QFETCH(QString, kind);
        QFETCH(QString, term);
        QFETCH(QString, storedKind);
        QFETCH(bool, isProtected);
        QFETCH(QString, status);
        Fixture f;
        f.ops.addManualKeyword(typed, kind);
        const std::optional<Keyword> k = f.keyword(term);
        QVERIFY(k);
        QCOMPARE(k->kind, storedKind);
        QCOMPARE(k->isProtected, isProtected);
        QVERIFY(k->approved);
        QCOMPARE(k->source, QStringLiteral("manual"));
        QCOMPARE(f.status(), status);
        QCOMPARE(f.syncs, 1);
    }

    // Every way a term is typed in holds it to the limit, counted in characters as the user
    // sees them: one over is refused with the message and nothing is stored; the limit itself
    // is taken.
    void termLengthIsBounded_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("length");
        QTest::addColumn<bool>("taken");
        const int max = DictionaryOperations::maxTermCharacters;
        for (const char* path : {"word", "address", "rename", "heard", "meant"}) {
            QTest::addRow("%s at the limit", path) << path << max << true;
            QTest::addRow("%s one over", path) << path << max + 1 << false;
        }
        QTest::addRow("3000 characters") << "word" << 3000 << false;
    }
    void termLengthIsBounded() {
        QFETCH(QString, path);
        QFETCH(int, length);
        QFETCH(bool, taken);
        Fixture f;
        f.lexicon.addManual(QStringLiteral("Orvell"), QStringLiteral("word"));
        // A family emoji is one character of several code points: the count is not UTF-16's.
        const QString family = QStringLiteral("👨‍👩‍👧");
        QString term;
        for (int i = 0; i < length; ++i) term += i % 2 ? family : QStringLiteral("词");
        const QString address = QString(length - 12, u'a') + QStringLiteral("@example.org");
        bool result = false;
        QString stored = term;
        if (path == QLatin1String("word")) {
            result = f.ops.addManualKeyword(QStringLiteral(" ") + term, QStringLiteral("word"));
        } else if (path == QLatin1String("address")) {
            stored = address;
            result = f.ops.addManualKeyword(QStringLiteral("邮箱白名单 ") + address,
                                            QStringLiteral("word"));
        } else if (path == QLatin1String("rename")) {
            result = f.ops.editKeyword(QStringLiteral("Orvell"), term, QStringLiteral("word"));
        } else if (path == QLatin1String("heard")) {
            result = f.ops.addManualAlias(term, QStringLiteral("Orvel"));
        } else {
            result = f.ops.addManualAlias(QStringLiteral("奥维尔"), term);
        }
        QCOMPARE(result, taken);
        const bool alias = path == QLatin1String("heard") || path == QLatin1String("meant");
        if (alias) {
            QCOMPARE(f.aliases.all().size(), taken ? 1 : 0);
        } else {
            QCOMPARE(f.keyword(stored).has_value(), taken);
            QCOMPARE(f.keyword(QStringLiteral("Orvell")).has_value(),
                     path != QLatin1String("rename") || !taken);
        }
        if (!taken) QCOMPARE(f.status(), QStringLiteral("词太长了，最多 50 个字。"));
    }

    // Import lines with a word or an alias side over the limit are skipped and counted apart;
    // the lines around them are taken.
    void importSkipsOverLongTerms() {
        Fixture f;
        const QString path = f.folder("list.txt");
        const QByteArray longWord(DictionaryOperations::maxTermCharacters + 1, 'x');
        QVERIFY(Fixture::write(path, "Orvel\n" + longWord + "\n" + longWord + ",Orvel\n奥维尔," +
                                         longWord + "\nQuillon\n"));
        std::optional<Import> result;
        QVERIFY(f.finish<std::optional<Import>>(f.ops.importWordList(path, false),
                                                [&](std::optional<Import> r) { result = r; }));
        QVERIFY(result);
        QCOMPARE(result->counts, (WordList::Counts{.words = 2, .aliases = 0, .skipped = 3}));
        QCOMPARE(result->tooLong, 3);
        QVERIFY(f.keyword("Orvel") && f.keyword("Quillon"));
        QVERIFY(!f.keyword(QString::fromLatin1(longWord)));
        QVERIFY(f.aliases.all().isEmpty());
    }

    // Kind and protection each store, report and schedule a sync; an address is protected.
    void kindAndProtection() {
        Fixture f;
        f.lexicon.upsert(QStringLiteral("orvel.team"), 3, QStringLiteral("docs"), false);
        f.ops.setKeywordKind(QStringLiteral("email"), QStringLiteral("orvel.team"));
        QCOMPARE(f.status(), QStringLiteral("已标成邮箱：orvel.team"));
        std::optional<Keyword> k = f.keyword(QStringLiteral("orvel.team"));
        QVERIFY(k && k->kind == QLatin1String("email") && k->isProtected && k->approved);
        f.ops.setKeywordKind(QStringLiteral("word"), QStringLiteral("orvel.team"));
        QCOMPARE(f.status(), QStringLiteral("已移出邮箱：orvel.team"));
        k = f.keyword(QStringLiteral("orvel.team"));
        QVERIFY(k && k->kind == QLatin1String("word") && k->isProtected);
        f.ops.setKeywordProtected(false, QStringLiteral("orvel.team"));
        QCOMPARE(f.status(), QStringLiteral("已取消铁律：orvel.team"));
        QVERIFY(!f.keyword(QStringLiteral("orvel.team"))->isProtected);
        f.ops.setKeywordProtected(true, QStringLiteral("orvel.team"));
        QCOMPARE(f.status(), QStringLiteral("已设为铁律词：orvel.team"));
        QCOMPARE(f.syncs, 4);
    }

    // A refused alias still reloads the list and schedules a sync; a taken one reports the
    // pair as typed.
    void aliases() {
        Fixture f;
        QVERIFY(!f.ops.addManualAlias(QStringLiteral("Orvel"), QStringLiteral(" orvel ")));
        QCOMPARE(f.status(), QStringLiteral("别名没加成，检查是不是空的或两边一样"));
        QCOMPARE(f.aliasLists, 1);
        QCOMPARE(f.syncs, 1);
        QVERIFY(f.ops.addManualAlias(QStringLiteral(" 奥维尔"), QStringLiteral("Orvel")));
        QCOMPARE(f.status(), QStringLiteral("已加别名： 奥维尔 → Orvel"));
        QCOMPARE(f.syncs, 2);

        f.aliases.suggest(QStringLiteral("欧薇"), QStringLiteral("Orvel"), {}, {});
        const TermAlias pending = f.aliases.all().value(0);
        QVERIFY(!pending.approved);
        f.ops.approveAlias(pending);
        QCOMPARE(f.status(), QStringLiteral("已启用：欧薇 → Orvel"));
        QVERIFY(f.aliases.storedAlias(QStringLiteral("欧薇"))->approved);

        const QString before = f.status();
        f.ops.deleteAlias(QStringLiteral("欧薇"));
        QCOMPARE(f.status(), before);
        QCOMPARE(f.aliases.all().size(), 1);
        QCOMPARE(f.syncs, 4);
        // The deletion travels as a tombstone.
        bool tombstone = false;
        for (const LexiconAliasRecord& r : f.aliases.syncExport())
            tombstone |= r.wrong == QStringLiteral("欧薇") && r.deleted;
        QVERIFY(tombstone);
    }

    // A rename leaves the old name as a deletion for the sync; an ignored term too.
    void tombstones() {
        Fixture f;
        f.ops.addManualKeyword(QStringLiteral("Orvell"), QStringLiteral("word"));
        f.scheduler.advance(Duration(1000));
        f.ops.editKeyword(QStringLiteral("Orvell"), QStringLiteral("  Orvel "),
                          QStringLiteral("word"));
        QCOMPARE(f.statuses.mid(f.statuses.size() - 2),
                 (QStringList{QStringLiteral("已修改词典"), QStringLiteral("已移出邮箱：Orvel")}));
        QVERIFY(!f.keyword(QStringLiteral("Orvell")));
        QVERIFY(f.record(QStringLiteral("Orvell")) && f.record(QStringLiteral("Orvell"))->deleted);
        const std::optional<Keyword> renamed = f.keyword(QStringLiteral("Orvel"));
        QVERIFY(renamed && renamed->approved && renamed->source == QLatin1String("manual"));

        f.lexicon.upsert(QStringLiteral("Quillon"), 5, QStringLiteral("speech"), false);
        f.ops.approveKeyword(QStringLiteral("Quillon"));
        QCOMPARE(f.status(), QStringLiteral("已批准 Quillon"));
        const QString before = f.status();
        f.ops.ignoreKeyword(QStringLiteral("Quillon"));
        QCOMPARE(f.status(), before);
        QVERIFY(!f.keyword(QStringLiteral("Quillon")));
        QVERIFY(f.record(QStringLiteral("Quillon")) &&
                f.record(QStringLiteral("Quillon"))->deleted);
    }

    void confirmedTerms() {
        Fixture f;
        f.ops.addManualKeyword(QStringLiteral("Zeta"), QStringLiteral("word"));
        f.ops.setKeywordProtected(true, QStringLiteral("Zeta"));  // approved and protected
        f.lexicon.upsert(QStringLiteral("Alpha"), 3, QStringLiteral("docs"), false);
        f.lexicon.setProtected(true, QStringLiteral("Alpha"));
        f.lexicon.upsert(QStringLiteral("Waiting"), 3, QStringLiteral("docs"), false);
        QCOMPARE(f.ops.protectedAndApprovedTerms(),
                 (QStringList{QStringLiteral("Alpha"), QStringLiteral("Zeta")}));
        QCOMPARE(f.ops.knownTermSet(),
                 (QSet<QString>{QStringLiteral("alpha"), QStringLiteral("zeta")}));
    }

    // The folder's terms and the recent dictations become waiting 'docs' terms, found off the
    // main thread; the count shown is of approved terms.
    void reindex() {
        Fixture f;
        QVERIFY(Fixture::write(f.folder("docs/a.md"), "zorblat zorblat\n"));
        f.settings.setValue(QStringLiteral("documentsFolder"), f.folder("docs"));
        QVERIFY(f.corpus.insertDictation({{QStringLiteral("quillon quillon"), "grok"}, true}));
        QSignalSpy busy(&f.ops, &DictionaryOperations::isIndexingChanged);
        QVERIFY(f.finish(f.ops.reindex()));
        QCOMPARE(busy.count(), 2);
        QVERIFY(!f.ops.isIndexing());
        QVERIFY(f.tagger.offMain);
        for (const QString& term : {QStringLiteral("zorblat"), QStringLiteral("quillon")}) {
            const std::optional<Keyword> k = f.keyword(term);
            QVERIFY2(k && k->source == QLatin1String("docs") && !k->approved, qPrintable(term));
        }
        QCOMPARE(f.status(), QStringLiteral("没有抽出词，换一个文档目录试试"));
        f.ops.approveKeyword(QStringLiteral("zorblat"));
        QVERIFY(f.finish(f.ops.reindex()));
        QCOMPARE(f.status(), QStringLiteral("已抽出 1 个词"));
    }

    // While a scan runs, another is refused and says so; only one scan ever ran.
    void secondScanRefused() {
        Fixture f;
        f.scheduler.holdOffMain = true;
        QCoro::Task<void> first = f.ops.reindex();
        QVERIFY(f.ops.isIndexing());
        QCOMPARE(f.status(), QStringLiteral("正在抽词"));
        f.ops.addManualKeyword(QStringLiteral("Orvel"), QStringLiteral("word"));
        QVERIFY(f.finish(f.ops.reindex()));
        QCOMPARE(f.status(), QStringLiteral("正在抽词"));
        QCOMPARE(f.scheduler.heldOffMain.size(), size_t(1));
        f.scheduler.releaseOffMain();
        QVERIFY(f.finish(std::move(first)));
        QVERIFY(!f.ops.isIndexing());
        QCOMPARE(f.status(), QStringLiteral("已抽出 1 个词"));
    }

    // The folder is removed while it is scanned: the scan ends, the busy state with it.
    void busyEndsWhenTheFolderVanishes() {
        Fixture f;
        for (int i = 0; i < 20; ++i)
            QVERIFY(Fixture::write(f.folder(QStringLiteral("docs/sub%1/n.md").arg(i)),
                                   "zorblat zorblat"));
        f.settings.setValue(QStringLiteral("documentsFolder"), f.folder("docs"));
        f.tagger.removeOnFirstCall = f.folder("docs");
        QVERIFY(f.finish(f.ops.reindex()));
        QVERIFY(!QDir(f.folder("docs")).exists());
        QVERIFY(!f.ops.isIndexing());
        QCOMPARE(f.status(), QStringLiteral("没有抽出词，换一个文档目录试试"));
    }

    void clearKeepsApprovedTerms() {
        Fixture f;
        QVERIFY(Fixture::write(f.folder("docs/a.md"), "zorblat zorblat quillon quillon"));
        f.settings.setValue(QStringLiteral("documentsFolder"), f.folder("docs"));
        QVERIFY(f.finish(f.ops.reindex()));
        f.ops.approveKeyword(QStringLiteral("zorblat"));
        const int names = f.folderNames;
        const int syncs = f.syncs;
        f.ops.clearDocumentsFolder();
        QVERIFY(!f.settings.contains(QStringLiteral("documentsFolder")));
        QVERIFY(f.keyword(QStringLiteral("zorblat")));
        QVERIFY(!f.keyword(QStringLiteral("quillon")));
        QCOMPARE(f.status(), QStringLiteral("已清掉学习目录"));
        QCOMPARE(f.folderNames, names + 1);
        QCOMPARE(f.syncs, syncs);
    }

    // The application comes forward before the chooser opens. Cancelled: nothing; chosen: kept
    // and scanned at once.
    void pickFolder() {
        Fixture f;
        QList<qsizetype> requestsAtActivation;
        f.shell.log.onCall = [&](const QString&) {
            requestsAtActivation << f.picker.requests.size();
        };
        f.ops.pickDocumentsFolder();
        QCOMPARE(f.shell.log.calls, QStringList{QStringLiteral("shell.activate")});
        QCOMPARE(requestsAtActivation, QList<qsizetype>{0});
        QCOMPARE(f.picker.requests.size(), 1);
        QCOMPARE(f.picker.requests[0].kind, FilePicker::Request::Kind::folder);
        QCOMPARE(f.picker.requests[0].acceptLabel, QStringLiteral("用作学习目录"));
        QVERIFY(!f.settings.contains(QStringLiteral("documentsFolder")));
        QVERIFY(f.statuses.isEmpty());

        QVERIFY(Fixture::write(f.folder("docs/a.md"), "zorblat zorblat"));
        f.picker.answer = f.folder("docs");
        f.ops.pickDocumentsFolder();
        QCOMPARE(f.settings.value(QStringLiteral("documentsFolder")).toString(), f.folder("docs"));
        QCOMPARE(f.folderNames, 1);
        QVERIFY(f.waitFor([&] { return !f.ops.isIndexing() && f.keyword("zorblat"); }));
    }

    // Words and aliases line by line, refused aliases and empty lines counted as skipped;
    // protected words when asked.
    void importWordList() {
        Fixture f;
        const QString path = f.folder("list.txt");
        QVERIFY(Fixture::write(
            path, "# terms\nOrvel\r\n奥维尔,Orvel\nSame\tsame\n,,\n邮箱白名单 e@example.org\n"));
        std::optional<Import> result;
        QVERIFY(f.finish<std::optional<Import>>(f.ops.importWordList(path, true),
                                                [&](std::optional<Import> r) { result = r; }));
        QVERIFY(result);
        QCOMPARE(result->counts, (WordList::Counts{.words = 2, .aliases = 1, .skipped = 2}));
        QCOMPARE(result->tooLong, 0);
        QVERIFY(f.keyword("Orvel")->isProtected);
        QCOMPARE(f.keyword("e@example.org")->kind, QStringLiteral("email"));
        QVERIFY(f.aliases.storedAlias(QStringLiteral("奥维尔"))->approved);
        QCOMPARE(f.status(), QStringLiteral("已加入邮箱白名单：e@example.org"));
    }

    // Only a regular file within the size limit is read; a pipe is never opened (a plain read
    // would wait for a writer for ever).
    void importReadsOnlyRegularFiles_data() {
        QTest::addColumn<QString>("what");
        QTest::newRow("pipe") << "pipe";
        QTest::newRow("too large") << "large";
        QTest::newRow("link") << "link";
        QTest::newRow("folder") << "folder";
    }
    void importReadsOnlyRegularFiles() {
        QFETCH(QString, what);
        Fixture f;
        const QString path = f.folder("list.txt");
        if (what == QLatin1String("pipe")) {
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else if (what == QLatin1String("large")) {
            QByteArray data("Orvel\n");
            data.append(QByteArray(DictionaryOperations::maxWordListBytes, ' '));
            QVERIFY(Fixture::write(path, data));
        } else if (what == QLatin1String("link")) {
            QVERIFY(Fixture::write(f.folder("real.txt"), "Orvel\n"));
            QVERIFY(QFile::link(f.folder("real.txt"), path));
        } else {
            QVERIFY(QDir().mkpath(path));
        }
        bool answered = false;
        std::optional<Import> result;
        QVERIFY(f.finish<std::optional<Import>>(f.ops.importWordList(path, false),
                                                [&](std::optional<Import> r) {
                                                    answered = true;
                                                    result = r;
                                                }));
        QVERIFY(answered);
        QVERIFY(!result);
        QVERIFY(!f.keyword("Orvel"));
    }

    // A file dropped into the inbox of a real model: pending aliases, a receipt, the file moved,
    // one status line; a heard form that is the user's own word is refused.
    void inboxEndToEnd() {
        ModelRig rig;
        AppModel& model = rig.start();
        model.dictionary().addManualKeyword(QStringLiteral("Orvel"), QStringLiteral("word"));
        const QString inbox = model.dictionary().inboxFolder();
        const QString file = QDir(inbox).filePath(QStringLiteral("suggest.tsv"));
        QVERIFY(Fixture::write(file, "奥维尔\tOrvel\norvel\tOrbital\n"));
        struct timeval old[2] = {{time(nullptr) - 60, 0}, {time(nullptr) - 60, 0}};
        QCOMPARE(::utimes(QFile::encodeName(file).constData(), old), 0);
        model.drainInbox();
        QVERIFY(rig.settle([&] { return !QFile::exists(file); }));
        QCOMPARE(model.status(), QStringLiteral("收件箱：待批准 1，拒绝 1"));
        QCOMPARE(model.aliasList().size(), 1);
        QCOMPARE(model.aliasList()[0].wrong, QStringLiteral("奥维尔"));
        QVERIFY(!model.aliasList()[0].approved);
        QCOMPARE(model.pendingAliasCount(), 1);
        QCOMPARE(QDir(inbox + QStringLiteral("/done")).entryList(QDir::Files).size(), 1);
        const QStringList receipts =
            QDir(inbox + QStringLiteral("/receipts")).entryList(QDir::Files);
        QCOMPARE(receipts.size(), 1);
        QFile receipt(QDir(inbox + QStringLiteral("/receipts")).filePath(receipts[0]));
        QVERIFY(receipt.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(receipt.readAll());
        QVERIFY2(text.contains(QStringLiteral("待批准")) &&
                     text.contains(QStringLiteral("左边是自家词")),
                 qPrintable(text));
    }
};

QTEST_MAIN(TestDictionaryOperations)
#include "TestDictionaryOperations.moc"
