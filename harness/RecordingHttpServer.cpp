/*
 * Accepts loopback connections, gathers each socket's bytes in pending_ until takeRequest() can
 * cut out a whole request, records it and picks its reply. The reply goes to answer() from the
 * event loop, waits in held_ for release(), or is not sent at all. unanswered_ counts the open
 * requests of each socket, which lets the disconnect handler tell a client that gave up from a
 * close after an answer. Nothing arrives or leaves unless the event loop runs.
 */
#include "RecordingHttpServer.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

#include <optional>

namespace orvel::test {
namespace {

// One complete request at the front of the buffer, removed from it; absent while incomplete.
std::optional<RecordingHttpServer::Request> takeRequest(QByteArray& buffer) {
    // For "POST /a HTTP/1.1\r\nContent-Length: 2\r\n\r\nhi" the head ends at 35, the body starts
    // at 39 and 41 bytes are needed. With 40 the buffer stays untouched and the next read tries
    // again.
    const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
    if (headEnd < 0) return std::nullopt;
    const QList<QByteArray> lines = buffer.left(headEnd).split('\n');
    RecordingHttpServer::Request request;
    // value() gives an empty array for a missing part, so a short start line leaves fields empty
    // instead of reading out of range.
    const QList<QByteArray> start = lines.value(0).trimmed().split(' ');
    request.method = start.value(0);
    request.path = start.value(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        QByteArray line = lines[i];
        // Splitting at '\n' leaves a '\r' on the lines except the last, whose ending was cut off
        // with the head.
        if (line.endsWith('\r')) line.chop(1);
        const qsizetype colon = line.indexOf(':');
        // Skips lines with no colon or with no name before it.
        if (colon <= 0) continue;
        request.headers.append({line.left(colon), line.mid(colon + 1).trimmed()});
    }
    // A missing or unreadable length converts to 0, which makes the body empty.
    const qsizetype length = request.header("Content-Length").toLongLong();
    const qsizetype bodyStart = headEnd + 4;
    if (buffer.size() < bodyStart + length) return std::nullopt;
    request.body = buffer.mid(bodyStart, length);
    // Bytes after the body stay for the next pass, as they may begin another request.
    buffer.remove(0, bodyStart + length);
    return request;
}

}  // namespace

bool RecordingHttpServer::Request::hasHeader(const QByteArray& name) const {
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) return true;
    }
    return false;
}

QByteArray RecordingHttpServer::Request::header(const QByteArray& name) const {
    for (const auto& [key, value] : headers) {
        // The first of several headers with the same name wins.
        if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
    }
    return {};
}

RecordingHttpServer::RecordingHttpServer(QObject* parent) : QObject(parent) {
    connect(&server_, &QTcpServer::newConnection, this, &RecordingHttpServer::onNewConnection);
}

RecordingHttpServer::~RecordingHttpServer() {
    // The sockets outlive the members they report to while the server is torn down.
    for (QTcpSocket* socket : pending_.keys()) socket->disconnect(this);
}

bool RecordingHttpServer::listen() {
    // Port 0 lets the system choose a free port, so url() is useful only after this has succeeded.
    return server_.listen(QHostAddress::LocalHost, 0);
}

QUrl RecordingHttpServer::url() const {
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(server_.serverPort()));
}

void RecordingHttpServer::enqueue(const Reply& reply) {
    script_.enqueue(reply);
}

void RecordingHttpServer::setDefaultReply(const Reply& reply) {
    default_ = reply;
}

bool RecordingHttpServer::release() {
    if (held_.isEmpty()) return false;
    const auto [target, reply] = held_.dequeue();
    // A request whose socket is gone still uses up its place in the queue and counts as released.
    if (target) answer(target, reply);
    return true;
}

void RecordingHttpServer::releaseAll() {
    while (release()) {
    }
}

bool RecordingHttpServer::waitForRequests(int count, int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    // The count runs from construction, not from this call: after two requests, waiting for one
    // more means asking for 3.
    while (requests_.size() < count && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return requests_.size() >= count;
}

bool RecordingHttpServer::waitForAbandoned(int count, int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    // Cumulative too, like the request count.
    while (abandoned_ < count && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return abandoned_ >= count;
}

QUrl RecordingHttpServer::refusingUrl() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    // Read before close(), since a server that is not listening reports port 0.
    const quint16 port = probe.serverPort();
    probe.close();
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port));
}

void RecordingHttpServer::onNewConnection() {
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
        pending_.insert(socket, {});
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            pending_.remove(socket);
            // A connection counts once however many requests it left open. Stalled and held ones
            // are included, as only answer() lowers the count.
            if (unanswered_.take(socket) > 0) ++abandoned_;
            // Deletion is put off because the socket is still emitting this signal.
            socket->deleteLater();
        });
    }
}

void RecordingHttpServer::onReadyRead(QTcpSocket* socket) {
    QByteArray& buffer = pending_[socket];
    buffer.append(socket->readAll());
    // One read may complete several requests or none.
    while (auto request = takeRequest(buffer)) {
        requests_.append(*request);
        ++unanswered_[socket];
        const Reply reply = script_.isEmpty() ? default_ : script_.dequeue();
        // The scripted reply is used up even when it is never sent. Stall is tested first, so it
        // wins over held.
        if (reply.stall) continue;
        QPointer<QTcpSocket> target(socket);
        if (reply.held) {
            held_.enqueue({target, reply});
            continue;
        }
        // Answering closes the connection, and the disconnect handler removes the buffer this loop
        // still refers to; hence the answer waits for the event loop. The timer is dropped if the
        // server goes first, and the guarded pointer covers the socket.
        QTimer::singleShot(0, this, [this, target, reply] {
            if (target) answer(target, reply);
        });
    }
}

void RecordingHttpServer::answer(QTcpSocket* socket, const Reply& reply) {
    // Answered before the client went: the close that follows is ours.
    if (auto it = unanswered_.find(socket); it != unanswered_.end() && *it > 0) --*it;
    QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) +
                      (reply.status == 200 ? " OK" : " Status") + "\r\n";
    if (!reply.contentType.isEmpty()) head += "Content-Type: " + reply.contentType + "\r\n";
    if (!reply.retryAfter.isEmpty()) head += "Retry-After: " + reply.retryAfter + "\r\n";
    head += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    head += "Connection: close\r\n\r\n";
    socket->write(head + reply.body);
    // Closes only after the pending bytes are written, so the body is not cut short.
    socket->disconnectFromHost();
}

}  // namespace orvel::test
