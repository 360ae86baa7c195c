// The spell review's client against a recording loopback server: what it sends, when it sends
// nothing, and how it reads the answer; every failure is an empty list.

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include "app/correction/CorrectionVerifier.h"
#include "harness/CloudFixture.h"

using namespace orvel;
using namespace orvel::test;

using Issues = QList<CorrectionIssue>;
Q_DECLARE_METATYPE(Issues)

namespace {

// Runs the event loop until the review has finished and hands back its list, so tests can call the
// coroutine like a plain function. An answer must be queued on the server before the call, because
// the call does not return without one.
Issues check(CloudFixture& cloud, const QString& original, const QString& corrected,
             const QStringList& protectedTerms = {}) {
    return QCoro::waitFor(
        CorrectionVerifier::check(cloud.services(), original, corrected, protectedTerms));
}

}  // namespace

// Since a failure and a review without findings both give an empty list, the list alone can't tell
// whether anything was sent. The cases therefore check the server's recorded requests as well:
// none where the client must stay silent, exactly one where the answer was unusable.
class TestCorrectionVerifier : public QObject {
    Q_OBJECT

  private slots:
    void sendsTheTrimmedTextsWithTheHostedHeaders() {
        CloudFixture cloud;
        cloud.storeSession("session-7");
        // Three findings are answered and two survive. "Orvel" is dropped because the caller
        // protects "ORVEL", so protection ignores case. The third has no reason given and is kept
        // with an empty one.
        cloud.server.enqueue(
            {.body =
                 R"({"issues":[{"wrong":"teh","right":"the","why":"spelling"},)"
                 R"({"wrong":"Orvel","right":"Orval"},{"wrong":"recieve","right":"receive"}]})"});
        const Issues issues = check(cloud, QStringLiteral("  I recieve teh mail \n"),
                                    QStringLiteral("\tI recieve teh mail from Orvel "),
                                    {QStringLiteral("ORVEL"), QStringLiteral("Pomiq")});
        QCOMPARE(issues, (Issues{{"teh", "the", "spelling"}, {"recieve", "receive", ""}}));
        QCOMPARE(cloud.server.requests().size(), 1);
        const auto request = cloud.server.requests().first();
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.path, QByteArray("/api/verify-correction"));
        QCOMPARE(request.header("Authorization"), QByteArray("Bearer cred-0123"));
        QCOMPARE(request.header("X-Orvel-Session"), QByteArray("session-7"));
        QVERIFY(request.hasHeader("X-Orvel-Version"));
        QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
        const QJsonObject body = QJsonDocument::fromJson(request.body).object();
        // Both texts go out trimmed, while the spaces inside them stay as they are.
        QCOMPARE(body.value("original").toString(), QStringLiteral("I recieve teh mail"));
        QCOMPARE(body.value("corrected").toString(),
                 QStringLiteral("I recieve teh mail from Orvel"));
        // Protected terms are sent in the caller's spelling and order; ignoring case applies when
        // the answer is filtered.
        QCOMPARE(body.value("protected").toVariant().toStringList(),
                 (QStringList{"ORVEL", "Pomiq"}));
    }

    // The first three rows have a credential, so the texts alone stop the request. In the last the
    // texts would be worth checking, and the missing credential stops it.
    void sendsNothing_data() {
        QTest::addColumn<QString>("original");
        QTest::addColumn<QString>("corrected");
        QTest::addColumn<bool>("credential");
        QTest::newRow("equal after trimming") << " same "
                                              << "same" << true;
        QTest::newRow("empty original") << "  "
                                        << "text" << true;
        QTest::newRow("empty corrected") << "text"
                                         << "\n"
                                         << true;
        QTest::newRow("no credential") << "a"
                                       << "b" << false;
    }
    void sendsNothing() {
        QFETCH(QString, original);
        QFETCH(QString, corrected);
        QFETCH(bool, credential);
        CloudFixture cloud(credential ? std::optional<QByteArray>("cred-0123") : std::nullopt);
        QVERIFY(check(cloud, original, corrected).isEmpty());
        // A request sent without being awaited would reach the server a little later. The pause
        // gives it time to be recorded before the list is checked.
        QTest::qWait(50);
        QVERIFY(cloud.server.requests().isEmpty());
    }

    void failuresAreEmpty_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        // The error rows carry a body that would be a valid finding with status 200, so it is the
        // status that has to reject them.
        QTest::newRow("401") << 401 << QByteArray(R"({"issues":[{"wrong":"a","right":"b"}]})");
        QTest::newRow("500") << 500 << QByteArray(R"({"issues":[{"wrong":"a","right":"b"}]})");
        QTest::newRow("no issues") << 200 << QByteArray(R"({"other":[]})");
        // One element that is not an object discards the whole answer, including the good finding
        // before it. Objects with missing or wrong fields are treated more mildly, as
        // unusableElementsAreSkipped shows.
        QTest::newRow("an element not an object")
            << 200 << QByteArray(R"({"issues":[{"wrong":"a","right":"b"},"x"]})");
        QTest::newRow("not JSON") << 200 << QByteArray("<html>");
        QTest::newRow("array body") << 200 << QByteArray("[]");
    }
    void failuresAreEmpty() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        CloudFixture cloud;
        cloud.server.enqueue({.status = status, .body = body});
        QVERIFY(check(cloud, QStringLiteral("a"), QStringLiteral("b a")).isEmpty());
        // One request was made, so the empty list comes from reading the answer, and a failed
        // review is not tried again.
        QCOMPARE(cloud.server.requests().size(), 1);
    }

    // Elements without usable sides are skipped one by one.
    void unusableElementsAreSkipped() {
        // In order: an empty wrong side, a missing right side, a number as the wrong side, and a
        // number as the reason. The first three have nothing to replace or to replace it with. The
        // last has both sides, so it stays and loses its reason.
        const QByteArray body = R"({"issues":[{"wrong":"","right":"x"},{"wrong":"a"},)"
                                R"({"wrong":1,"right":"b"},{"wrong":"c","right":"d","why":3}]})";
        // interpret() is called on its own, without a server or protected terms, so nothing but
        // the parsing decides the result.
        QCOMPARE(CorrectionVerifier::interpret(body, {}), (Issues{{"c", "d", ""}}));
    }
};

// No widgets are used, so the variant without a GUI application is enough; it still provides the
// event loop the network calls need.
QTEST_GUILESS_MAIN(TestCorrectionVerifier)
#include "TestCorrectionVerifier.moc"
