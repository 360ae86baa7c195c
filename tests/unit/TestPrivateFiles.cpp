// Everything the application keeps on disk is the user's alone, whatever the umask: folders
// 0700, databases (with SQLite's files beside them) and settings 0600.

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QTest>

#include "harness/TempAppSupport.h"
#include "learn/LexiconStore.h"
#include "platform/fake/FakeSettingsBackend.h"
#include "platform/linux/IniSettingsBackend.h"
#include "store/AtomicFile.h"
#include "store/CorpusStore.h"
#include "store/FeedbackStore.h"
#include "store/SqliteDatabase.h"
#include "support/AppSupport.h"

using namespace orvel;

namespace {

// The usual umask of a desktop session, which leaves new files readable by everyone.
struct Umask022 {
    // umask() sets the new mask and returns the old one in a single call. The mask belongs to the
    // whole process, so the destructor has to put it back for the cases that follow.
    mode_t old = ::umask(022);
    ~Umask022() { ::umask(old); }
};

// Permission bits of a path; -1 when it does not exist.
int modeOf(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return -1;
    // The mask drops the file type but keeps the setuid, setgid and sticky bits, so a stray one
    // shows up as, say, 2700 instead of 700.
    return int(st.st_mode & 07777);
}

// Comparing octal text makes a failure readable, such as 755 against 700, and tells a missing file
// from a wrong mode.
QString octal(int mode) {
    return mode < 0 ? QStringLiteral("missing") : QString::number(mode, 8);
}

// Leaves a file or folder as an earlier version made it under umask 022.
void makeOpen(const QString& path, bool folder) {
    if (folder) {
        QVERIFY(QDir().mkpath(path));
    } else {
        QFile f(path);
        // Append creates the file if needed without emptying one that is already there.
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Append));
    }
    // The mode is set explicitly, so the starting point does not depend on the umask.
    QCOMPARE(::chmod(QFile::encodeName(path).constData(), folder ? 0755 : 0644), 0);
}

}  // namespace

// Each case runs once on fresh paths and once on paths prepared with open modes, because creating
// something private and tightening what already exists are separate duties.
class TestPrivateFiles : public QObject {
    Q_OBJECT

  private slots:
    void folders_data() {
        QTest::addColumn<bool>("earlierVersion");
        QTest::newRow("created now") << false;
        QTest::newRow("left open by an earlier version") << true;
    }

    void folders() {
        QFETCH(bool, earlierVersion);
        Umask022 umask;
        test::TempAppSupport temp;
        const QString root = temp.dataHome() + QStringLiteral("/Orvel");
        // The open folder has to exist before root() is first asked for, since that call is what
        // must tighten it.
        if (earlierVersion) makeOpen(root, true);
        QCOMPARE(AppSupport::root(), root);
        QCOMPARE(octal(modeOf(root)), QStringLiteral("700"));

        const QString nested = root + QStringLiteral("/Audio/2026");
        // makeFolder() returns an error, so an empty result means success. The missing parent
        // Audio is made on the way and must be private as well.
        QVERIFY(!AtomicFile::makeFolder(nested));
        QCOMPARE(octal(modeOf(root + QStringLiteral("/Audio"))), QStringLiteral("700"));
        QCOMPARE(octal(modeOf(nested)), QStringLiteral("700"));
        // A file in the way is an error, not a folder.
        QFile blocker(root + QStringLiteral("/file"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        QVERIFY(AtomicFile::makeFolder(blocker.fileName()));
    }

    void databases_data() {
        QTest::addColumn<bool>("earlierVersion");
        QTest::newRow("created now") << false;
        QTest::newRow("left open by an earlier version") << true;
    }

    void databases() {
        QFETCH(bool, earlierVersion);
        Umask022 umask;
        test::TempAppSupport temp;
        // Asking for the root also creates the folder, which the files prepared below need.
        const QString root = AppSupport::root();
        const QString corpus = root + QStringLiteral("/corpus.sqlite");
        const QString reports = root + QStringLiteral("/reports.sqlite");
        if (earlierVersion) {
            makeOpen(corpus, false);
            makeOpen(corpus + QStringLiteral("-wal"), false);
            makeOpen(reports, false);
        }
        {
            // The lexicon switches the shared file to WAL, so history writes go to -wal/-shm.
            FakeSettingsBackend settings;
            CorpusStore history(root);
            LexiconStore lexicon(root, settings);
            QVERIFY(history.isOpen());
            QVERIFY(history.insertDictation(
                {.texts = {.text = QStringLiteral("秘密"), .engine = QStringLiteral("cloud")}}));
            // The modes are read while the stores are still open, because SQLite normally removes
            // -wal and -shm when the last connection closes.
            for (const char* suffix : {"", "-wal", "-shm"}) {
                QCOMPARE(octal(modeOf(corpus + suffix)), QStringLiteral("600"));
            }

            FeedbackStore feedback(root);
            QCOMPARE(octal(modeOf(reports)), QStringLiteral("600"));
        }
        // A rollback journal exists only inside a write transaction.
        std::unique_ptr<SqliteDatabase> db = SqliteDatabase::open(reports);
        QVERIFY(db);
        // The mode is taken inside the transaction, after the write that brings the journal into
        // being; after the commit the file is normally gone. If it was never seen, -1 stays and
        // the comparison reports "missing".
        int journal = -1;
        QVERIFY(db->transaction([&] {
            const bool wrote = db->exec("CREATE TABLE probe(x); INSERT INTO probe VALUES (1);");
            journal = modeOf(reports + QStringLiteral("-journal"));
            return wrote;
        }));
        QCOMPARE(octal(journal), QStringLiteral("600"));
    }

    void settings_data() {
        QTest::addColumn<bool>("earlierVersion");
        QTest::newRow("created now") << false;
        QTest::newRow("left open by an earlier version") << true;
    }

    void settings() {
        QFETCH(bool, earlierVersion);
        Umask022 umask;
        test::TempAppSupport temp;
        // The path is asked for after the temporary folders are set up, so that the test does not
        // touch the user's real settings.
        const QString path = IniSettingsBackend::defaultPath();
        const QString folder = QFileInfo(path).absolutePath();
        if (earlierVersion) {
            makeOpen(folder, true);
            makeOpen(path, false);
        }
        {
            // The block ends this backend before the modes are read, so the value found by the
            // reopened one must come from the file.
            IniSettingsBackend backend(path);
            backend.setValue(QStringLiteral("hotkey"), QStringLiteral("rightOption"));
            QCOMPARE(backend.value(QStringLiteral("hotkey")).toString(),
                     QStringLiteral("rightOption"));
        }
        QCOMPARE(octal(modeOf(folder)), QStringLiteral("700"));
        QCOMPARE(octal(modeOf(path)), QStringLiteral("600"));
        IniSettingsBackend reopened(path);
        QCOMPARE(reopened.value(QStringLiteral("hotkey")).toString(),
                 QStringLiteral("rightOption"));
    }
};

QTEST_GUILESS_MAIN(TestPrivateFiles)
#include "TestPrivateFiles.moc"
