// The real orvel-server on a data folder that another process holds: a second server on the
// SQLite folder of a running one, or a folder locked by any process, exits at once with its
// message and does not listen; the folder is free again once its holder ends; a server on
// PostgreSQL takes no such lock.

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

#include "DataDirectory.h"
#include "ServerProcess.h"
#include "TestStore.h"

using namespace orvel::server;
using namespace orvel::server::test;

namespace {

constexpr int kExitDataInUse = 3;

QStringList argsFor(const QString& dataDir) {
    return {"--listen", "127.0.0.1:0", "--data", dataDir};
}

}  // namespace

class TestDataFolderLock : public QObject {
    Q_OBJECT

    QTemporaryDir tmp_;

  private slots:
    void initTestCase() { QVERIFY(tmp_.isValid()); }

    void aSecondServerOnAHeldFolderExitsWithItsMessage() {
        const QString data = tmp_.filePath(QStringLiteral("held"));
        ServerProcess first;
        QVERIFY(first.start(argsFor(data)));

        const Finished second = runToEnd(argsFor(data));
        QCOMPARE(second.exitCode, kExitDataInUse);
        const QString expected =
            QStringLiteral("orvel-server: data folder: %1 is in use by another process (pid %2)")
                .arg(data)
                .arg(first.process().processId());
        QVERIFY2(second.stderrText.contains(expected), qPrintable(second.stderrText));
        QVERIFY2(!second.stderrText.contains(QStringLiteral("listening")),
                 qPrintable(second.stderrText));
        // The first one goes on serving, unharmed.
        QCOMPARE(first.process().state(), QProcess::Running);

        // Once it ends, the folder is free for the next server.
        QCOMPARE(::kill(pid_t(first.process().processId()), SIGTERM), 0);
        QVERIFY(first.process().waitForFinished(10000));
        ServerProcess next;
        QVERIFY2(next.start(argsFor(data)), qPrintable(next.stderrText()));
    }

    // Any process that holds the lock keeps servers off the folder, whatever it wrote there.
    void aFolderLockedByAnotherProcessIsRefused() {
        const QString data = tmp_.filePath(QStringLiteral("locked"));
        QVERIFY(QDir().mkpath(data));
        const QByteArray lockPath =
            QFile::encodeName(data + u'/' + QString::fromLatin1(DataDirectory::lockFileName));
        const int fd = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        QVERIFY(fd >= 0);
        QCOMPARE(::flock(fd, LOCK_EX | LOCK_NB), 0);
        const Finished refused = runToEnd(argsFor(data));
        ::close(fd);
        QCOMPARE(refused.exitCode, kExitDataInUse);
        QVERIFY2(refused.stderrText.contains(
                     QStringLiteral("orvel-server: data folder: %1 is in use by another process;")
                         .arg(data)),
                 qPrintable(refused.stderrText));

        // Released, the same folder serves; a lock file left from an earlier run is no hold.
        ServerProcess server;
        QVERIFY2(server.start(argsFor(data)), qPrintable(server.stderrText()));
    }

    // Servers that keep their data in PostgreSQL share it by design: no lock on the folder.
    void postgresServersTakeNoLock() {
        ORVEL_REQUIRE_STORE(StoreKind::Postgres);
        TestStore store(StoreKind::Postgres);
        const QString data = tmp_.filePath(QStringLiteral("shared"));
        QProcessEnvironment env = cleanEnvironment();
        env.insert(QStringLiteral("ORVEL_DATABASE_URL"),
                   QString::fromStdString(store.databaseUrl()));
        ServerProcess first;
        QVERIFY(first.start(argsFor(data), env));
        ServerProcess second;
        QVERIFY2(second.start(argsFor(data), env), qPrintable(second.stderrText()));
    }
};

QTEST_GUILESS_MAIN(TestDataFolderLock)
#include "TestDataFolderLock.moc"
