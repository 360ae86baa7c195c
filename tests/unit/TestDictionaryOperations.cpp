// The dictionary's edits, documents folder and word-list import over real stores in a temporary
// folder, on virtual time with the scan on a real worker thread; and the inbox on a real model.

#include <QSignalSpy>
#include <QTest>

#include <QDir>
#include <QFile>
#include <QThread>

#include <algorithm>
#include <thread>

#include <sys/stat.h>
#include <sys/time.h>

#include "ModelRig.h"
#include "app/dictionary/DictionaryOperations.h"
#include "learn/AliasStore.h"
#include "learn/DictionaryLimit.h"
#include "learn/DocumentIndexer.h"
#include "learn/LexiconStore.h"
#include "platform/fake/FakeFilePicker.h"
#include "platform/fake/FakeNameTagger.h"
#include "platform/fake/FakeSettingsBackend.h"
#include "platform/fake/FakeShellPorts.h"
#include "platform/fake/VirtualScheduler.h"
#include "platform/linux/QtScheduler.h"
#include "store/CorpusStore.h"
#include "store/SqliteDatabase.h"

using namespace orvel;
using namespace orvel::test;
using Import = DictionaryOperations::ImportResult;
using Outcome = DictionaryOperations::ImportOutcome;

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
    QList<LexiconSnapshot> applied;
    DictionaryOperations ops{
        {scheduler, settings, lexicon, aliases, corpus, &tagger, &picker, dir.path(), &shell},
        {.setStatus = [this](QString s) { statuses << s; },
         .setLastError = [](std::optional<QString>) {},
         .setAliasList = [this](QList<TermAlias>) { ++aliasLists; },
         .scheduleLexiconSync = [this] { ++syncs; }}};

    Fixture() {
        QObject::connect(&ops, &DictionaryOperations::lexiconApplied,
                         [this](const LexiconSnapshot& s) { applied << s; });
        QObject::connect(&ops, &DictionaryOperations::documentsFolderChanged,
                         [this] { ++folderNames; });
    }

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
    Outcome import(const QString& path, bool asIronclad) {
        Outcome outcome;
        outcome.message = QStringLiteral("unfinished");
        if (!finish<Outcome>(ops.importWordList(path, asIronclad),
                             [&](Outcome o) { outcome = std::move(o); })) {
            outcome.message = QStringLiteral("timed out");
        }
        return outcome;
    }
};

// A word list of `lines` distinct words and aliases, one in four an alias.
QByteArray bigWordList(int lines) {
    QByteArray data;
    for (int i = 0; i < lines; ++i) {
        data += i % 4 == 3 ? "heard" + QByteArray::number(i) + "\tmeant" + QByteArray::number(i)
                           : "word" + QByteArray::number(i);
        data += '\n';
    }
    return data;
}

// `count` manual terms "filler N" written straight into the table, as a dictionary that has
// reached its size holds them.
bool fill(SqliteDatabase& db, int count) {
    return count == 0 ||
           db.exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n "
                                  "WHERE i + 1 < %1) INSERT INTO keywords (term, score, source, "
                                  "updated_at) SELECT 'filler ' || i, 100, 'manual', 1 FROM n;")
                       .arg(count)
                       .toUtf8()
                       .constData());
}

QByteArray wordsFile(int count, const char* prefix) {
    QByteArray data;
    for (int i = 0; i < count; ++i) data += prefix + QByteArray::number(i) + '\n';
    return data;
}

// Holds the work sent off the main thread until released, so that a test can let a read happen
// exactly between two edits; counts the work that has run.
class HeldScheduler : public VirtualScheduler {
  public:
    void runOffMain(std::function<void()> work) override {
        std::function<void()> counted = [this, work = std::move(work)] {
            work();
            ++finished;
        };
        if (holding) {
            held.push_back(std::move(counted));
        } else {
            VirtualScheduler::runOffMain(std::move(counted));
        }
    }
    void release() {
        holding = false;
        for (std::function<void()>& work : held) VirtualScheduler::runOffMain(std::move(work));
        held.clear();
    }
    bool holding = true;
    std::vector<std::function<void()>> held;
    std::atomic<int> finished = 0;
};

// The dictionary on the real event loop, as the application runs it: timers on the main thread
// and the import on a worker of a real thread pool.
struct LiveFixture {
    QTemporaryDir dir;
    QtScheduler scheduler;
    FakeSettingsBackend settings;
    LexiconStore lexicon{dir.path(), settings};
    AliasStore aliases{dir.path()};
    CorpusStore corpus{dir.path()};
    QStringList statuses;
    QList<LexiconSnapshot> applied;
    int syncs = 0;
    DictionaryOperations ops{
        {scheduler, settings, lexicon, aliases, corpus, nullptr, nullptr, dir.path(), nullptr},
        {.setStatus = [this](QString s) { statuses << s; },
         .setLastError = [](std::optional<QString>) {},
         .setAliasList = [](QList<TermAlias>) {},
         .scheduleLexiconSync = [this] { ++syncs; }}};

    LiveFixture() {
        QObject::connect(&ops, &DictionaryOperations::lexiconApplied,
                         [this](const LexiconSnapshot& s) { applied << s; });
    }

    // Rows of a table, read on a connection of their own.
    int rows(const char* table) const {
        const auto db = SqliteDatabase::open(dir.filePath("corpus.sqlite"));
        SqliteStatement s = db->prepare(
            (QByteArray("SELECT COUNT(*) FROM ") + table + " WHERE deleted = 0;").constData());
        return s.step() == SqliteStatement::Step::row ? int(s.int64(0)) : -1;
    }
    static bool waitFor(const std::function<bool()>& cond) { return QTest::qWaitFor(cond, 120000); }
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
        const Outcome outcome = f.import(path, false);
        QCOMPARE(outcome.kind, Outcome::Kind::imported);
        QCOMPARE(outcome.result.counts, (WordList::Counts{.words = 2, .aliases = 0, .skipped = 3}));
        QCOMPARE(outcome.result.tooLong, 3);
        QCOMPARE(outcome.message,
                 QStringLiteral("导入完成:2 个词、0 组别名、跳过 3 行；其中 3 行词太长了，最多 50 "
                                "个字。"));
        QVERIFY(f.keyword("Orvel") && f.keyword("Quillon"));
        QVERIFY(!f.keyword(QString::fromLatin1(longWord)));
        QVERIFY(f.aliases.all().isEmpty());
    }

    // The dictionary counts the live entries the sync carries, one per key: approved, manual
    // and learned terms and approved aliases; not the waiting ones, nor the deletions, which
    // travel but take no room.
    void theLimitCountsWhatTheSyncCarries() {
        Fixture f;
        f.lexicon.addManual(QStringLiteral("Orvel"), QStringLiteral("word"));
        f.lexicon.addManual(QStringLiteral("team@example.org"), QStringLiteral("email"));
        f.lexicon.upsert(QStringLiteral("Learned"), 120, QStringLiteral("correction"), true);
        f.lexicon.upsert(QStringLiteral("Approved"), 5, QStringLiteral("docs"), false);
        f.lexicon.approve(QStringLiteral("Approved"));
        f.lexicon.upsert(QStringLiteral("Waiting"), 5, QStringLiteral("docs"), false);
        f.lexicon.upsert(QStringLiteral("Dropped"), 5, QStringLiteral("speech"), false);
        f.lexicon.deleteTerm(QStringLiteral("Dropped"));
        f.aliases.addManual(QStringLiteral("奥维"), QStringLiteral("Orvel"));
        f.aliases.addManual(QStringLiteral("old"), QStringLiteral("Orvel"));
        f.aliases.deleteAlias(QStringLiteral("old"));
        f.aliases.suggest(QStringLiteral("欧薇尔"), QStringLiteral("Orvel"), QStringLiteral("n"),
                          QString());
        // Orvel is a term and the heard form of an alias: two keys, as the account has them.
        f.aliases.addManual(QStringLiteral("Orvel"), QStringLiteral("Orvell"));
        SqliteDatabase& db = *f.lexicon.database();
        int live = 0;
        int deleted = 0;
        for (const LexiconTermRecord& t : f.lexicon.syncExport()) ++(t.deleted ? deleted : live);
        for (const LexiconAliasRecord& a : f.aliases.syncExport()) ++(a.deleted ? deleted : live);
        QCOMPARE(live, 6);
        QCOMPARE(deleted, 2);
        QCOMPARE(DictionaryLimit::readCount(db), live);
        QCOMPARE(DictionaryLimit::readKeys(db).count(), live);
        QVERIFY(!DictionaryLimit::termCounts(db, QStringLiteral("Dropped")));
        QVERIFY(!DictionaryLimit::aliasCounts(db, QStringLiteral("old")));
        QVERIFY(!DictionaryLimit::termCounts(db, QStringLiteral("Waiting")));
        QVERIFY(!DictionaryLimit::aliasCounts(db, QStringLiteral("欧薇尔")));
    }

    // An import takes what fits: a key the dictionary holds, or one met earlier in the file,
    // takes no room; a new one takes one while there is any. The rest is skipped, and the
    // report says why; the dictionary never holds more than the limit.
    void importTakesWhatFits_data() {
        QTest::addColumn<int>("filled");
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("report");
        QTest::addColumn<int>("after");
        const int limit = DictionaryLimit::entries;
        // The report says where the room ran out: the lines before the first that did not fit.
        const auto full = [](int taken) {
            return DictionaryLimit::sentence() +
                   QStringLiteral("（收下的是文件前 %1 行里的词，之后的新词放不下）").arg(taken);
        };
        QTest::newRow("the file alone is over")
            << 0 << wordsFile(limit + 3, "word ")
            << QStringLiteral("导入完成:20000 个词、0 组别名、跳过 3 行；") + full(limit) << limit;
        QTest::newRow("one place left")
            << limit - 1 << QByteArray("New one\nNew two\nNew one\n")
            << QStringLiteral("导入完成:2 个词、0 组别名、跳过 1 行；") + full(1) << limit;
        // A term's key is no alias's: "filler 7" heard as something else is a new alias.
        QTest::newRow("at the limit, what it holds goes in")
            << limit << QByteArray("filler 3\nNew one\nfiller 7,Fixed\n")
            << QStringLiteral("导入完成:1 个词、0 组别名、跳过 2 行；") + full(1) << limit;
        // Comments and blank lines are lines of the file too; "\r\n" ends one.
        QTest::newRow("other reasons too")
            << limit << QByteArray("# list\r\n\r\nsame,SAME\r\nNew one\r\n")
            << QStringLiteral("导入完成:0 个词、0 组别名、跳过 2 行；其中 1 行放不下：") + full(3)
            << limit;
        QTest::newRow("room enough") << limit - 2 << QByteArray("New one\nheard,New one\n")
                                     << QStringLiteral("导入完成:1 个词、1 组别名") << limit;
    }
    void importTakesWhatFits() {
        QFETCH(int, filled);
        QFETCH(QByteArray, file);
        QFETCH(QString, report);
        QFETCH(int, after);
        Fixture f;
        SqliteDatabase& db = *f.lexicon.database();
        QVERIFY(fill(db, filled));
        const QString path = f.folder("list.txt");
        QVERIFY(Fixture::write(path, file));
        const Outcome outcome = f.import(path, false);
        QCOMPARE(outcome.kind, Outcome::Kind::imported);
        QCOMPARE(outcome.message, report);
        QCOMPARE(DictionaryLimit::readCount(db), after);
        QVERIFY(!f.keyword("New two"));
        QVERIFY(!f.aliases.storedAlias(QStringLiteral("filler 7")));
    }

    // In a full dictionary every edit that would add to what it counts is refused with the
    // limit's sentence and changes nothing; one on an entry it counts already goes through.
    void manualAdditionsAtTheLimit_data() {
        QTest::addColumn<QString>("edit");
        QTest::addColumn<bool>("refused");
        QTest::newRow("a new word") << "add" << true;
        QTest::newRow("a word it holds") << "add again" << false;
        QTest::newRow("a new alias") << "alias" << true;
        QTest::newRow("an alias it holds, changed") << "alias again" << false;
        QTest::newRow("approving a waiting term") << "approve" << true;
        QTest::newRow("protecting a waiting term") << "protect" << true;
        QTest::newRow("making a waiting term an address") << "email" << true;
        // The old name's deletion gives its room to the new one.
        QTest::newRow("renaming to a new name") << "rename" << false;
        QTest::newRow("enabling a suggested alias") << "enable" << true;
    }
    // Deletions take no room: a rename costs one entry, ignoring a waiting term and deleting a
    // pending alias cost none, and deleting a word frees one; what is left is there for the
    // next new word, at the limit and one below it.
    void deletionsTakeNoRoom_data() {
        QTest::addColumn<QString>("edit");
        QTest::addColumn<int>("before");
        QTest::addColumn<int>("after");
        for (const int full : {DictionaryLimit::entries - 1, DictionaryLimit::entries}) {
            const QByteArray at = " at " + QByteArray::number(full);
            QTest::newRow("rename" + at) << "rename" << full << full;
            QTest::newRow("ignore a waiting term" + at) << "ignore" << full << full;
            QTest::newRow("delete a pending alias" + at) << "delete pending" << full << full;
            QTest::newRow("delete a word" + at) << "delete" << full << full - 1;
        }
    }
    void deletionsTakeNoRoom() {
        QFETCH(QString, edit);
        QFETCH(int, before);
        QFETCH(int, after);
        Fixture f;
        SqliteDatabase& db = *f.lexicon.database();
        QVERIFY(fill(db, before - 1));
        f.aliases.addManual(QStringLiteral("heard"), QStringLiteral("filler 1"));
        f.lexicon.upsert(QStringLiteral("Waiting"), 5, QStringLiteral("docs"), false);
        f.aliases.suggest(QStringLiteral("欧薇尔"), QStringLiteral("Orvel"), QStringLiteral("n"),
                          QString());
        QCOMPARE(DictionaryLimit::readCount(db), before);
        DictionaryOperations& ops = f.ops;
        if (edit == QLatin1String("rename")) {
            QVERIFY(ops.editKeyword(QStringLiteral("filler 1"), QStringLiteral("Renamed"),
                                    QStringLiteral("word")));
            QVERIFY(f.keyword("Renamed"));
        } else if (edit == QLatin1String("ignore")) {
            ops.ignoreKeyword(QStringLiteral("Waiting"));
        } else if (edit == QLatin1String("delete pending")) {
            ops.deleteAlias(QStringLiteral("欧薇尔"));
        } else if (edit == QLatin1String("delete")) {
            ops.ignoreKeyword(QStringLiteral("filler 2"));
        }
        QVERIFY(f.status() != DictionaryLimit::refusal());
        QCOMPARE(DictionaryLimit::readCount(db), after);
        // The room left takes a new word exactly when there is any.
        const bool room = after < DictionaryLimit::entries;
        QCOMPARE(ops.addManualKeyword(QStringLiteral("Brandnew"), QStringLiteral("word")), room);
        QCOMPARE(DictionaryLimit::readCount(db), room ? after + 1 : after);
        QVERIFY(DictionaryLimit::readCount(db) <= DictionaryLimit::entries);
    }

    void manualAdditionsAtTheLimit() {
        QFETCH(QString, edit);
        QFETCH(bool, refused);
        Fixture f;
        SqliteDatabase& db = *f.lexicon.database();
        QVERIFY(fill(db, DictionaryLimit::entries - 1));
        f.aliases.addManual(QStringLiteral("heard"), QStringLiteral("filler 1"));
        f.lexicon.upsert(QStringLiteral("Waiting"), 5, QStringLiteral("docs"), false);
        f.aliases.suggest(QStringLiteral("欧薇尔"), QStringLiteral("Orvel"), QStringLiteral("n"),
                          QString());
        QCOMPARE(DictionaryLimit::readCount(db), DictionaryLimit::entries);
        DictionaryOperations& ops = f.ops;
        const QString waiting = QStringLiteral("Waiting");
        if (edit == QLatin1String("add")) {
            QCOMPARE(ops.addManualKeyword(QStringLiteral("Brandnew"), QStringLiteral("word")),
                     !refused);
        } else if (edit == QLatin1String("add again")) {
            QCOMPARE(ops.addManualKeyword(QStringLiteral("filler 1"), QStringLiteral("email")),
                     !refused);
        } else if (edit == QLatin1String("alias")) {
            QCOMPARE(ops.addManualAlias(QStringLiteral("Brandnew"), QStringLiteral("Orvel")),
                     !refused);
        } else if (edit == QLatin1String("alias again")) {
            QCOMPARE(ops.addManualAlias(QStringLiteral("heard"), QStringLiteral("filler 2")),
                     !refused);
        } else if (edit == QLatin1String("approve")) {
            ops.approveKeyword(waiting);
        } else if (edit == QLatin1String("protect")) {
            ops.setKeywordProtected(true, waiting);
        } else if (edit == QLatin1String("email")) {
            ops.setKeywordKind(QStringLiteral("email"), waiting);
        } else if (edit == QLatin1String("rename")) {
            QCOMPARE(ops.editKeyword(QStringLiteral("filler 1"), QStringLiteral("Renamed"),
                                     QStringLiteral("word")),
                     !refused);
        } else if (edit == QLatin1String("enable")) {
            for (const TermAlias& a : f.aliases.all())
                if (a.wrong == QStringLiteral("欧薇尔")) ops.approveAlias(a);
        }
        QCOMPARE(DictionaryLimit::readCount(db), DictionaryLimit::entries);
        if (refused) {
            QCOMPARE(f.status(), QStringLiteral("没有加进去：词库最多 20000 个词和别名"));
            QCOMPARE(f.syncs, 0);
            QVERIFY(!f.keyword("Brandnew") && !f.keyword("Renamed"));
            QVERIFY(!f.keyword(waiting)->approved);
            QVERIFY(!f.aliases.storedAlias(QStringLiteral("欧薇尔"))->approved);
        } else {
            QVERIFY(f.status() != DictionaryLimit::refusal());
            // A rename schedules once for the name and once for the kind.
            QCOMPARE(f.syncs, edit == QLatin1String("rename") ? 2 : 1);
        }
    }

    // Manual additions made while an import writes take room the import had planned for: the
    // import counts again in each of its transactions and leaves out what no longer fits,
    // counting those lines as skipped for size; the dictionary ends at the limit, not past it.
    // The progress follows the rows written: lines left out for want of room are counted done
    // in step with them, not all at once before the first row (the bar stood at 96 % here
    // while nothing was written yet).
    void theProgressFollowsTheRowsWritten() {
        Fixture f;
        SqliteDatabase& db = *f.lexicon.database();
        const int room = 2000;
        QVERIFY(fill(db, DictionaryLimit::entries - room));
        const int lines = 50000;
        const QString path = f.folder("list.txt");
        QVERIFY(Fixture::write(path, wordsFile(lines, "New ")));
        const WordListImport::Request request{
            .file = path, .database = db.path(), .asIronclad = false, .at = f.scheduler.now()};
        // Another connection's write transaction keeps the import from writing its first row.
        const std::unique_ptr<SqliteDatabase> writer = SqliteDatabase::open(db.path());
        QVERIFY(writer && writer->exec("BEGIN IMMEDIATE;"));
        WordListImport::Control control;
        WordListImport::Result result;
        std::thread worker([&] { result = WordListImport::run(request, control); });
        const bool planned = QTest::qWaitFor([&] { return control.total.load() > 0; }, 60000);
        const int doneBeforeAnyRow = control.done.load();
        writer->exec("COMMIT;");
        worker.join();
        QVERIFY(planned);
        QCOMPARE(control.total.load(), lines);
        QCOMPARE(doneBeforeAnyRow, 0);
        QCOMPARE(result.status, WordListImport::Status::imported);
        QCOMPARE(result.overLimit, lines - room);
        QCOMPARE(control.done.load(), lines);
    }

    void anImportRacingManualAdditionsStaysWithinTheLimit() {
        Fixture f;
        SqliteDatabase& db = *f.lexicon.database();
        const int room = 6;
        QVERIFY(fill(db, DictionaryLimit::entries - room));
        // A skipped line, so that the planned import counts one line done before it writes;
        // then many words the dictionary holds (they take no room), and the new words last, so
        // that the additions below come between the import's first slice and its new words.
        const int held = 19000;
        const QString path = f.folder("list.txt");
        QVERIFY(Fixture::write(path, ",\n" + wordsFile(held, "filler ") + wordsFile(room, "New ")));
        const WordListImport::Request request{
            .file = path, .database = db.path(), .asIronclad = false, .at = f.scheduler.now()};
        WordListImport::Control control;
        WordListImport::Result result;
        std::thread worker([&] { result = WordListImport::run(request, control); });
        const bool firstSlice = QTest::qWaitFor([&] { return control.done.load() > 1; }, 60000);
        const int added = 3;
        QList<bool> taken;
        for (int i = 0; i < added; ++i) {
            taken << f.ops.addManualKeyword(QStringLiteral("Manual %1").arg(i),
                                            QStringLiteral("word"));
        }
        const bool beforeTheNewWords = control.done.load() <= 1 + held;
        worker.join();
        QVERIFY(firstSlice);
        QVERIFY2(beforeTheNewWords, "the import reached its new words before the additions");
        QCOMPARE(taken, QList<bool>(added, true));
        QCOMPARE(result.status, WordListImport::Status::imported);
        QCOMPARE(result.counts, (WordList::Counts{held + room - added, 0, 1 + added}));
        QCOMPARE(result.overLimit, added);
        QCOMPARE(DictionaryLimit::readCount(db), DictionaryLimit::entries);
        for (int i = 0; i < room; ++i)
            QCOMPARE(DictionaryLimit::termCounts(db, QStringLiteral("New %1").arg(i)),
                     i < room - added);
    }

    // A cancel is taken while the import may still leave nothing, and not once its writes are
    // being kept: then the import ends as imported, whatever the screen sent.
    void aCancelIsTakenOnlyBeforeTheCommit() {
        Fixture f;
        const QString path = f.folder("list.txt");
        QVERIFY(Fixture::write(path, "Orvel\n"));
        WordListImport::Request request{.file = path,
                                        .database = f.lexicon.database()->path(),
                                        .asIronclad = false,
                                        .at = f.scheduler.now()};
        WordListImport::Control before;
        QVERIFY(before.cancellable());
        QVERIFY(before.cancel());
        QVERIFY(before.cancel());  // a second click changes nothing and still stands
        QVERIFY(!before.cancellable());
        QCOMPARE(WordListImport::run(request, before).status, WordListImport::Status::cancelled);
        QVERIFY(!f.keyword("Orvel"));

        WordListImport::Control committing;
        QVERIFY(committing.beginCommit());
        QVERIFY(!committing.cancellable());
        QVERIFY(!committing.cancel());
        QVERIFY(!committing.cancelled());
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
        f.scheduler.runUntilIdle();  // the list is read off the main thread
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

    // The alias list is read off the main thread after each alias edit and handed on when
    // read. An edit made while a read is out is not lost: that read is dropped and the list read
    // again.
    void theAliasListIsReadOffTheMainThread() {
        QTemporaryDir dir;
        HeldScheduler scheduler;
        FakeSettingsBackend settings;
        LexiconStore lexicon{dir.path(), settings};
        AliasStore aliases{dir.path()};
        CorpusStore corpus{dir.path()};
        QList<QList<TermAlias>> published;
        DictionaryOperations ops{
            {scheduler, settings, lexicon, aliases, corpus, nullptr, nullptr, dir.path(), nullptr},
            {.setStatus = [](QString) {},
             .setLastError = [](std::optional<QString>) {},
             .setAliasList = [&published](QList<TermAlias> list) { published << list; },
             .scheduleLexiconSync = [] {}}};
        QVERIFY(ops.addManualAlias(QStringLiteral("奥维尔"), QStringLiteral("Orvel")));
        QVERIFY(published.isEmpty());
        QCOMPARE(scheduler.held.size(), size_t(1));
        scheduler.release();
        // Read and sent back, not yet taken in: the next edit is not in what was read.
        QVERIFY(QTest::qWaitFor([&] { return scheduler.finished.load() == 1; }, 30000));
        QVERIFY(ops.addManualAlias(QStringLiteral("欧薇"), QStringLiteral("Orvel")));
        scheduler.runUntilIdle();
        QCOMPARE(published.size(), 1);
        QCOMPARE(published[0].size(), 2);
        QCOMPARE(published[0], aliases.all());

        ops.deleteAlias(QStringLiteral("欧薇"));
        QCOMPARE(published.size(), 1);
        scheduler.runUntilIdle();
        QCOMPARE(published.size(), 2);
        QCOMPARE(published[1].size(), 1);
        QCOMPARE(published[1][0].wrong, QStringLiteral("奥维尔"));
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

    // A folder over the file limit: the terms are written off the main thread, the dictionary
    // is published once, and the status says how many files were read of how many.
    void aBigFolderIsIndexedOffTheMainThreadAndSaysHowManyFilesItRead() {
        Fixture f;
        constexpr int kFiles = 2000;
        for (int i = 0; i < kFiles; ++i) {
            const QByteArray word = "wd" + QByteArray::number(i).rightJustified(4, '0');
            QVERIFY(
                Fixture::write(f.folder(QStringLiteral("docs/f%1.md").arg(i, 4, 10, QChar(u'0'))),
                               word + ' ' + word + '\n'));
        }
        f.settings.setValue(QStringLiteral("documentsFolder"), f.folder("docs"));
        bool done = false;
        QCoro::Task<void> scanning = f.ops.reindex();
        auto after = scanning.then([&done] { done = true; });
        // Written while this thread turns, and before the model took anything.
        const auto written = [&] {
            const auto db = SqliteDatabase::open(f.dir.filePath("corpus.sqlite"));
            SqliteStatement s = db->prepare("SELECT COUNT(*) FROM keywords WHERE source = 'docs';");
            return s.step() == SqliteStatement::Step::row ? int(s.int64(0)) : -1;
        };
        QVERIFY(QTest::qWaitFor([&] { return written() == DocumentIndexer::maxFiles; }, 120000));
        QVERIFY(f.applied.isEmpty());
        QVERIFY(f.ops.isIndexing());
        QVERIFY(f.waitFor([&] { return done; }));
        QCOMPARE(f.applied.size(), 1);
        QCOMPARE(f.applied.first().keywords.size(), DocumentIndexer::maxFiles);
        QCOMPARE(f.status(), QStringLiteral("没有抽出词，换一个文档目录试试（文件太多，只读了 "
                                            "1500 个，共 2000 个）"));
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
        // The one scan, and the dictionary read again after the edit.
        QCOMPARE(f.scheduler.heldOffMain.size(), size_t(2));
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
    // protected words when asked, an address protected as an address. The model gets the
    // dictionary once, the sync is scheduled once and the status holds the report alone.
    void importWordList() {
        Fixture f;
        const QString path = f.folder("list.txt");
        QVERIFY(Fixture::write(path,
                               "# terms\nOrvel\r\n奥维尔,Orvel\nSame\tsame\n,,\n邮箱白名单 "
                               "e@example.org\n  Quillon ,\n,Orvel\nOrbit,,Orbital,x\n"));
        f.lexicon.upsert(QStringLiteral("Quillon"), 3, QStringLiteral("docs"), false);
        const Outcome outcome = f.import(path, true);
        QCOMPARE(outcome.kind, Outcome::Kind::imported);
        QCOMPARE(outcome.result.counts, (WordList::Counts{.words = 4, .aliases = 2, .skipped = 2}));
        QCOMPARE(outcome.result.tooLong, 0);
        const QString report = QStringLiteral("导入完成:4 个词、2 组别名、跳过 2 行(已设为铁律)");
        QCOMPARE(outcome.message, report);
        QCOMPARE(f.statuses, QStringList{report});
        QCOMPARE(f.syncs, 1);
        for (const char* term : {"Orvel", "Quillon"}) {
            const std::optional<Keyword> k = f.keyword(term);
            QVERIFY2(k && k->isProtected && k->approved && k->source == QLatin1String("manual") &&
                         k->kind == QLatin1String("word"),
                     term);
        }
        const std::optional<Keyword> address = f.keyword("e@example.org");
        QVERIFY(address && address->kind == QLatin1String("email") && address->isProtected);
        QVERIFY(f.aliases.storedAlias(QStringLiteral("奥维尔"))->approved);
        QCOMPARE(f.aliases.storedAlias(QStringLiteral("Orbit"))->right, QStringLiteral("Orbital"));
        QVERIFY(!f.aliases.storedAlias(QStringLiteral("Same")));
        QCOMPARE(f.applied.size(), 1);
        QCOMPARE(f.applied[0].keywords.size(), 3);
        QCOMPARE(f.applied[0].keywordCount, 3);
        QCOMPARE(f.applied[0].englishCount, 2);
        QCOMPARE(f.applied[0].aliases.size(), 2);
        QVERIFY(!f.ops.isImporting());

        // Unticked, a word keeps the protection it has and gets none.
        QVERIFY(Fixture::write(path, "Orvel\nOrbital\n"));
        QCOMPARE(f.import(path, false).message, QStringLiteral("导入完成:2 个词、0 组别名"));
        QVERIFY(f.keyword("Orvel")->isProtected);
        QVERIFY(!f.keyword("Orbital")->isProtected);
    }

    // A file that is not a word list is refused with the reason, and nothing is written.
    void importRefusesBadFiles_data() {
        QTest::addColumn<QString>("what");
        QTest::addColumn<QString>("message");
        const QString notRegular = QStringLiteral("没有导入：选的不是普通文件");
        const QString binary = QStringLiteral("没有导入：这不是文本文件");
        QTest::newRow("pipe") << "pipe" << notRegular;
        QTest::newRow("link") << "link" << notRegular;
        QTest::newRow("folder") << "folder" << notRegular;
        QTest::newRow("missing") << "missing" << notRegular;
        QTest::newRow("unreadable") << "unreadable"
                                    << "没有导入：文件读不出来，看看是不是没有权限";
        QTest::newRow("over the limit") << "large"
                                        << "没有导入：文件太大，词表最大 4 MB";
        QTest::newRow("NUL bytes") << "nul" << binary;
        QTest::newRow("control characters") << "control" << binary;
        QTest::newRow("not UTF-8") << "gbk"
                                   << "没有导入：文件不是 UTF-8 编码，另存成 UTF-8 再导入";
        QTest::newRow("empty") << "empty"
                               << "没有导入：文件是空的";
        QTest::newRow("blank lines") << "blank"
                                     << "没有导入：文件是空的";
        QTest::newRow("only comments") << "comments"
                                       << "没有导入：文件里只有空行和 # 开头的行，没有词";
    }
    void importRefusesBadFiles() {
        QFETCH(QString, what);
        QFETCH(QString, message);
        Fixture f;
        const QString path = f.folder("list.txt");
        const QByteArray words("Orvel\n奥维尔,Orvel\n");
        if (what == QLatin1String("pipe")) {
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else if (what == QLatin1String("link")) {
            QVERIFY(Fixture::write(f.folder("real.txt"), words));
            QVERIFY(QFile::link(f.folder("real.txt"), path));
        } else if (what == QLatin1String("folder")) {
            QVERIFY(QDir().mkpath(path));
        } else if (what == QLatin1String("unreadable")) {
            QVERIFY(Fixture::write(path, words));
            QVERIFY(QFile::setPermissions(path, QFileDevice::WriteOwner));
            if (QFile(path).open(QIODevice::ReadOnly)) QSKIP("running as root: every file reads");
        } else if (what == QLatin1String("large")) {
            QVERIFY(Fixture::write(
                path, words + QByteArray(DictionaryOperations::maxWordListBytes, ' ')));
        } else if (what == QLatin1String("nul")) {
            QVERIFY(Fixture::write(path, words + QByteArray("\0\0\x01PK", 5)));
        } else if (what == QLatin1String("control")) {
            QVERIFY(Fixture::write(path, words + "\x02\x03\n"));
        } else if (what == QLatin1String("gbk")) {
            QVERIFY(Fixture::write(path, words + "\xc4\xe3\xba\xc3\n"));  // 你好 in GBK
        } else if (what == QLatin1String("empty")) {
            QVERIFY(Fixture::write(path, ""));
        } else if (what == QLatin1String("blank")) {
            QVERIFY(Fixture::write(path, " \r\n\t\n\n"));
        } else if (what == QLatin1String("comments")) {
            QVERIFY(Fixture::write(path, "# 词表\n\n  # Orvel\n"));
        }
        const Outcome outcome = f.import(path, false);
        QCOMPARE(outcome.kind, Outcome::Kind::refused);
        QCOMPARE(outcome.message, message);
        QVERIFY(!f.keyword("Orvel"));
        QVERIFY(f.aliases.all().isEmpty());
        QVERIFY(f.applied.isEmpty());
        QCOMPARE(f.syncs, 0);
        QVERIFY(!f.ops.isImporting());
    }

    // While an import runs, a second is refused and the first is left to finish.
    void secondImportRefused() {
        Fixture f;
        const QString path = f.folder("list.txt");
        QVERIFY(Fixture::write(path, "Orvel\n"));
        f.scheduler.holdOffMain = true;
        Outcome first;
        auto firstTask = f.ops.importWordList(path, false);
        QVERIFY(f.ops.isImporting());
        const Outcome second = f.import(path, false);
        QCOMPARE(second.kind, Outcome::Kind::refused);
        QCOMPARE(second.message, QStringLiteral("正在导入词表，等这一次导完再试"));
        f.scheduler.releaseOffMain();
        QVERIFY(f.finish<Outcome>(std::move(firstTask), [&](Outcome o) { first = o; }));
        QCOMPARE(first.kind, Outcome::Kind::imported);
        QVERIFY(f.keyword("Orvel"));
    }

    // A cancel while the rows are being written, slices of them committed, leaves nothing of the
    // import: not one word, not one alias; the model is not refreshed and no sync is scheduled.
    void cancelLeavesNothing() {
        LiveFixture f;
        const QString path = f.dir.filePath("big.txt");
        QVERIFY(Fixture::write(path, bigWordList(100000)));
        std::optional<Outcome> outcome;
        auto task = f.ops.importWordList(path, false).then([&](Outcome o) { outcome = o; });
        // Rows are being written once some are counted done (this file has no skipped line).
        QVERIFY(f.waitFor([&] { return outcome || f.ops.importProgress().done > 0; }));
        QVERIFY2(!outcome, "the import ended before it could be cancelled");
        QCOMPARE(f.ops.importProgress().total, 100000);
        // Slices are in the file already, and the journal can still take them back: the screen
        // still offers the cancel, and it is taken.
        QVERIFY(f.rows("keywords") > 0);
        QVERIFY(f.ops.importProgress().cancellable);
        f.ops.cancelImport();
        QVERIFY(f.waitFor([&] { return outcome.has_value(); }));
        QCOMPARE(outcome->kind, Outcome::Kind::cancelled);
        QCOMPARE(outcome->message, QStringLiteral("已取消导入，词典没有改动"));
        QCOMPARE(f.rows("keywords"), 0);
        QCOMPARE(f.rows("aliases"), 0);
        QVERIFY(f.applied.isEmpty());
        QCOMPARE(f.syncs, 0);
        QVERIFY(!f.ops.isImporting());
        QCOMPARE(f.ops.importProgress(), DictionaryOperations::ImportProgress{});
    }

    // A big import leaves the main thread to its event loop: the progress is seen moving
    // between the first row and the last, while the rows are written. At the end the model
    // gets every word at once, however many more than ten thousand, and the report once.
    void bigImportKeepsTheMainThreadFree() {
        LiveFixture f;
        const QString path = f.dir.filePath("big.txt");
        const int lines = 60000;
        QVERIFY(Fixture::write(path, bigWordList(lines)));
        std::optional<Outcome> outcome;
        QList<DictionaryOperations::ImportProgress> seen;
        connect(&f.ops, &DictionaryOperations::importChanged, &f.ops,
                [&] { seen << f.ops.importProgress(); });
        auto task = f.ops.importWordList(path, false).then([&](Outcome o) { outcome = o; });
        QVERIFY(f.waitFor([&] { return outcome.has_value(); }));
        QCOMPARE(outcome->kind, Outcome::Kind::imported);
        const bool midway = std::any_of(seen.cbegin(), seen.cend(), [&](const auto& p) {
            return p.done > 0 && p.done < p.total;
        });
        QVERIFY2(midway, "no progress was shown while the rows were written");
        // The dictionary keeps the file's first DictionaryLimit::entries lines, one in four an
        // alias; the report says the rest were skipped.
        const int taken = DictionaryLimit::entries;
        const int words = taken - taken / 4;
        QCOMPARE(f.rows("keywords"), words);
        QCOMPARE(f.rows("aliases"), taken / 4);
        QCOMPARE(outcome->result.overLimit, lines - taken);
        QCOMPARE(f.applied.size(), 1);
        QCOMPARE(f.applied[0].keywords.size(), words);
        QCOMPARE(f.applied[0].aliases.size(), taken / 4);
        QCOMPARE(f.lexicon.confirmedTerms().size(), words);
        QCOMPARE(f.statuses.size(), 1);
        QCOMPARE(f.syncs, 1);
    }

    // A dictionary of 20,000 words, imported through a real model, is published whole: the
    // list, the counts and the aliases at once, and again by a later refresh.
    void modelListsEveryImportedWord() {
        ModelRig rig;
        AppModel& model = rig.start();
        QTemporaryDir dir;
        const QString path = dir.filePath("big.txt");
        QVERIFY(Fixture::write(path, bigWordList(20000)));
        QSignalSpy keywords(&model, &AppModel::keywordsChanged);
        QSignalSpy aliases(&model, &AppModel::aliasListChanged);
        std::optional<Outcome> outcome;
        auto task =
            model.dictionary().importWordList(path, false).then([&](Outcome o) { outcome = o; });
        QVERIFY(rig.settle([&] { return outcome.has_value(); }));
        QCOMPARE(outcome->kind, Outcome::Kind::imported);
        QCOMPARE(keywords.count(), 1);
        QCOMPARE(aliases.count(), 1);
        QCOMPARE(model.keywords().size(), 15000);
        QCOMPARE(model.keywordCount(), 15000);
        QCOMPARE(model.englishKeywordCount(), 15000);
        QCOMPARE(model.aliasList().size(), 5000);
        QCOMPARE(model.status(), outcome->message);
        model.refreshLexicon();
        QCOMPARE(model.keywords().size(), 15000);
        QCOMPARE(model.dictionary().protectedAndApprovedTerms().size(), 15000);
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
