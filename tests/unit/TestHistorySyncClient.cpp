// The history synchronisation's four requests against a recording loopback server: what each
// sends, byte for byte, and how each answer is taken.

#include <QCoroTask>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include "audio/Wav.h"
#include "harness/RecordingHttpServer.h"
#include "sync/HistorySyncClient.h"

using namespace orvel;
using namespace orvel::test;
using Outcome = tl::expected<QByteArray, RequestFailure>;

namespace {

// Names the request that run() makes, so a data table can pair the same statuses or failures with
// each of the four operations.
enum class Op { push, pull, putAudio, getAudio };

// Besides letters and digits it holds the signs - . _ ~ + / and =, so each accepted request also
// shows that the session check lets these through and that they reach the Authorization header
// unescaped.
const QString kSession = QStringLiteral("sess-Az09._~+/=");
const QString kCloudId = QStringLiteral("3f2b8c1e-9a4d-4e6f-8b2a-1c3d5e7f9a0b");

// Sets only what the byte-exact push test needs to see; status, deleted and hasAudio stay at their
// defaults and the other texts stay unset. The fraction .125 is exact in binary, so the expected
// JSON can be written by hand.
HistorySyncRecord record(const QString& cloudId, double updatedAt) {
    HistorySyncRecord r;
    r.cloudId = cloudId;
    r.createdAt = 1718000000.125;
    r.updatedAt = updatedAt;
    r.engine = QStringLiteral("grok");
    r.text = QStringLiteral("你好");
    r.outputMode = QStringLiteral("raw");
    return r;
}

// Plays the backend's side of a pull. toJson() writes hasAudio as false here, and the insert
// replaces it with true, so a decoded true can only have come from the page. The times must be
// finite, because the optional that toJson() gives is read without a check.
QByteArray pageOf(const QList<HistorySyncRecord>& records) {
    QJsonArray items;
    for (const auto& r : records) {
        QJsonObject o = *r.toJson();
        o.insert("hasAudio", true);
        items.append(o);
    }
    return QJsonDocument(QJsonObject{{"items", items}}).toJson();
}

// Runs one operation; its result as bytes (the pulled records re-encoded) or the failure.
Outcome run(Op op, const QUrl& base, const QString& session = kSession, double since = 0) {
    // Each operation has its own result type; the cases fold them into one Outcome so that the
    // table-driven tests can compare failures without knowing which request was made.
    switch (op) {
        case Op::push: {
            auto done = QCoro::waitFor(HistorySyncClient::push(
                session, {record(kCloudId, 1718000001.5)}, base, std::chrono::seconds(10)));
            if (!done) return tl::unexpected(done.error());
            // A push has no payload to hand back, so success is an empty array; putAudio does the
            // same.
            return QByteArray();
        }
        case Op::pull: {
            auto items = QCoro::waitFor(
                HistorySyncClient::pull(session, since, base, std::chrono::seconds(10)));
            if (!items) return tl::unexpected(items.error());
            // Re-encoding needs finite times, which holds for records decoded from JSON, as JSON
            // has no form for NaN or infinity.
            return *HistorySyncClient::PushBody{*items}.encode();
        }
        case Op::putAudio: {
            auto done = QCoro::waitFor(HistorySyncClient::putAudio(
                session, kCloudId, Wav::encode(QByteArray(6400, '\x05')), base,
                std::chrono::seconds(10)));
            if (!done) return tl::unexpected(done.error());
            return QByteArray();
        }
        case Op::getAudio:
            return QCoro::waitFor(
                HistorySyncClient::getAudio(session, kCloudId, base, std::chrono::seconds(10)));
    }
    // Each enumerator returns inside the switch; this only gives the function a value on the path
    // after it.
    return QByteArray();
}

// The return converts the OrvelError to a RequestFailure, the type the client's results carry, so
// the tests can compare errors directly.
RequestFailure permission(const QString& text) {
    return OrvelError::permission(text);
}

}  // namespace

// Lets Op be a column type in the data tables. The macro specialises a Qt template, so it has to
// stand at global scope, after the enum and outside the namespaces.
Q_DECLARE_METATYPE(Op)

class TestHistorySyncClient : public QObject {
    Q_OBJECT

  private slots:
    // Qt Test calls this before each test function and again before each data row, so replies and
    // recorded requests never carry over. The checks on request 0 and on a total of one request
    // rely on that.
    void init() {
        server_ = std::make_unique<RecordingHttpServer>();
        QVERIFY(server_->listen());
    }

    void pushSendsTheRecordsInOrder() {
        // The reply is queued first because waitFor() below comes back only once the request has
        // finished.
        server_->enqueue({200, {}});
        // The order b, a is sorted neither by cloudId nor by rising updatedAt (2, then 1.25), so a
        // client that sorted either way would change the body.
        const auto done = QCoro::waitFor(
            HistorySyncClient::push(kSession, {record("b", 2), record("a", 1.25)}, server_->url()));
        QVERIFY(done);
        // value(0) gives an empty request when none arrived, so a missing request fails the
        // comparisons below instead of reading past the end.
        const auto request = server_->requests().value(0);
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.path, QByteArray("/api/account/history"));
        QCOMPARE(request.header("Authorization"), "Bearer " + kSession.toLatin1());
        QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
        // QJsonObject keeps its keys sorted, which makes a whole-body comparison possible. A whole
        // time such as 2 is written without a fraction here, unlike the cursor in a pull's query,
        // and unset texts leave no key at all.
        QCOMPARE(
            request.body,
            QByteArray(R"({"items":[{"cloudId":"b","createdAt":1718000000.125,"deleted":false,)"
                       R"("engine":"grok","hasAudio":false,"outputMode":"raw","status":"ok",)"
                       R"("text":"你好","updatedAt":2},{"cloudId":"a",)"
                       R"("createdAt":1718000000.125,"deleted":false,"engine":"grok",)"
                       R"("hasAudio":false,"outputMode":"raw","status":"ok","text":"你好",)"
                       R"("updatedAt":1.25}]})"));
    }

    // Having nothing to push is no shortcut inside the client: the request still goes out, with a
    // valid body.
    void anEmptyPushSendsAnEmptyList() {
        server_->enqueue({200, {}});
        QVERIFY(QCoro::waitFor(HistorySyncClient::push(kSession, {}, server_->url())));
        QCOMPARE(server_->requests().value(0).body, QByteArray(R"({"items":[]})"));
    }

    // The cursor is written as plain decimal digits with at least one digit after the point, so 0
    // becomes 0.0.
    void pullAsksAfterTheCursor_data() {
        QTest::addColumn<double>("since");
        QTest::addColumn<QByteArray>("path");
        QTest::newRow("zero") << 0.0 << QByteArray("/api/account/history?since=0.0");
        QTest::newRow("whole seconds")
            << 1718000000.0 << QByteArray("/api/account/history?since=1718000000.0");
        QTest::newRow("fraction") << 1718000000.125
                                  << QByteArray("/api/account/history?since=1718000000.125");
        // 1718000000.1 has no exact binary form; the query must carry the shortest digits that
        // give the same double, not its long expansion.
        QTest::newRow("shortest digits")
            << 1718000000.1 << QByteArray("/api/account/history?since=1718000000.1");
        // A usual shortest form would be 1e+21, whose plus sign can be read as a space in a query;
        // here all 22 digits are written out.
        QTest::newRow("no exponent")
            << 1e21 << QByteArray("/api/account/history?since=1000000000000000000000.0");
        QTest::newRow("small") << 0.000125 << QByteArray("/api/account/history?since=0.000125");
    }

    void pullAsksAfterTheCursor() {
        QFETCH(double, since);
        QFETCH(QByteArray, path);
        server_->enqueue({200, R"({"items":[]})"});
        const auto items = QCoro::waitFor(HistorySyncClient::pull(kSession, since, server_->url()));
        QVERIFY(items);
        // A page without records is a success with an empty list, not a failure.
        QVERIFY(items->isEmpty());
        const auto request = server_->requests().value(0);
        QCOMPARE(request.method, QByteArray("GET"));
        QCOMPARE(request.path, path);
        QCOMPARE(request.header("Authorization"), "Bearer " + kSession.toLatin1());
        QVERIFY(!request.hasHeader("Content-Type"));
        QVERIFY(request.body.isEmpty());
        // The cursor written reads back to the very same double.
        const QByteArray written = path.mid(path.indexOf('=') + 1);
        QCOMPARE(written.toDouble(), since);
    }

    void pullAnswersTheRecords() {
        const QList<HistorySyncRecord> sent{record(kCloudId, 1718000003.375), record("x", 9)};
        server_->enqueue({200, pageOf(sent)});
        const auto items = QCoro::waitFor(HistorySyncClient::pull(kSession, 5, server_->url()));
        QVERIFY(items);
        QCOMPARE(items->size(), 2);
        HistorySyncRecord expected = sent[0];
        // pageOf() put true on the wire where the sent record had false; the other fields must
        // come back equal, so the whole record is compared.
        expected.hasAudio = true;
        QCOMPARE(items->at(0), expected);
        QCOMPARE(items->at(1).cloudId, QStringLiteral("x"));
    }

    // Infinity has no decimal form for the query, so pull() fails before any request, with the
    // same message as a sync the account refused.
    void aCursorThatCannotBeWrittenSendsNothing() {
        const auto items = QCoro::waitFor(HistorySyncClient::pull(
            kSession, std::numeric_limits<double>::infinity(), server_->url()));
        QVERIFY(!items);
        QCOMPARE(items.error(), permission("历史没能跟账号对齐。"));
        // Gives a stray request a moment to arrive; looking at the recorded list at once could
        // miss one still on its way.
        QVERIFY(!server_->waitForRequests(1, 100));
    }

    void audioTravelsUnchanged() {
        const QByteArray wav = Wav::encode(QByteArray(6400, '\x05'));
        // Replies are used in order: this one answers the PUT, whose success does not depend on
        // the body, and the next answers the GET. That one is labelled as plain bytes, not
        // audio/wav, and must be accepted all the same.
        server_->enqueue({200, "ignored"});
        server_->enqueue({200, wav, "application/octet-stream"});
        QVERIFY(
            QCoro::waitFor(HistorySyncClient::putAudio(kSession, kCloudId, wav, server_->url())));
        const auto got =
            QCoro::waitFor(HistorySyncClient::getAudio(kSession, kCloudId, server_->url()));
        QCOMPARE(got, Outcome(wav));

        const auto put = server_->requests().value(0);
        QCOMPARE(put.method, QByteArray("PUT"));
        QCOMPARE(put.path, "/api/account/history/audio?cloudId=" + kCloudId.toLatin1());
        QCOMPARE(put.header("Content-Type"), QByteArray("audio/wav"));
        QCOMPARE(put.header("Authorization"), "Bearer " + kSession.toLatin1());
        QCOMPARE(put.body, wav);
        const auto get = server_->requests().value(1);
        QCOMPARE(get.method, QByteArray("GET"));
        // Upload and download have to name the recording by the same path and query, or a stored
        // file would not be found again.
        QCOMPARE(get.path, put.path);
        QVERIFY(get.body.isEmpty());
    }

    // Without escaping, the & would end the value and start another parameter, leaving the cloudId
    // as "a b". The space becomes %20, & becomes %26, = becomes %3D and / becomes %2F.
    void aCloudIdIsEscapedInTheQuery() {
        server_->enqueue({200, {}});
        QVERIFY(QCoro::waitFor(HistorySyncClient::getAudio(kSession, "a b&c=d/", server_->url())));
        QCOMPARE(server_->requests().value(0).path,
                 QByteArray("/api/account/history/audio?cloudId=a%20b%26c%3Dd%2F"));
    }

    // An empty 200 answer counts as success here, so a caller that needs real audio has to look at
    // the size itself.
    void anEmptyAudioBodyIsReturnedAsItCame() {
        server_->enqueue({200, {}});
        QCOMPARE(QCoro::waitFor(HistorySyncClient::getAudio(kSession, kCloudId, server_->url())),
                 Outcome(QByteArray()));
    }

    void onlyStatus200IsASuccess_data() {
        QTest::addColumn<Op>("op");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        const QString failed = QStringLiteral("历史没能跟账号对齐。");
        const QString expired = QStringLiteral("登录已失效，历史没能跟账号对齐。");
        const std::pair<const char*, Op> ops[] = {{"push", Op::push},
                                                  {"pull", Op::pull},
                                                  {"putAudio", Op::putAudio},
                                                  {"getAudio", Op::getAudio}};
        // Six statuses for each of four operations give 24 rows. 201 and 204 fail although they
        // are in the success range, and 401 alone gets the expired-login text; 403 gets the
        // general one.
        for (const auto& [name, op] : ops) {
            QTest::addRow("%s 204", name) << op << 204 << failed;
            QTest::addRow("%s 201", name) << op << 201 << failed;
            QTest::addRow("%s 401", name) << op << 401 << expired;
            QTest::addRow("%s 403", name) << op << 403 << failed;
            QTest::addRow("%s 500", name) << op << 500 << failed;
            QTest::addRow("%s 302", name) << op << 302 << failed;
        }
        // The account's quota is used up.
        QTest::addRow("push 507") << Op::push << 507
                                  << QStringLiteral("账号的历史已存满，新的历史只留在这台电脑。");
        // Push and putAudio have separate texts for 507, since one speaks of history rows and the
        // other of recordings.
        QTest::addRow("putAudio 507")
            << Op::putAudio << 507
            << QStringLiteral("账号的录音空间已满，新的录音只留在这台电脑。");
    }

    void onlyStatus200IsASuccess() {
        QFETCH(Op, op);
        QFETCH(int, status);
        QFETCH(QString, message);
        // The body is a valid empty page, so a pull that fails here fails for its status and not
        // because decoding went wrong.
        RecordingHttpServer::Reply reply{status, R"({"items":[]})"};
        server_->enqueue(reply);
        const Outcome out = run(op, server_->url());
        QVERIFY(!out);
        QCOMPARE(out.error(), permission(message));
        QCOMPARE(describe(out.error()), message);
        // One request in all: the client itself does not try again after a refusal.
        QCOMPARE(server_->requests().size(), 1);
    }

    void aBadPullPageIsADecodingError_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("empty object") << QByteArray("{}");
        // The first item is valid, so the failure must come from the second: one bad record
        // rejects the page rather than being dropped from it.
        QJsonObject first = *record("a", 1).toJson(), second = *record("b", 2).toJson();
        second.remove("status");
        QTest::newRow("second item lacks status")
            << QJsonDocument(QJsonObject{{"items", QJsonArray{first, second}}}).toJson();
        QTest::newRow("not JSON") << QByteArray("<html>");
    }

    void aBadPullPageIsADecodingError() {
        QFETCH(QByteArray, body);
        server_->enqueue({200, body});
        const auto items = QCoro::waitFor(HistorySyncClient::pull(kSession, 0, server_->url()));
        QVERIFY(!items);
        // A broken page is reported as a decoding error, kept apart from the permission errors
        // that statuses produce.
        QCOMPARE(items.error(), RequestFailure(CodingError{CodingError::Direction::decoding}));
    }

    void aConnectionFailureKeepsItsOwnError_data() {
        QTest::addColumn<Op>("op");
        QTest::newRow("push") << Op::push;
        QTest::newRow("pull") << Op::pull;
        QTest::newRow("putAudio") << Op::putAudio;
        QTest::newRow("getAudio") << Op::getAudio;
    }

    void aConnectionFailureKeepsItsOwnError() {
        QFETCH(Op, op);
        const Outcome out = run(op, RecordingHttpServer::refusingUrl());
        QVERIFY(!out);
        // A failure below HTTP keeps its own code and is not turned into one of the permission
        // messages, so callers can tell an unreachable host from a refusal.
        QCOMPARE(out.error(), RequestFailure(UrlErrorCode::cannotConnectToHost));
    }

    // A token the backend cannot have issued never reaches a header line.
    void aSessionThatIsNoHeaderTokenSendsNothing_data() {
        QTest::addColumn<Op>("op");
        QTest::addColumn<QString>("session");
        // Put into a header as it stands, this value would end the Authorization line and add a
        // second header.
        QTest::newRow("push, line break") << Op::push << "tok\r\nX-Injected: 1";
        QTest::newRow("pull, space") << Op::pull << "tok en";
        QTest::newRow("putAudio, empty") << Op::putAudio << "";
        QTest::newRow("getAudio, non-ASCII") << Op::getAudio << "tök";
    }

    void aSessionThatIsNoHeaderTokenSendsNothing() {
        QFETCH(Op, op);
        QFETCH(QString, session);
        const Outcome out = run(op, server_->url(), session);
        QVERIFY(!out);
        // The same error as a 401 answer, so callers handle an unusable session and an expired one
        // in one way.
        QCOMPARE(out.error(), permission("登录已失效，历史没能跟账号对齐。"));
        QVERIFY(!server_->waitForRequests(1, 100));
    }

    void aRedirectIsNotFollowed() {
        RecordingHttpServer other;
        QVERIFY(other.listen());
        server_->enqueue({307, {}});
        const auto items = QCoro::waitFor(HistorySyncClient::pull(kSession, 0, server_->url()));
        QVERIFY(!items);
        QVERIFY(!other.waitForRequests(1, 100));
    }

  private:
    std::unique_ptr<RecordingHttpServer> server_;
};

// The requests need a running event loop, which this main provides through a core application
// without any GUI. The moc include after it is needed because the Q_OBJECT class is defined in a
// .cpp file.
QTEST_GUILESS_MAIN(TestHistorySyncClient)
#include "TestHistorySyncClient.moc"
