// Problem-report delivery against a recording loopback server: the exact request, and how
// every kind of answer is judged.

#include <QCoroTask>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include "harness/RecordingHttpServer.h"
#include "sync/ReportClient.h"

using namespace orvel;
using namespace orvel::test;
using Submitted = tl::expected<QString, RequestFailure>;

namespace {

// 2026-03-01T08:15:00Z and a quarter of a second.
constexpr double kCreatedAt = 1772352900.25;

// The evidence decides the kind that is sent: "pipeline_bug" with it and "recognition" without it.
// dictationId is set here but does not appear in either expected body.
FeedbackReport reportWith(std::optional<ReportEvidence> evidence) {
    FeedbackReport report;
    report.id = 9007199254740993;  // beyond a double's exact integers
    report.dictationId = 7;
    report.text = QStringLiteral("今天天气很好。");
    report.engine = QStringLiteral("grok");
    report.note = QStringLiteral("把“很”听成了“狠”");
    report.evidence = std::move(evidence);
    report.createdAt = Date::fromSeconds(kCreatedAt);
    return report;
}

// The recogniser's mistake stands in the raw and normalized texts and is gone from the processed
// and final ones, so swapping two fields across that divide changes the body. The metadata is a
// string that itself holds JSON, so it travels quoted and escaped, not as a nested object.
ReportEvidence evidence() {
    ReportEvidence e;
    e.rawText = QStringLiteral("今天天气狠好");
    e.normalizedText = QStringLiteral("今天天气狠好");
    e.processedText = QStringLiteral("今天天气很好。");
    e.finalText = QStringLiteral("今天天气很好。");
    e.polishMetadata = QStringLiteral(R"({"mode":"clean"})");
    return e;
}

Submitted submit(RecordingHttpServer& server, FeedbackReport report) {
    return QCoro::waitFor(ReportClient::submit(std::move(report), server.url()));
}

QString prefixed(const QString& detail) {
    return QStringLiteral("报告没送到官方：") + detail;
}

}  // namespace

class TestReportClient : public QObject {
    Q_OBJECT

  private slots:
    // Qt Test runs this before each test function and again for each data row, so no queued reply
    // or recorded request leaks from one row into the next.
    void init() {
        server_ = std::make_unique<RecordingHttpServer>();
        QVERIFY(server_->listen());
    }

    void theRequestCarriesTheReportAsItsBody_data() {
        QTest::addColumn<bool>("withEvidence");
        QTest::addColumn<QByteArray>("body");
        // The body is compared byte for byte: compact, with keys in alphabetical order, the order
        // QJsonObject keeps. The id must stay an integer on the way, since as a double
        // 9007199254740993 would become 9007199254740992.
        QTest::newRow("with evidence")
            << true
            << QByteArray(
                   R"({"app":"Orvel","created_at":"2026-03-01T08:15:00Z","engine":"grok",)"
                   R"("evidence":{"final_text":"今天天气很好。","normalized_text":"今天天气狠好",)"
                   "\"polish_metadata\":\"{\\\"mode\\\":\\\"clean\\\"}\","
                   R"("processed_text":"今天天气很好。",)"
                   R"("raw_text":"今天天气狠好"},"kind":"pipeline_bug","local_id":9007199254740993,)"
                   R"("note":"把“很”听成了“狠”","text":"今天天气很好。","version":"0.1.0"})");
        // Without evidence the key is left out altogether, not sent as null.
        QTest::newRow("without evidence")
            << false
            << QByteArray(
                   R"({"app":"Orvel","created_at":"2026-03-01T08:15:00Z","engine":"grok",)"
                   R"("kind":"recognition","local_id":9007199254740993,)"
                   R"("note":"把“很”听成了“狠”","text":"今天天气很好。","version":"0.1.0"})");
    }

    void theRequestCarriesTheReportAsItsBody() {
        QFETCH(bool, withEvidence);
        QFETCH(QByteArray, body);
        server_->enqueue({200, R"({"ok":true,"id":"r-17"})"});
        const Submitted id =
            submit(*server_, reportWith(withEvidence ? std::optional(evidence()) : std::nullopt));
        QCOMPARE(id, Submitted(QStringLiteral("r-17")));
        QCOMPARE(server_->requests().size(), 1);
        const auto request = server_->requests().first();
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.path, QByteArray("/api/reports"));
        QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
        QCOMPARE(request.header("Authorization"), QByteArray("Bearer " ORVEL_REPORT_INGEST_TOKEN));
        // The token is a string literal fixed at compile time. A build that defines it empty or
        // cut short fails here, which the header comparison above could not notice because it uses
        // the same macro.
        QCOMPARE(QByteArray(ORVEL_REPORT_INGEST_TOKEN).size(), 24);
        QCOMPARE(request.body, body);
    }

    // The creation time is sent in UTC whatever the local zone, without fractions.
    void theCreationTimeIsUtcInWholeSeconds_data() {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("fraction dropped") << kCreatedAt << "2026-03-01T08:15:00Z";
        // Rounding to the nearest second would move this time to 00:00:00 of the next day.
        QTest::newRow("just before midnight") << 1772409599.999 << "2026-03-01T23:59:59Z";
        QTest::newRow("the epoch") << 0.0 << "1970-01-01T00:00:00Z";
        // The fraction is dropped towards the past, not towards zero: -0.5 belongs to second -1,
        // which is 23:59:59, while cutting it to 0 would give the epoch itself.
        QTest::newRow("before the epoch") << -0.5 << "1969-12-31T23:59:59Z";
    }

    void theCreationTimeIsUtcInWholeSeconds() {
        QFETCH(double, seconds);
        QFETCH(QString, text);
        // A null array records that TZ was not set, so it is removed again below. Setting it to an
        // empty string instead would not restore the local zone.
        const QByteArray oldZone = qEnvironmentVariableIsSet("TZ") ? qgetenv("TZ") : QByteArray();
        // Shanghai is eight hours ahead of UTC, so text written in local time would show 16:15:00
        // for the first row instead of 08:15:00.
        qputenv("TZ", "Asia/Shanghai");
        // The C library rereads TZ when tzset is called, hence a call after the change and another
        // after the restore.
        tzset();
        const QString written = ReportClient::createdAtText(Date::fromSeconds(seconds));
        if (oldZone.isNull()) {
            qunsetenv("TZ");
        } else {
            qputenv("TZ", oldZone);
        }
        tzset();
        // The comparison waits until the zone is restored, because a failing QCOMPARE returns at
        // once and would leave the later tests in the Shanghai zone.
        QCOMPARE(written, text);
    }

    void answersAreJudged_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("id");       // success when not empty
        QTest::addColumn<QString>("message");  // otherwise

        // The markup before the filler is 55 characters long, so a cut at 180 keeps it and the
        // first 125 of the 300 x's.
        const QString html = QStringLiteral(
                                 "<html><head><title>502 Bad Gateway</title></head>"
                                 "<body>") +
                             QString(300, u'x') + QStringLiteral("</body></html>");
        const QString family =
            QStringLiteral("👨‍👩‍👧");  // one character of five code points
        QString chinese;
        // The characters are consecutive and all different, so a cut at the wrong place or a lost
        // character changes the expected text.
        for (int i = 0; i < 200; ++i) chinese += QChar(u'字' + i);

        QTest::newRow("ok with id")
            << 200 << QByteArray(R"({"ok":true,"id":"r-1"})") << "r-1" << QString();
        QTest::newRow("any 2xx with id")
            << 202 << QByteArray(R"({"ok":true,"id":"r-2"})") << "r-2" << QString();
        // A JSON answer is never shown as it is: its message, or its status.
        QTest::newRow("ok without id")
            << 200 << QByteArray(R"({"ok": true})") << QString() << prefixed("HTTP 200");
        // The body's ok field counts even when the status is 200.
        QTest::newRow("ok false with error")
            << 200 << QByteArray(R"({"ok":false,"error":"报告太长了"})") << QString()
            << prefixed("报告太长了");
        QTest::newRow("refused with error")
            << 400 << QByteArray(R"({"ok":false,"error":"unknown engine"})") << QString()
            << prefixed("unknown engine");
        // The number is not turned into the text "17". With no error message to show either, the
        // failure falls back to the status.
        QTest::newRow("an id that is a number fails decoding")
            << 200 << QByteArray(R"({"ok":true,"id":17})") << QString() << prefixed("HTTP 200");
        // The status outranks the body: an answer that reads like a success is still a failure
        // under 500.
        QTest::newRow("ok id but status 500")
            << 500 << QByteArray(R"({"ok":true,"id":"r-3"})") << QString() << prefixed("HTTP 500");
        QTest::newRow("the server's plain refusal")
            << 503 << QByteArray(R"({"error":"server busy"})") << QString()
            << prefixed("server busy");
        QTest::newRow("a nested message")
            << 502 << QByteArray(R"({"error":{"message":"upstream down"}})") << QString()
            << prefixed("upstream down");
        QTest::newRow("html page cut to 180")
            << 500 << html.toUtf8() << QString() << prefixed(html.left(180));
        // An empty body leaves the bare prefix without a status, unlike the undecodable body in
        // the next row.
        QTest::newRow("empty body 503") << 503 << QByteArray() << QString() << prefixed("");
        QTest::newRow("not UTF-8")
            << 502 << QByteArray("\xff\xfe\xfa broken") << QString() << prefixed("HTTP 502");
        QTest::newRow("200 Chinese characters cut to 180")
            << 500 << QJsonDocument(QJsonObject{{"ok", false}, {"error", chinese}}).toJson()
            << QString() << prefixed(chinese.left(180));
        // One family takes eight UTF-16 units, so a cut at 180 units would keep 22 of them and
        // half of another. Counting characters as the reader sees them keeps 180 whole.
        QTest::newRow("graphemes, not code units")
            << 500 << family.repeated(200).toUtf8() << QString() << prefixed(family.repeated(180));
    }

    void answersAreJudged() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, id);
        QFETCH(QString, message);
        // Even the JSON rows are served as text/html, so the outcome has to come from the body and
        // not from the declared type.
        server_->enqueue({status, body, "text/html"});
        const Submitted out = submit(*server_, reportWith(std::nullopt));
        if (!id.isEmpty()) {
            QCOMPARE(out, Submitted(id));
            return;
        }
        QVERIFY(!out);
        QCOMPARE(out.error(), RequestFailure(OrvelError::config(message)));
        QCOMPARE(describe(out.error()), message);
    }

    void aConnectionFailureKeepsItsOwnError() {
        // The helper above sends to the recording server, so this calls the client directly. The
        // failure stays a URL error, and its description lacks the prefix that refused answers
        // get.
        const Submitted out = QCoro::waitFor(
            ReportClient::submit(reportWith(std::nullopt), RecordingHttpServer::refusingUrl()));
        QVERIFY(!out);
        QCOMPARE(out.error(), RequestFailure(UrlErrorCode::cannotConnectToHost));
        QCOMPARE(describe(out.error()), QStringLiteral("未能连接到服务器。"));
    }

    void aTimeJsonCannotCarrySendsNothing() {
        FeedbackReport report = reportWith(std::nullopt);
        // NaN is neither a date nor a JSON number, so the report fails while it is being encoded,
        // before a request exists.
        report.createdAt = Date::fromSeconds(std::numeric_limits<double>::quiet_NaN());
        const Submitted out = QCoro::waitFor(ReportClient::submit(report, server_->url()));
        QVERIFY(!out);
        QCOMPARE(out.error(), RequestFailure(CodingError{CodingError::Direction::encoding}));
        // The short wait gives a request sent by mistake time to arrive; looking at the list at
        // once could miss it.
        QVERIFY(!server_->waitForRequests(1, 100));
    }

  private:
    std::unique_ptr<RecordingHttpServer> server_;
};

QTEST_GUILESS_MAIN(TestReportClient)
#include "TestReportClient.moc"
