// The one HTTP exchange against a loopback server: any status comes back as an answer,
// redirects are never followed, the transfer timeout and a cancel end the exchange with their
// own codes, and the hosted header set.

#include <QElapsedTimer>
#include <QNetworkRequest>
#include <QTest>

#include <QCoroTask>

#include <optional>

#include "harness/RecordingHttpServer.h"
#include "net/HttpTransport.h"
#include "support/Brand.h"

using namespace orvel;
using namespace orvel::test;
using namespace std::chrono_literals;

namespace {

using Exchange = tl::expected<HttpTransport::Response, UrlErrorCode>;

// Blocks until the exchange is over. waitFor() turns a nested event loop while the coroutine runs,
// so sockets and timers keep working although the test function itself is waiting. The 10 second
// default keeps a broken exchange from hanging the run.
Exchange exchange(const QUrl& url, const QByteArray& method, const QByteArray& body = {},
                  int timeoutMs = 10'000) {
    QNetworkRequest request(url);
    request.setTransferTimeout(timeoutMs);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("text/plain"));
    return QCoro::waitFor(HttpTransport::send(request, method, body));
}

// Starts an exchange without waiting for it, so the test can act while it is under way. A QCoro
// task runs at once up to its first suspension and carries on after the returned Task is dropped.
// That is why url and cancel come by value, living in the coroutine's own frame, while out is a
// plain pointer that must stay alive until the result is written. An empty *out means the exchange
// has not ended yet.
QCoro::Task<void> sendInto(QUrl url, CancelToken cancel, std::optional<Exchange>* out) {
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    // The token is moved into the call, yet the copy held by the test still cancels it:
    // aCancelAbortsTheExchange relies on the copies sharing one state.
    auto sending = HttpTransport::post(std::move(request), "{}", std::move(cancel));
    *out = co_await sending;
}

}  // namespace

class TestHttpTransport : public QObject {
    Q_OBJECT

  private slots:
    // The rows pair methods with success and failure codes, since a 404 or 500 must come back as a
    // value with its body and not as an UrlErrorCode. The 204 row covers an answer without a body,
    // the DELETE row a request body on a method that often has none.
    void anyStatusIsAnAnswer_data() {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("answer");
        QTest::newRow("GET 200") << QByteArray("GET") << QByteArray() << 200
                                 << QByteArray(R"({"version":"1.2"})");
        QTest::newRow("POST 500") << QByteArray("POST") << QByteArray(R"({"a":1})") << 500
                                  << QByteArray("upstream down");
        QTest::newRow("PUT 204") << QByteArray("PUT") << QByteArray("RIFF....") << 204
                                 << QByteArray();
        QTest::newRow("DELETE 404") << QByteArray("DELETE") << QByteArray("x") << 404
                                    << QByteArray(R"({"error":"account_not_found"})");
    }

    void anyStatusIsAnAnswer() {
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QByteArray, answer);
        RecordingHttpServer server;
        QVERIFY(server.listen());
        // Queued before the request goes out, because exchange() returns only once the answer is
        // in.
        server.enqueue({status, answer});

        const Exchange out = exchange(QUrl(server.url().toString() + "/api/x"), method, body);
        QVERIFY(out.has_value());
        QCOMPARE(out->status, status);
        QCOMPARE(out->body, answer);
        QCOMPARE(out->protocol, QStringLiteral("http/1.1"));
        QCOMPARE(server.requests().size(), 1);
        QCOMPARE(server.requests().first().method, method);
        QCOMPARE(server.requests().first().path, QByteArray("/api/x"));
        // A GET must arrive without a body; for the other methods the bytes reach the server
        // unchanged.
        QCOMPARE(server.requests().first().body, method == "GET" ? QByteArray() : body);
    }

    // A redirect is the answer itself: the place it names is never asked, whatever the method.
    void aRedirectIsNotFollowed_data() {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<int>("status");
        // Clients that follow redirects commonly turn a 301 or 302 into a GET, and repeat the
        // method and body on a 307 or 308, so both families are covered.
        QTest::newRow("GET 301") << QByteArray("GET") << 301;
        QTest::newRow("GET 302") << QByteArray("GET") << 302;
        QTest::newRow("POST 307") << QByteArray("POST") << 307;
        QTest::newRow("PUT 308") << QByteArray("PUT") << 308;
    }

    void aRedirectIsNotFollowed() {
        QFETCH(QByteArray, method);
        QFETCH(int, status);
        RecordingHttpServer server;
        RecordingHttpServer elsewhere;
        QVERIFY(server.listen());
        QVERIFY(elsewhere.listen());
        // The scripted reply has no field for a Location header: it rides on the content type
        // line.
        server.enqueue(
            {status, {}, "text/plain\r\nLocation: " + elsewhere.url().toEncoded() + "/x"});

        const Exchange out = exchange(server.url(), method, "body");
        QVERIFY(out.has_value());
        QCOMPARE(out->status, status);
        // A followed redirect might reach the second server a little late, so its absence is
        // watched for 200 ms and not just checked once.
        QVERIFY(!elsewhere.waitForRequests(1, 200));
        QCOMPARE(server.requests().size(), 1);
    }

    void theTransferTimeoutEndsAStalledExchange() {
        RecordingHttpServer server;
        QVERIFY(server.listen());
        server.enqueue({.stall = true});
        QElapsedTimer clock;
        clock.start();
        // The stalled reply never completes, so the 300 ms passed here is what has to end the
        // call.
        const Exchange out = exchange(server.url(), "GET", {}, 300);
        QVERIFY(!out.has_value());
        QCOMPARE(out.error(), UrlErrorCode::timedOut);
        // The bound is loose enough for a slow machine but lies below the 10 second default of
        // exchange(), so a timeout that ignored the 300 ms would fail here.
        QVERIFY2(clock.elapsed() < 5000, "the timeout did not end the exchange");
    }

    void noServerIsAConnectionFailure() {
        // A refused connection has to keep its own code, apart from the timeout tested above.
        const Exchange out = exchange(RecordingHttpServer::refusingUrl(), "POST", "{}");
        QVERIFY(!out.has_value());
        QCOMPARE(out.error(), UrlErrorCode::cannotConnectToHost);
    }

    // A cancel aborts the request on the wire and ends the exchange as cancelled, not as a
    // timeout or a network failure; one that comes before the call sends nothing.
    void aCancelAbortsTheExchange_data() {
        QTest::addColumn<bool>("beforeTheCall");
        QTest::newRow("during the exchange") << false;
        QTest::newRow("before the call") << true;
    }

    void aCancelAbortsTheExchange() {
        QFETCH(bool, beforeTheCall);
        RecordingHttpServer server;
        QVERIFY(server.listen());
        server.setDefaultReply({.stall = true});
        CancelToken cancel;
        // Cancelling ahead of sendInto() hands the call a token that is already cancelled.
        if (beforeTheCall) cancel.cancel();
        std::optional<Exchange> out;
        // No transfer timeout: without the abort the call would never end.
        sendInto(server.url(), cancel, &out);
        if (!beforeTheCall) {
            // Waiting for the request to arrive makes sure the cancel hits an exchange in flight.
            // Without it this row could cancel before anything was sent and repeat the other one.
            QVERIFY(server.waitForRequests(1));
            QVERIFY(!out);
            cancel.cancel();
        }
        // There are two layers here: the optional tells whether the coroutine has ended, the
        // expected inside it whether it ended with an answer or an error.
        QTRY_VERIFY_WITH_TIMEOUT(out.has_value(), 10000);
        QVERIFY(!out->has_value());
        QCOMPARE(out->error(), UrlErrorCode::cancelled);
        // The result alone would not show that the connection was dropped, so the server has to
        // notice it too.
        if (!beforeTheCall) QVERIFY(server.waitForAbandoned(1));
        // The count is one more than allowed: after an early cancel even a first request is wrong,
        // otherwise the first is expected and a second would be a retry.
        QVERIFY(!server.waitForRequests(beforeTheCall ? 1 : 2, 200));
    }

    void hostedHeaders_data() {
        QTest::addColumn<QString>("bearer");
        QTest::addColumn<std::optional<QString>>("session");
        QTest::addColumn<QList<QByteArray>>("headers");
        // The order matters, as rawHeaderList() is compared as a list and gives the headers in the
        // order they were set.
        const QList<QByteArray> two{"Authorization", "X-Orvel-Version"};
        QTest::newRow("signed out") << "cred-1" << std::optional<QString>() << two;
        QTest::newRow("signed in")
            << "cred-1" << std::optional<QString>("sess-1")
            << QList<QByteArray>{"Authorization", "X-Orvel-Version", "X-Orvel-Session"};
        // A line feed would end the header line and turn "X: 1" into a header of its own, so the
        // session header is left out whole, not cut or escaped.
        QTest::newRow("session with LF") << "cred-1" << std::optional<QString>("sess\nX: 1") << two;
        QTest::newRow("empty session") << "cred-1" << std::optional<QString>("") << two;
        // A bearer with a line break costs only the Authorization header; the version header is
        // still attached.
        QTest::newRow("bearer with CR")
            << "cred\r1" << std::optional<QString>() << QList<QByteArray>{"X-Orvel-Version"};
    }

    void hostedHeaders() {
        QFETCH(QString, bearer);
        QFETCH(std::optional<QString>, session);
        QFETCH(QList<QByteArray>, headers);
        // Nothing is sent: the request is only built and then inspected.
        QNetworkRequest request(QUrl("http://127.0.0.1:1/api/result"));
        // A different timeout is set first, so the 20 seconds checked below must come from
        // attachHosted() replacing it.
        request.setTransferTimeout(60'000);
        HttpTransport::attachHosted(request, bearer, session);
        QCOMPARE(request.rawHeaderList(), headers);
        QCOMPARE(request.transferTimeout(), 20'000);
        QCOMPARE(request.rawHeader("X-Orvel-Version"), Brand::version().toUtf8());
        if (headers.contains("Authorization")) {
            QCOMPARE(request.rawHeader("Authorization"), "Bearer " + bearer.toLatin1());
        }
        if (headers.contains("X-Orvel-Session")) {
            QCOMPARE(request.rawHeader("X-Orvel-Session"), session->toLatin1());
        }
    }

    void utf8_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<std::optional<QString>>("text");
        QTest::newRow("empty") << QByteArray() << std::optional<QString>("");
        QTest::newRow("Chinese") << QByteArray("识别") << std::optional<QString>("识别");
        // The three bytes EF BB BF decode to U+FEFF and stay in the text, so the result has three
        // characters, not two.
        QTest::newRow("byte order mark kept")
            << QByteArray("\xef\xbb\xbfok") << std::optional<QString>(QStringLiteral("\ufeffok"));
        // E8 AF are the first two of the three bytes of 识. The whole text is refused; the valid
        // "ok" before them is not returned.
        QTest::newRow("cut sequence") << QByteArray("ok\xe8\xaf") << std::optional<QString>();
        // E9 is é in Latin-1, but in UTF-8 it opens a three-byte sequence that never continues
        // here.
        QTest::newRow("Latin-1") << QByteArray("caf\xe9") << std::optional<QString>();
    }

    // Empty input gives an empty string, not nullopt, which is kept for bytes that are not valid
    // UTF-8.
    void utf8() {
        QFETCH(QByteArray, bytes);
        QFETCH(std::optional<QString>, text);
        QCOMPARE(HttpTransport::utf8(bytes), text);
    }
};

// The network classes need an application object and its event loop, but no display.
QTEST_GUILESS_MAIN(TestHttpTransport)
#include "TestHttpTransport.moc"
