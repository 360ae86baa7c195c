// The update manifest, dotted version numbers, and the updater that takes the user to the
// download page of a newer version.

#include <QCoroTask>
#include <QTest>

#include "harness/LogCapture.h"
#include "harness/RecordingHttpServer.h"
#include "platform/fake/FakeUrlOpener.h"
#include "platform/linux/BrowserUpdater.h"
#include "sync/UpdateCheck.h"

using namespace orvel;
using namespace orvel::test;
using Versions = std::optional<QList<qint64>>;

// Test data columns of these types need them known to Qt's meta-type system: addColumn registers a
// column by its type, and QFETCH reads the value back as that same type.
Q_DECLARE_METATYPE(Versions)
Q_DECLARE_METATYPE(Updater::Outcome)

class TestUpdateCheck : public QObject {
    Q_OBJECT

  private slots:
    // A row whose expected value is a plain Versions() must be refused as a whole, with no partial
    // list returned.
    void parse_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<Versions>("numbers");
        // Wraps a braced list in a filled optional, so a row reads as its numbers.
        const auto v = [](std::initializer_list<qint64> n) { return Versions(QList<qint64>(n)); };
        QTest::newRow("plain") << "1.2.3" << v({1, 2, 3});
        QTest::newRow("one number") << "7" << v({7});
        // Empty components are dropped instead of counted as zero: "1..2" gives {1, 2}. That is
        // also why "..." below has no number left and is refused.
        QTest::newRow("doubled dot") << "1..2" << v({1, 2});
        QTest::newRow("leading dot") << ".5" << v({5});
        QTest::newRow("trailing dot") << "1.2." << v({1, 2});
        QTest::newRow("leading zeros") << "01.002" << v({1, 2});
        QTest::newRow("plus sign") << "+1.2" << v({1, 2});
        // A sign belongs to its own component, so it may follow a dot: "1.-2" gives {1, -2}.
        QTest::newRow("minus sign") << "1.-2" << v({1, -2});
        QTest::newRow("largest") << "9223372036854775807" << v({9223372036854775807LL});
        // The smallest 64-bit value is written as -9223372036854775807 - 1 because
        // 9223372036854775808 without its sign does not fit a signed 64-bit literal.
        QTest::newRow("smallest") << "-9223372036854775808"
                                  << v({qint64(-9223372036854775807LL - 1)});
        // The second component is one above the largest qint64. It makes the whole text
        // unreadable; the valid 1 before it is not kept.
        QTest::newRow("beyond 64 bits") << "1.9223372036854775808" << Versions();
        QTest::newRow("far beyond") << "99999999999999999999999" << Versions();
        QTest::newRow("suffix") << "1.2.3-beta" << Versions();
        QTest::newRow("letter first") << "v1.2" << Versions();
        QTest::newRow("trailing space") << "1.2 " << Versions();
        QTest::newRow("empty") << "" << Versions();
        QTest::newRow("only dots") << "..." << Versions();
        QTest::newRow("sign alone") << "1.+" << Versions();
        QTest::newRow("two signs") << "+-1" << Versions();
        QTest::newRow("full-width digit") << "１.2" << Versions();
    }

    void parse() {
        QFETCH(QString, text);
        QFETCH(Versions, numbers);
        QCOMPARE(UpdateCheck::parse(text), numbers);
    }

    void compare_data() {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("order");
        // Components compare as numbers: 10 is above 9, although as text "1.10" sorts before
        // "1.9".
        QTest::newRow("1.10 after 1.9") << "1.10"
                                        << "1.9" << 1;
        QTest::newRow("2 after 1.99.99") << "2"
                                         << "1.99.99" << 1;
        QTest::newRow("1.2.0.1 after 1.2") << "1.2.0.1"
                                           << "1.2" << 1;
        // The shorter version counts as if filled up with zeros, so 1.2 equals 1.2.0.0. By the
        // same rule 1.2.-1 is older than 1.2, since -1 is below the assumed 0.
        QTest::newRow("1.2 equals 1.2.0.0") << "1.2"
                                            << "1.2.0.0" << 0;
        QTest::newRow("older") << "0.9.9"
                               << "1.0" << -1;
        QTest::newRow("negative component is older") << "1.2.-1"
                                                     << "1.2" << -1;
        QTest::newRow("same") << "3.4.5"
                              << "3.4.5" << 0;
    }

    void compare() {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, order);
        // Both texts are dereferenced unchecked, so a row added to the data must parse on both
        // sides. The result is matched exactly, as -1, 0 or 1.
        QCOMPARE(UpdateCheck::compare(*UpdateCheck::parse(a), *UpdateCheck::parse(b)), order);
        // Swapping the sides must flip the sign, and 0 stays 0.
        QCOMPARE(UpdateCheck::compare(*UpdateCheck::parse(b), *UpdateCheck::parse(a)), -order);
        QCOMPARE(UpdateCheck::isNewer(a, b), order > 0);
    }

    // Checked on both sides: an unreadable candidate first, then an unreadable current version.
    void aVersionThatDoesNotParseIsNeverNewer() {
        QVERIFY(!UpdateCheck::isNewer("2.0-beta", "1.0"));
        QVERIFY(!UpdateCheck::isNewer("2.0", "dev"));
    }

    void theManifestIsRead_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("version");  // empty: absent
        QTest::newRow("plain") << 200 << QByteArray(R"({"version":"1.2.3"})") << "1.2.3";
        // Inside the raw string, \n stays a JSON escape; it becomes a real newline when the JSON
        // is read, and is then trimmed.
        QTest::newRow("spaces and a newline trimmed")
            << 200 << QByteArray(R"({"version":"  1.4.0\n","notes":"x"})") << "1.4.0";
        QTest::newRow("any 2xx") << 203 << QByteArray(R"({"version":"2"})") << "2";
        // Fetching hands on the text without parsing it. The refusal comes later, in the
        // comparison, as the updater's "beta suffix" row shows.
        QTest::newRow("not a dotted number is still read")
            << 200 << QByteArray(R"({"version":"1.5-beta"})") << "1.5-beta";
        QTest::newRow("empty version") << 200 << QByteArray(R"({"version":""})") << QString();
        QTest::newRow("only spaces") << 200 << QByteArray(R"({"version":"   "})") << QString();
        QTest::newRow("no version") << 200 << QByteArray(R"({"latest":"1.2"})") << QString();
        QTest::newRow("a number") << 200 << QByteArray(R"({"version":1.2})") << QString();
        QTest::newRow("null") << 200 << QByteArray(R"({"version":null})") << QString();
        QTest::newRow("not JSON") << 200 << QByteArray("<html></html>") << QString();
        QTest::newRow("an array") << 200 << QByteArray(R"([{"version":"1"}])") << QString();
        // The body here and in the 404 row is a good manifest, so the status alone must make the
        // version absent.
        QTest::newRow("304") << 304 << QByteArray(R"({"version":"9.9"})") << QString();
        QTest::newRow("404") << 404 << QByteArray(R"({"version":"9.9"})") << QString();
    }

    void theManifestIsRead() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, version);
        RecordingHttpServer server;
        QVERIFY(server.listen());
        server.enqueue({status, body});
        // Runs an event loop until the coroutine finishes, so the reply has to be queued before
        // this call.
        const auto latest =
            QCoro::waitFor(UpdateCheck::fetchLatest(server.url().toString() + "/latest.json"));
        QCOMPARE(latest, version.isEmpty() ? std::nullopt : std::optional(version));

        // One fetch makes exactly one request, also when the answer is unusable.
        QCOMPARE(server.requests().size(), 1);
        const auto request = server.requests().first();
        QCOMPARE(request.method, QByteArray("GET"));
        QCOMPARE(request.path, QByteArray("/latest.json"));
        QVERIFY(!request.hasHeader("Authorization"));
        QCOMPARE(request.header("Cache-Control"), QByteArray("no-cache"));  // never a stale copy
        QVERIFY(request.body.isEmpty());
    }

    // A refused connection ends as an absent version, just like a bad manifest.
    void noServerGivesNoVersion() {
        const auto latest = QCoro::waitFor(UpdateCheck::fetchLatest(
            RecordingHttpServer::refusingUrl().toString() + "/latest.json"));
        QCOMPARE(latest, std::nullopt);
    }

    void aSilentServerTimesOut() {
        RecordingHttpServer server;
        QVERIFY(server.listen());
        // The server takes the request but holds back its answer, so the fetch can end by its own
        // time limit.
        server.enqueue({.stall = true});
        QElapsedTimer clock;
        clock.start();
        const auto latest = QCoro::waitFor(UpdateCheck::fetchLatest(
            server.url().toString() + "/latest.json", std::chrono::milliseconds(300)));
        QCOMPARE(latest, std::nullopt);
        // Far above the 300 ms limit to leave room for a slow machine, yet low enough to catch a
        // fetch that ignores the limit it was given.
        QVERIFY(clock.elapsed() < 5000);
    }

    // The updater opens the download page of a newer version, and nothing else.
    void theUpdaterOpensTheDownloadPageOfANewerVersion_data() {
        QTest::addColumn<QByteArray>("manifest");
        QTest::addColumn<bool>("browserAccepts");
        QTest::addColumn<Updater::Outcome>("outcome");
        QTest::addColumn<QString>("page");  // empty: nothing opened
        // The installed version is 1.9 in all rows. " 1.10.0 " is trimmed, 10 beats 9, and the
        // trimmed text becomes the last part of the page's path.
        QTest::newRow("newer") << QByteArray(R"({"version":" 1.10.0 "})") << true
                               << Updater::Outcome::offered << "/download/1.10.0";
        // The page is still handed to the opener, which records it and declines; that refusal
        // turns the outcome into failed.
        QTest::newRow("newer, no browser") << QByteArray(R"({"version":"2"})") << false
                                           << Updater::Outcome::failed << "/download/2";
        QTest::newRow("same") << QByteArray(R"({"version":"1.9"})") << true
                              << Updater::Outcome::upToDate << QString();
        QTest::newRow("same with a zero") << QByteArray(R"({"version":"1.9.0.0"})") << true
                                          << Updater::Outcome::upToDate << QString();
        // A version that cannot be compared counts as up to date, while a manifest without a
        // version, as in the next row, counts as failed.
        QTest::newRow("beta suffix") << QByteArray(R"({"version":"2.0-beta"})") << true
                                     << Updater::Outcome::upToDate << QString();
        QTest::newRow("no manifest")
            << QByteArray("{}") << true << Updater::Outcome::failed << QString();
    }

    void theUpdaterOpensTheDownloadPageOfANewerVersion() {
        QFETCH(QByteArray, manifest);
        QFETCH(bool, browserAccepts);
        QFETCH(Updater::Outcome, outcome);
        QFETCH(QString, page);
        RecordingHttpServer server;
        QVERIFY(server.listen());
        server.enqueue({200, manifest});
        // Shared with the updater, so the test can still read what was opened after the check.
        auto opener = std::make_shared<FakeUrlOpener>();
        opener->accepts = browserAccepts;
        // The server's address is the base for both the manifest and the download page.
        BrowserUpdater updater(opener, server.url(), "1.9");

        QCOMPARE(QCoro::waitFor(updater.checkForUpdates()), outcome);
        QCOMPARE(server.requests().size(), 1);
        QCOMPARE(server.requests().first().path, QByteArray("/latest.json"));
        if (page.isEmpty()) {
            QVERIFY(opener->opened.isEmpty());
        } else {
            // Comparing the whole list also proves that the page was opened once and nothing else
            // with it.
            QCOMPARE(opener->opened, QList<QUrl>{QUrl(server.url().toString() + page)});
        }
    }

    void statusesCompareByCaseAndVersion() {
        QCOMPARE(UpdateCheck::Status::available("1.2"), UpdateCheck::Status::available("1.2"));
        QVERIFY(UpdateCheck::Status::available("1.2") != UpdateCheck::Status::available("1.3"));
        QVERIFY(UpdateCheck::Status::idle() != UpdateCheck::Status::upToDate());
        // A default-made status is idle.
        QCOMPARE(UpdateCheck::Status(), UpdateCheck::Status::idle());
    }
};

// No window is needed here: a core application supplies the event loop that the network calls wait
// on.
QTEST_GUILESS_MAIN(TestUpdateCheck)
#include "TestUpdateCheck.moc"
