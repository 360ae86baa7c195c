// Result telemetry against a recording loopback server: who sends, exactly what, and the one
// log line it leaves.

#include <QCoroTask>
#include <QTest>

#include "CloudFixture.h"
#include "harness/LogCapture.h"
#include "sync/ResultTelemetry.h"

using namespace orvel;
using namespace orvel::test;

namespace {

// Keeps just the captured lines that contain this text, so callers can compare the whole list: a
// missing line or a second one fails the test, while unrelated logging does not.
QStringList telemetryLines(const LogCapture& log) {
    return log.lines().filter(QStringLiteral("result telemetry"));
}

// Blocks until the coroutine has finished, running the event loop meanwhile, so callers can check
// the requests and the log as soon as this returns. Leaving out metrics passes an empty optional,
// which is not the same as an empty object.
void submit(CloudFixture& f, const QString& result, std::optional<QJsonObject> metrics = {}) {
    QCoro::waitFor(ResultTelemetry::submit(&f.scheduler, &f.keychain, f.install.get(),
                                           f.server.url(), result, std::move(metrics)));
}

}  // namespace

class TestResultTelemetry : public QObject {
    Q_OBJECT

  private slots:
    void installsWithoutACredentialOfTheirOwnSendNothing_data() {
        QTest::addColumn<std::optional<QByteArray>>("credential");
        QTest::newRow("none") << std::optional<QByteArray>();
        QTest::newRow("empty") << std::optional<QByteArray>("");
        // A credential equal to the built-in token counts as none of the install's own.
        QTest::newRow("the built-in client token") << std::optional<QByteArray>(ORVEL_CLIENT_TOKEN);
    }

    void installsWithoutACredentialOfTheirOwnSendNothing() {
        QFETCH(std::optional<QByteArray>, credential);
        CloudFixture f(credential);
        LogCapture log;
        submit(f, "verified_success");
        // The submit has already finished here; the wait leaves time for a stray request to arrive
        // before its absence is accepted.
        QVERIFY(!f.server.waitForRequests(1, 200));
        QCOMPARE(telemetryLines(log), QStringList());
    }

    void theRequestCarriesTheLabelAndTheHostedHeaders_data() {
        QTest::addColumn<std::optional<QByteArray>>("session");
        QTest::addColumn<std::optional<QJsonObject>>("metrics");
        QTest::addColumn<QByteArray>("body");
        const QJsonObject dictation{{"audio_ms", 4200},
                                    {"finish_to_insert_ms", 830},
                                    {"output_chars", 37},
                                    {"route", "cloud"}};
        QTest::newRow("label alone, signed out")
            << std::optional<QByteArray>() << std::optional<QJsonObject>()
            << QByteArray(R"({"result":"verified_success"})");
        // QJsonObject keeps its keys sorted, so "metrics" comes before "result" in the bytes,
        // whatever order the sender inserts them in.
        QTest::newRow("metrics, signed in")
            << std::optional<QByteArray>("sess-42") << std::optional(dictation)
            << QByteArray(R"({"metrics":{"audio_ms":4200,"finish_to_insert_ms":830,)"
                          R"("output_chars":37,"route":"cloud"},"result":"verified_success"})");
        // An optional holding an empty object still writes the "metrics" key, whereas the unset
        // optional in the first row drops it.
        QTest::newRow("empty metrics object")
            << std::optional<QByteArray>() << std::optional(QJsonObject())
            << QByteArray(R"({"metrics":{},"result":"verified_success"})");
    }

    void theRequestCarriesTheLabelAndTheHostedHeaders() {
        QFETCH(std::optional<QByteArray>, session);
        QFETCH(std::optional<QJsonObject>, metrics);
        QFETCH(QByteArray, body);
        CloudFixture f;
        // Stored before the submit, so that the request can pick the session up.
        if (session) f.storeSession(*session);
        f.server.enqueue({200, R"({"ok":true})"});
        LogCapture log;
        submit(f, "verified_success", metrics);

        // A failed compare returns from the test, so first() below never runs on an empty list.
        QCOMPARE(f.server.requests().size(), 1);
        const auto request = f.server.requests().first();
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.path, QByteArray("/api/result"));
        QCOMPARE(request.header("Authorization"), QByteArray("Bearer cred-0123"));
        QCOMPARE(request.header("X-Orvel-Version"), QByteArray("0.1.0"));
        QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
        // Signed out, the header must be absent altogether, not present with an empty value.
        QCOMPARE(request.hasHeader("X-Orvel-Session"), session.has_value());
        if (session) QCOMPARE(request.header("X-Orvel-Session"), *session);
        QCOMPARE(request.body, body);
        QCOMPARE(telemetryLines(log),
                 QStringList{"[语] result telemetry=verified_success status=200"});
    }

    void failuresEndInOneLogLine_data() {
        QTest::addColumn<bool>("reachable");
        QTest::addColumn<QString>("line");
        QTest::newRow("500") << true << "[语] result telemetry=likely_failed status=500";
        // Without a response there is no status to report, so the line ends in failed= and the
        // error text.
        QTest::newRow("no connection")
            << false << "[语] result telemetry=likely_failed failed=未能连接到服务器。";
    }

    void failuresEndInOneLogLine() {
        QFETCH(bool, reachable);
        QFETCH(QString, line);
        CloudFixture f;
        // Only the reachable row gets this reply; its HTML body must not show up in the log line.
        f.server.enqueue({500, "<html>oops</html>", "text/html"});
        const QUrl base = reachable ? f.server.url() : RecordingHttpServer::refusingUrl();
        LogCapture log;
        // Called directly because the submit helper is tied to the recording server's address, and
        // one row needs the refusing one.
        QCoro::waitFor(ResultTelemetry::submit(&f.scheduler, &f.keychain, f.install.get(), base,
                                               "likely_failed"));
        QCOMPARE(telemetryLines(log), QStringList{line});
    }
};

QTEST_GUILESS_MAIN(TestResultTelemetry)
#include "TestResultTelemetry.moc"
