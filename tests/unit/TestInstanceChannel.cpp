// One Orvel per user: the first process claims the channel, a later one hands its request over
// and learns who runs; a lock or socket left by a killed process does not block a new start.

#include <QHostInfo>
#include <QSignalSpy>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

#include "platform/linux/InstanceChannel.h"

using namespace orvel;

class TestInstanceChannel : public QObject {
    Q_OBJECT

  private slots:
    void aSecondProcessHandsItsRequestToTheFirst() {
        QTemporaryDir dir;
        InstanceChannel first(dir.path());
        QCOMPARE(first.claimOrForward(QStringLiteral("activate")), InstanceChannel::Role::primary);
        QSignalSpy received(&first, &InstanceChannel::received);
        // Only the user may reach the socket.
        QCOMPARE(QFileInfo(first.socketPath()).permissions() &
                     (QFile::ReadOther | QFile::WriteOther | QFile::ReadGroup | QFile::WriteGroup),
                 QFile::Permissions());

        const QString request = QStringLiteral("open\torvel://inbox\torvel://x?名=中");
        InstanceChannel second(dir.path());
        QCOMPARE(second.claimOrForward(request), InstanceChannel::Role::forwarded);
        QCOMPARE(second.primaryPid(), qint64(getpid()));
        InstanceChannel third(dir.path());
        QCOMPARE(third.claimOrForward(QStringLiteral("activate")),
                 InstanceChannel::Role::forwarded);
        QTRY_COMPARE(received.count(), 2);
        QCOMPARE(received.at(0).at(0).toString(), request);
        QCOMPARE(received.at(1).at(0).toString(), QStringLiteral("activate"));
    }

    void aKilledFirstProcessLeavesNothingThatBlocks() {
        QTemporaryDir dir;
        InstanceChannel probe(dir.path());
        // What a killed process leaves: its lock naming a PID that no longer runs, its socket.
        QFile lock(probe.lockPath());
        QVERIFY(lock.open(QIODevice::WriteOnly));
        lock.write(QByteArray::number(0x7ffffff0) + "\norvel\n" +
                   QSysInfo::machineHostName().toUtf8() + "\n");
        lock.close();
        QFile socket(probe.socketPath());
        QVERIFY(socket.open(QIODevice::WriteOnly));
        socket.close();

        InstanceChannel next(dir.path());
        QCOMPARE(next.claimOrForward(QStringLiteral("activate")), InstanceChannel::Role::primary);
        QSignalSpy received(&next, &InstanceChannel::received);
        InstanceChannel later(dir.path());
        QCOMPARE(later.claimOrForward(QStringLiteral("activate")),
                 InstanceChannel::Role::forwarded);
        QTRY_COMPARE(received.count(), 1);
    }

    void aRunningFirstProcessThatDoesNotListenIsReported() {
        QTemporaryDir dir;
        InstanceChannel probe(dir.path());
        // A live process (this one) holds the lock, nobody listens.
        QFile lock(probe.lockPath());
        QVERIFY(lock.open(QIODevice::WriteOnly));
        lock.write(QByteArray::number(qint64(getpid())) + "\n" +
                   QCoreApplication::applicationName().toUtf8() + "\n" +
                   QSysInfo::machineHostName().toUtf8() + "\n");
        lock.close();
        InstanceChannel second(dir.path());
        QCOMPARE(second.claimOrForward(QStringLiteral("activate")), InstanceChannel::Role::failed);
        QCOMPARE(second.primaryPid(), qint64(getpid()));
    }
};

QTEST_GUILESS_MAIN(TestInstanceChannel)
#include "TestInstanceChannel.moc"
