#include "InstanceChannel.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>

#include "support/Log.h"

namespace orvel {

namespace {

// A primary that holds the lock may still be starting; it listens within moments.
constexpr int kForwardMs = 3000;
// Longer lines are not requests: a peer that sends one is dropped.
constexpr qint64 kMaxLine = 64 * 1024;

}  // namespace

InstanceChannel::InstanceChannel(QString dir, QObject* parent)
    : QObject(parent),
      dir_(dir.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation)
                         : std::move(dir)) {}

InstanceChannel::~InstanceChannel() {
    // The server goes before the lock, so a new primary never finds our socket listening.
    server_.reset();
    lock_.reset();
}

void InstanceChannel::release() {
    // The server goes before the lock, as in the destructor.
    server_.reset();
    lock_.reset();
}

QString InstanceChannel::lockPath() const {
    return QDir(dir_).filePath(QStringLiteral("orvel.lock"));
}

QString InstanceChannel::socketPath() const {
    return QDir(dir_).filePath(QStringLiteral("orvel.socket"));
}

InstanceChannel::Role InstanceChannel::claimOrForward(const QString& request) {
    QDir().mkpath(dir_);
    lock_ = std::make_unique<QLockFile>(lockPath());
    // Only the PID and host in the lock decide whether it is stale, never its age: a primary
    // may run for weeks.
    lock_->setStaleLockTime(0);
    if (lock_->tryLock(0)) {
        if (listen()) return Role::primary;
        // Without the socket nobody could reach us; still run, as the only instance.
        logEvent("instance channel cannot listen; running without it");
        return Role::primary;
    }
    QString host;
    QString app;
    if (!lock_->getLockInfo(&primaryPid_, &host, &app)) primaryPid_ = 0;
    lock_.reset();
    return forward(request) ? Role::forwarded : Role::failed;
}

bool InstanceChannel::listen() {
    server_ = std::make_unique<QLocalServer>();
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    // A socket file left by a primary that was killed would refuse the new listen.
    QLocalServer::removeServer(socketPath());
    if (!server_->listen(socketPath())) return false;
    connect(server_.get(), &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = server_->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readFrom(socket); });
            readFrom(socket);
        }
    });
    return true;
}

void InstanceChannel::readFrom(QLocalSocket* socket) {
    while (socket->canReadLine()) {
        const QByteArray line = socket->readLine(kMaxLine).trimmed();
        if (!line.isEmpty()) emit received(QString::fromUtf8(line));
    }
    if (socket->bytesAvailable() > kMaxLine) socket->abort();
}

bool InstanceChannel::forward(const QString& request) {
    const QDeadlineTimer deadline(kForwardMs);
    QByteArray line = request.toUtf8();
    line.replace('\n', ' ');
    line.append('\n');
    while (!deadline.hasExpired()) {
        QLocalSocket socket;
        socket.connectToServer(socketPath());
        if (socket.waitForConnected(int(deadline.remainingTime()))) {
            socket.write(line);
            const bool written = socket.waitForBytesWritten(int(deadline.remainingTime()));
            socket.disconnectFromServer();
            if (socket.state() != QLocalSocket::UnconnectedState) socket.waitForDisconnected(500);
            if (written) return true;
        }
        QThread::msleep(50);
    }
    return false;
}

}  // namespace orvel
