#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QQueue>
#include <QTcpServer>
#include <QUrl>

class QTcpSocket;

namespace orvel::test {

// An HTTP/1.1 server on 127.0.0.1 for client tests: it records every request exactly as it
// arrived (method, path, headers, body bytes) and answers each with the next scripted reply:
// at once, when the test releases it (so the test, not the wall clock, orders answers against
// everything else), or never. Bodies must come with Content-Length. Main thread.
class RecordingHttpServer : public QObject {
  public:
    struct Request {
        QByteArray method;
        QByteArray path;
        QList<QPair<QByteArray, QByteArray>> headers;  // in order, names as sent
        QByteArray body;

        bool hasHeader(const QByteArray& name) const;     // name compared ignoring case
        QByteArray header(const QByteArray& name) const;  // empty when absent
    };

    struct Reply {
        int status = 200;
        QByteArray body;
        QByteArray contentType = "application/json";
        bool held = false;      // answered only by release() or releaseAll()
        bool stall = false;     // keep the connection open and never answer
        QByteArray retryAfter;  // a "Retry-After" header's value, when not empty
    };

    explicit RecordingHttpServer(QObject* parent = nullptr);
    ~RecordingHttpServer() override;

    bool listen();
    QUrl url() const;  // "http://127.0.0.1:<port>", no trailing slash

    // Replies are used in order; once they run out, the default reply answers.
    void enqueue(const Reply& reply);
    void setDefaultReply(const Reply& reply);

    // Requests whose held reply waits for its release.
    int heldCount() const { return int(held_.size()); }
    // Answers the oldest held request (nothing when its client has gone meanwhile); false when
    // none was held.
    bool release();
    void releaseAll();

    QList<Request> requests() const { return requests_; }
    // Runs the event loop until `count` requests have arrived or the time is up.
    bool waitForRequests(int count, int timeoutMs = 5000);

    // Runs the event loop until the client has closed `count` connections while a request on
    // them still waited for its answer, or the time is up.
    bool waitForAbandoned(int count, int timeoutMs = 5000);

    // A loopback URL that nothing listens on, so that connecting is refused.
    static QUrl refusingUrl();

  private:
    void onNewConnection();
    void onReadyRead(QTcpSocket* socket);
    void answer(QTcpSocket* socket, const Reply& reply);

    QTcpServer server_;
    QHash<QTcpSocket*, QByteArray> pending_;
    QHash<QTcpSocket*, int> unanswered_;  // requests received and not yet answered
    int abandoned_ = 0;                   // connections closed by the client before their answer
    QQueue<Reply> script_;
    QQueue<QPair<QPointer<QTcpSocket>, Reply>> held_;
    Reply default_;
    QList<Request> requests_;
};

}  // namespace orvel::test
