// The inbox folder end to end on real files: listing, reading, screening against a real alias
// store, receipts, moves and the watcher, on virtual time.

#include <QTest>

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <sys/time.h>
#include <cstdlib>
#include <ctime>

#include "app/history/InboxDrain.h"
#include "app/history/InboxWatcher.h"
#include "harness/LogCapture.h"
#include "learn/AliasStore.h"
#include "learn/InboxFolder.h"
#include "platform/fake/VirtualScheduler.h"
#include "store/AtomicFile.h"
#include "store/SqliteDatabase.h"

using namespace orvel;

namespace {

// 2023-11-14 22:13:20 UTC, 14:13:20 in Los Angeles.
constexpr double kStart = 1'700'000'000;

struct Fixture {
    QTemporaryDir dir;
    VirtualScheduler scheduler{Date::fromSeconds(kStart)};
    AliasStore aliases{dir.path()};
    InboxDrain drain{dir.path(),
                     {scheduler, [] { return QSet<QString>{QStringLiteral("orvel")}; }}};
    QSignalSpy drained{&drain, &InboxDrain::drained};

    QString inbox() const { return drain.inbox(); }
    QString path(const QString& name) const { return QDir(inbox()).filePath(name); }

    // A file last written `age` seconds ago by the wall clock.
    void write(const QString& name, const QByteArray& data, double age = 10, bool append = false) {
        QFile f(path(name));
        QVERIFY(f.open(append ? QIODevice::Append : QIODevice::WriteOnly));
        f.write(data);
        f.close();
        touch(name, age);
    }
    void touch(const QString& name, double age) {
        const double at = Date::now().secondsSince1970 - age;
        struct timeval times[2];
        for (auto& t : times) {
            t.tv_sec = time_t(at);
            t.tv_usec = suseconds_t((at - double(t.tv_sec)) * 1e6);
        }
        QCOMPARE(::lutimes(QFile::encodeName(path(name)).constData(), times), 0);
    }
    void run() {
        drain.drainInbox();
        scheduler.runUntilIdle();
    }
    QStringList done() const {
        return QDir(QDir(inbox()).filePath("done"))
            .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    }
    QStringList receipts() const {
        return QDir(QDir(inbox()).filePath("receipts")).entryList(QDir::Files);
    }
    QString receipt(const QString& name) const {
        QFile f(QDir(QDir(inbox()).filePath("receipts")).filePath(name));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
};

}  // namespace

class TestInboxDrain : public QObject {
    Q_OBJECT

  private slots:
    // The inbox and its folders are private like the rest of the data, also where an earlier
    // version made them open to everyone.
    void foldersArePrivate_data() {
        QTest::addColumn<bool>("madeOpenBefore");
        QTest::newRow("new") << false;
        QTest::newRow("made open by an earlier version") << true;
    }
    void foldersArePrivate() {
        QFETCH(bool, madeOpenBefore);
        QTemporaryDir root;
        const QString inbox = QDir(root.path()).filePath(QStringLiteral("inbox"));
        const QStringList folders{inbox, inbox + QStringLiteral("/done"),
                                  inbox + QStringLiteral("/receipts")};
        if (madeOpenBefore) {
            for (const QString& folder : folders) {
                QVERIFY(QDir().mkpath(folder));
                QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
            }
        }
        QCOMPARE(InboxFolder::inbox(root.path()), inbox);
        for (const QString& folder : folders) {
            struct stat st {};
            QCOMPARE(::stat(QFile::encodeName(folder).constData(), &st), 0);
            QCOMPARE(st.st_mode & 0777, mode_t(0700));
        }
    }

    void listsCandidatesInPlainNameOrder() {
        Fixture f;
        for (const char* name :
             {"9.tsv", "10.tsv", "Notes.TSV", "a.md", "b.txt", "c.csv", "a.json", ".hidden.tsv"}) {
            f.write(QString::fromLatin1(name), "x\ty\n");
        }
        QVERIFY(QDir(f.inbox()).mkdir("folder.tsv"));
        QStringList names;
        QList<InboxFolder::Kind> kinds;
        for (const InboxFolder::Entry& e : InboxFolder::pendingFiles(f.inbox())) {
            names << QFileInfo(e.path).fileName();
            kinds << e.kind;
        }
        QCOMPARE(names, (QStringList{"10.tsv", "9.tsv", "Notes.TSV", "a.md", "b.txt", "c.csv",
                                     "folder.tsv"}));
        QCOMPARE(kinds.last(), InboxFolder::Kind::directory);
        QVERIFY(InboxFolder::pendingFiles(f.dir.filePath("missing")).isEmpty());
    }

    // The later file's suggestion for the same heard form wins, so the stored right side
    // shows the order; stamps are Pacific time whatever the machine's zone.
    void drainsInOrderWithPacificStamps() {
        const QByteArray oldTz = qgetenv("TZ");
        qputenv("TZ", "Asia/Tokyo");
        tzset();
        Fixture f;
        f.write("9.tsv", "recieve\treceive\n");
        f.write("10.tsv", "recieve\trecieve2\nteh,the\n");
        f.run();
        if (oldTz.isEmpty())
            qunsetenv("TZ");
        else
            qputenv("TZ", oldTz);
        tzset();

        QCOMPARE(f.aliases.storedAlias("recieve")->right, QStringLiteral("receive"));
        QCOMPARE(f.done(), (QStringList{"20231114-141320-10.tsv", "20231114-141320-9.tsv"}));
        QCOMPARE(f.receipts(),
                 (QStringList{"20231114-141320-10.receipt.tsv", "20231114-141320-9.receipt.tsv"}));
        QCOMPARE(
            f.receipt("20231114-141320-10.receipt.tsv"),
            QStringLiteral("听成了\t应该是\t结果\nrecieve\trecieve2\t待批准\nteh\tthe\t太短\n"));
        QCOMPARE(f.drained.count(), 1);
        QCOMPARE(f.drained.first(), (QVariantList{2, 2, 1}));
        // Summer time: UTC−7.
        QCOMPARE(InboxFolder::stamp(Date::fromSeconds(1'690'000'000)),
                 QStringLiteral("20230721-212640"));
    }

    void verdictsOfTheAliasStoreReachTheReceipt() {
        Fixture f;
        f.aliases.learn("orvl", "Orvel");
        f.aliases.learn("gone", "Gone");
        f.aliases.deleteAlias("gone");
        f.write("s.tsv",
                "orvl\tORVEL\norvl\tOrbit\ngone\tWent\nrecieve\treceive\norvel\tOrbital\nsolo\n");
        f.write("empty.md", "# nothing\n\nwrong\tright\n");
        f.run();
        QCOMPARE(f.receipt("20231114-141320-s.receipt.tsv"),
                 QStringLiteral("听成了\t应该是\t结果\n"
                                "orvl\tORVEL\t已经启用\n"
                                "orvl\tOrbit\t已启用的别名没改\n"
                                "gone\tWent\t已启用的别名没改\n"
                                "recieve\treceive\t待批准\n"
                                "orvel\tOrbital\t左边是自家词\n"
                                "solo\t\t不是别名\n"));
        QCOMPARE(f.receipt("20231114-141320-empty.receipt.tsv"),
                 QStringLiteral("听成了\t应该是\t结果\n\t\t不是别名\n"));
        // The deleted approved alias is neither revived nor changed.
        QCOMPARE(f.aliases.storedAlias("gone"), std::nullopt);
        QCOMPARE(f.drained.first(), (QVariantList{2, 1, 4}));
        QCOMPARE(InboxDrain::statusText(1, 4), QStringLiteral("收件箱：待批准 1，拒绝 4"));
    }

    // Thousands of files are drained whole off the main thread: every suggestion is in the
    // database and every file answered while the main thread still runs and has taken nothing;
    // then the model's list comes once, as the drain read it back.
    void aFullInboxIsDrainedOffTheMainThreadAndPublishedOnce() {
        Fixture f;
        // Each answered file costs a few syncs to disk: 500 files of 4 suggestions each.
        constexpr int kFiles = 500;
        constexpr int kPending = 3 * kFiles;
        for (int i = 0; i < kFiles; ++i) {
            QByteArray text;
            for (int k = 0; k < 3; ++k) {
                const QByteArray n = QByteArray::number(i * 3 + k);
                text += "wrongword" + n + "\trightword" + n + "\n";
            }
            text += "teh" + QByteArray::number(i) + "\tthe\n";
            f.write(QStringLiteral("s%1.tsv").arg(i, 4, 10, QChar(u'0')), text);
        }
        f.drain.drainInbox();
        QSignalSpy idle(&f.drain, &InboxDrain::idle);
        // Seen from a connection of the test's own while this thread keeps turning.
        SqliteDatabase* db = f.aliases.database();
        const auto stored = [db] {
            SqliteStatement s = db->prepare("SELECT COUNT(*) FROM aliases WHERE approved = 0;");
            return s.step() == SqliteStatement::Step::row ? int(s.int64(0)) : -1;
        };
        QTRY_VERIFY_WITH_TIMEOUT(stored() == kPending && f.receipts().size() == kFiles, 120000);
        QVERIFY(f.drain.isDraining());
        QCOMPARE(f.drained.count(), 0);
        QCOMPARE(idle.count(), 0);

        f.scheduler.runUntilIdle();
        QCOMPARE(f.drained.count(), 1);
        QCOMPARE(f.drained.first(), (QVariantList{kFiles, kPending, kFiles}));
        QCOMPARE(f.done().size(), kFiles);
        QCOMPARE(f.drain.aliasList().size(), kPending);
        QCOMPARE(f.drain.aliasList(), f.aliases.all());
        QCOMPARE(f.aliases.storedAlias(QStringLiteral("wrongword1499"))->right,
                 QStringLiteral("rightword1499"));
    }

    void aDroppedFileIsDrainedExactlyOnce() {
        Fixture f;
        f.write("a.tsv", "recieve\treceive\n");
        f.drain.scheduleInboxDrain();
        f.drain.drainInbox();
        // The file is drained on a worker thread: the main thread is not held up meanwhile.
        QVERIFY(f.drain.isDraining());
        QCOMPARE(f.drained.count(), 0);
        f.drain.drainInbox();  // while the first one runs
        f.scheduler.advance(Duration(1000));
        f.scheduler.runUntilIdle();
        QCOMPARE(f.done().size(), 1);
        QCOMPARE(f.receipts().size(), 1);
        QCOMPARE(f.drained.count(), 1);
        QVERIFY(!f.drain.isDraining());
    }

    // Writing into a file raises no change of the folder: the drain looks again by itself
    // until the file has settled, and then reads all of it.
    void aSlowlyWrittenFileIsDrainedOnceComplete() {
        Fixture f;
        f.write("slow.tsv", "recieve\treceive\n", 0);
        f.run();
        QVERIFY(f.done().isEmpty());
        for (int i = 0; i < 3; ++i) {
            f.write("slow.tsv", "teh\tthe\n", 0.1, true);
            QVERIFY(f.scheduler.pendingTimers() > 0);
            f.scheduler.advance(InboxDrain::debounce);
            f.scheduler.runUntilIdle();
            QVERIFY(f.done().isEmpty());
        }
        f.write("slow.tsv", "orvl\tOrvel\n", 0.1, true);
        f.touch("slow.tsv", 1);
        f.scheduler.advance(InboxDrain::debounce);
        f.scheduler.runUntilIdle();
        const QString stamp = InboxFolder::stamp(f.scheduler.now());
        QCOMPARE(f.done(), QStringList{stamp + "-slow.tsv"});
        QCOMPARE(f.receipt(stamp + "-slow.receipt.tsv").count(u'\n'), 6);
        QCOMPARE(f.scheduler.pendingTimers(), size_t(0));
    }

    // A time stamp far ahead of the clock is no write in progress: waiting for it would keep
    // the file, and the drain looking at it, going forever.
    void aFileStampedInTheFutureIsNotWaitedFor() {
        Fixture f;
        f.write("future.tsv", "recieve\treceive\n", -3600);
        f.run();
        QCOMPARE(f.done().size(), 1);
        QCOMPARE(f.scheduler.pendingTimers(), size_t(0));
    }

    void refusesWhatIsNotARegularFile_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("why");
        QTest::newRow("link") << "link"
                              << "符号链接，未读取";
        QTest::newRow("fifo") << "fifo"
                              << "命名管道，未读取";
        QTest::newRow("directory") << "directory"
                                   << "文件夹，未读取";
        QTest::newRow("over 1 MiB") << "big"
                                    << "文件超过 1 MiB，未读取";
    }
    void refusesWhatIsNotARegularFile() {
        QFETCH(QString, kind);
        QFETCH(QString, why);
        Fixture f;
        const QString outside = f.dir.filePath("secret.tsv");
        {
            QFile s(outside);
            QVERIFY(s.open(QIODevice::WriteOnly));
            s.write("recieve\treceive\n");
        }
        const QByteArray target = QFile::encodeName(f.path("x.tsv"));
        if (kind == "link") {
            QVERIFY(QFile::link(outside, f.path("x.tsv")));
        } else if (kind == "fifo") {
            QCOMPARE(::mkfifo(target.constData(), 0600), 0);
        } else if (kind == "directory") {
            QVERIFY(QDir(f.inbox()).mkdir("x.tsv"));
        } else {
            QByteArray big = QByteArray("recieve\treceive\n").repeated(70000);
            big.resize(InboxFolder::maxBytes + 1);
            f.write("x.tsv", big);
        }
        if (kind != "big") f.touch("x.tsv", 10);
        f.run();
        QCOMPARE(f.receipt("20231114-141320-x.receipt.tsv"),
                 QStringLiteral("听成了\t应该是\t结果\n\t\t") + why + u'\n');
        QCOMPARE(f.done(), QStringList{"20231114-141320-x.tsv"});
        QVERIFY(f.aliases.all().isEmpty());
        // A link is moved as a link; what it points at is left alone.
        QVERIFY(QFile::exists(outside));
    }

    void unreadableFilesWaitAndFailedFinishesStay() {
        Fixture f;
        f.write("bad.txt", "recieve\t\xff\xfe\n");
        f.run();
        QVERIFY(f.done().isEmpty() && f.receipts().isEmpty());

        QFile::remove(f.path("bad.txt"));
        f.write("a.tsv", "recieve\treceive\n");
        test::LogCapture log;
        AtomicFile::setFaultHook([](AtomicFile::Step step, const QString&) {
            return step == AtomicFile::Step::create ? EIO : 0;
        });
        f.run();
        AtomicFile::setFaultHook({});
        QVERIFY(QFile::exists(f.path("a.tsv")));
        QCOMPARE(f.drained.count(), 0);
        QVERIFY(log.lines().filter(QStringLiteral("[语] inbox finish failed")).size() == 1);
        f.run();
        QCOMPARE(f.done().size(), 1);
    }

    void watcherReportsNewEntriesAndStartsOnce() {
        Fixture f;
        InboxWatcher watcher;
        QVERIFY(!watcher.start(f.dir.filePath("missing")));
        QVERIFY(!watcher.isWatching());
        QVERIFY(watcher.start(f.inbox()));
        QVERIFY(watcher.start(f.inbox()));
        QObject::connect(&watcher, &InboxWatcher::changed, &f.drain,
                         &InboxDrain::scheduleInboxDrain);
        QSignalSpy changed(&watcher, &InboxWatcher::changed);
        f.write("w.tsv", "recieve\treceive\n");
        QTRY_VERIFY_WITH_TIMEOUT(changed.count() > 0, 10000);
        f.scheduler.advance(InboxDrain::debounce);
        f.scheduler.runUntilIdle();
        QCOMPARE(f.done().size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestInboxDrain)
#include "TestInboxDrain.moc"
