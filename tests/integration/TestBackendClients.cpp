// The report, telemetry and update clients against the real orvel-server on 127.0.0.1: what
// the backend accepts from them, what it refuses, and what it stores.

#include <QCoroTask>
#include <QTest>

#include <memory>

#include "LoopbackBackend.h"
#include "harness/LogCapture.h"
#include "net/RegistrationClient.h"
#include "platform/fake/FakeKeychain.h"
#include "platform/fake/FakeSettingsBackend.h"
#include "platform/fake/FakeUrlOpener.h"
#include "platform/linux/BrowserUpdater.h"
#include "platform/linux/QtScheduler.h"
#include "store/AccountIdentity.h"
#include "store/InstallIdentity.h"
#include "sync/ReportClient.h"
#include "sync/ResultTelemetry.h"
#include "sync/UpdateCheck.h"

using namespace orvel;
using namespace orvel::test;
using Submitted = tl::expected<QString, RequestFailure>;

namespace {

// A report with evidence attached. Every call builds the same values, which lets a test send it a
// second time as the same report.
FeedbackReport problemReport() {
    ReportEvidence e;
    e.rawText = QStringLiteral("今天天气狠好");
    e.normalizedText = QStringLiteral("今天天气狠好");
    e.processedText = QStringLiteral("今天天气很好。");
    e.finalText = QStringLiteral("今天天气很好。");
    e.outputMode = QStringLiteral("clean");
    e.polishMetadata = QStringLiteral(R"({"mode":"clean"})");
    FeedbackReport r;
    r.id = 42;
    r.dictationId = 7;
    r.text = QStringLiteral("今天天气很好。");
    r.engine = QStringLiteral("grok");
    r.note = QStringLiteral("狠 应该是 很");
    r.evidence = e;
    // The fraction is deliberate: the stored time is expected in whole seconds, 08:15:00Z, with
    // the .75 dropped.
    r.createdAt = Date::fromSeconds(1772352900.75);
    return r;
}

// A request has no dictation and no evidence. Its id of -1 is stored as the local id, so it sorts
// before the problem report's 42.
FeedbackReport requestToTheMaker() {
    FeedbackReport r;
    r.id = -1;
    r.text = QStringLiteral("希望能支持快捷键自定义");
    r.engine = QStringLiteral("request");
    r.note = QStringLiteral("用户需求");
    r.createdAt = Date::fromSeconds(1772352960);
    return r;
}

}  // namespace

// Each test first starts the server under a name of its own, because base() and db() refer to the
// server that backend_ started. The tests count rows from zero, so they depend on not sharing a
// database: keep the names distinct.
class TestBackendClients : public QObject {
    Q_OBJECT

  private:
    LoopbackBackend backend_;

    QUrl base() const { return backend_.base(); }
    QString db() const { return backend_.db(); }
    bool startServer(const QString& name,
                     QProcessEnvironment env = orvel::server::test::cleanEnvironment()) {
        return backend_.start(name, std::move(env));
    }

  private slots:
    void reportsAndRequestsArriveOnce() {
        QVERIFY(startServer("reports"));
        const Submitted report = QCoro::waitFor(ReportClient::submit(problemReport(), base()));
        // The condition in the message keeps error() from being read when the result holds a
        // value.
        QVERIFY2(report, report ? "" : qPrintable(describe(report.error())));
        QVERIFY(report->startsWith("r-"));
        const Submitted request = QCoro::waitFor(ReportClient::submit(requestToTheMaker(), base()));
        QVERIFY(request);
        QVERIFY(*request != *report);
        // Sent again after a lost answer: the backend knows it.
        QCOMPARE(QCoro::waitFor(ReportClient::submit(problemReport(), base())), report);

        // Evidence is reduced to 0 or 1, so the check covers its presence and not its stored form.
        // Ordering by local_id puts the request first whatever order the reports arrived in.
        const auto rows = rowsOf(db(),
                                 "SELECT id, engine, kind, text, note, created_at, local_id, "
                                 "evidence IS NOT NULL FROM reports ORDER BY local_id");
        // Three submissions but two rows: the repeated report got its first id back and added
        // nothing.
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows[0], (QStringList{*request, "request", "recognition", "希望能支持快捷键自定义",
                                       "用户需求", "2026-03-01T08:16:00Z", "-1", "0"}));
        QCOMPARE(rows[1], (QStringList{*report, "grok", "pipeline_bug", "今天天气很好。",
                                       "狠 应该是 很", "2026-03-01T08:15:00Z", "42", "1"}));
    }

    void aRefusedReportCarriesTheBackendsReason() {
        QVERIFY(startServer("refused"));
        FeedbackReport bad = requestToTheMaker();
        // The one change to a request that the backend otherwise accepts, so the refusal can only
        // be about the engine.
        bad.engine = QStringLiteral("whisper");
        const Submitted out = QCoro::waitFor(ReportClient::submit(bad, base()));
        QVERIFY(!out);
        // The text for the user is a fixed opening followed by the reason the server gave.
        QCOMPARE(describe(out.error()), QStringLiteral("报告没送到官方：unknown engine"));
        QCOMPARE(rowsOf(db(), "SELECT COUNT(*) FROM reports"), QList<QStringList>{{"0"}});
    }

    void aServerWithAnotherIngestTokenRefusesReports() {
        auto env = orvel::server::test::cleanEnvironment();
        // The client keeps sending its usual token, and the report is one that a server with the
        // default settings accepts. Only the token differs.
        env.insert("ORVEL_REPORT_INGEST_TOKEN", "otherreports-v1-00000000");
        QVERIFY(startServer("other-token", env));
        const Submitted out = QCoro::waitFor(ReportClient::submit(problemReport(), base()));
        QVERIFY(!out);
        QCOMPARE(describe(out.error()), QStringLiteral("报告没送到官方：invalid report token"));
    }

    // Telemetry goes out only with a credential of the install's own, as counts and labels.
    void telemetryNeedsACredentialOfItsOwn() {
        QVERIFY(startServer("telemetry"));
        QtScheduler scheduler;
        FakeSettingsBackend settings;

        // Two installs without a credential of their own: one has nothing stored, the other has
        // the client token shared by all installs in the credential's place. Neither may send.
        FakeKeychain empty, builtIn;
        builtIn.put(InstallIdentity::service, InstallIdentity::credAccount,
                    ResultTelemetry::clientToken().toLatin1());
        for (FakeKeychain* keychain : {&empty, &builtIn}) {
            // Loaded after the keychain is filled, so the install can find what is stored there.
            const std::unique_ptr<InstallIdentity> install =
                QCoro::waitFor(InstallIdentity::load(&scheduler, keychain, &settings));
            // A new capture for each round, so that its lines come from this submission alone.
            LogCapture log;
            QCoro::waitFor(ResultTelemetry::submit(&scheduler, keychain, install.get(), base(),
                                                   "verified_success"));
            QCOMPARE(log.lines().filter("result telemetry"), QStringList());
        }
        // The log shows only what the client says it did; the empty table confirms that nothing
        // was stored.
        QCOMPARE(rowsOf(db(), "SELECT COUNT(*) FROM results"), QList<QStringList>{{"0"}});

        FakeKeychain keychain;
        const std::unique_ptr<InstallIdentity> install =
            QCoro::waitFor(InstallIdentity::load(&scheduler, &keychain, &settings));
        // From here the install has a credential that this server issued, which the submissions
        // below need.
        QVERIFY(QCoro::waitFor(RegistrationClient::obtainCredential(install.get(), base())));
        // A session the server never issued. The submissions still get status 200, so a leftover
        // session must not get in the way of the install's own credential.
        keychain.put(AccountIdentity::service, AccountIdentity::sessionAccount, "stale-session");
        LogCapture log;
        QCoro::waitFor(ResultTelemetry::submit(&scheduler, &keychain, install.get(), base(),
                                               "verified_success"));
        // This label comes with its measurements; the same label without them, sent next, is
        // answered with 400.
        QCoro::waitFor(ResultTelemetry::submit(&scheduler, &keychain, install.get(), base(),
                                               "quality_dictation",
                                               QJsonObject{{"audio_ms", 4200},
                                                           {"finish_to_insert_ms", 830},
                                                           {"output_chars", 37},
                                                           {"route", "cloud"}}));
        QCoro::waitFor(ResultTelemetry::submit(&scheduler, &keychain, install.get(), base(),
                                               "quality_dictation"));
        QCOMPARE(log.lines().filter("result telemetry"),
                 (QStringList{"[语] result telemetry=verified_success status=200",
                              "[语] result telemetry=quality_dictation status=200",
                              "[语] result telemetry=quality_dictation status=400"}));
        // The rejected third submission leaves no row. The plain label has NULL in the measurement
        // columns, while the second row holds the numbers sent with it.
        QCOMPARE(rowsOf(db(),
                        "SELECT install_id, app_version, result, audio_ms, finish_to_insert_ms, "
                        "output_chars, route FROM results ORDER BY id"),
                 (QList<QStringList>{{install->installId(), "0.1.0", "verified_success", "NULL",
                                      "NULL", "NULL", "NULL"},
                                     {install->installId(), "0.1.0", "quality_dictation", "4200",
                                      "830", "37", "cloud"}}));
    }

    void theManifestOffersANewerVersion() {
        auto env = orvel::server::test::cleanEnvironment();
        // The server's manifest takes its version from this variable, so the test decides what
        // counts as newest.
        env.insert("ORVEL_LATEST_VERSION", "2.5.0");
        QVERIFY(startServer("latest", env));
        QCOMPARE(QCoro::waitFor(UpdateCheck::fetchLatest(base().toString() + "/latest.json")),
                 std::optional<QString>("2.5.0"));

        // Both updaters share this opener, so its list of opened addresses carries over from one
        // to the next.
        auto opener = std::make_shared<FakeUrlOpener>();
        // 2.4.9 is below 2.5.0, so the updater makes an offer by opening the download page for
        // that version.
        BrowserUpdater older(opener, base(), "2.4.9");
        QCOMPARE(QCoro::waitFor(older.checkForUpdates()), Updater::Outcome::offered);
        QCOMPARE(opener->opened, QList<QUrl>{QUrl(base().toString() + "/download/2.5.0")});

        // 2.5 and 2.5.0 are the same version: a missing last part counts as zero. Comparing the
        // texts would find a difference and offer an update.
        BrowserUpdater current(opener, base(), "2.5");
        QCOMPARE(QCoro::waitFor(current.checkForUpdates()), Updater::Outcome::upToDate);
        // Still the one page opened by the older updater; being up to date opens nothing.
        QCOMPARE(opener->opened.size(), 1);
    }

    void aBrokenManifestIsNoVersion() {
        // The folder carries the name later passed to startServer, and the manifest is put there
        // before the server starts.
        QVERIFY(QDir().mkpath(backend_.folder("broken")));
        QFile file(backend_.folder("broken/latest.json"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Well-formed JSON, but the version is not made of plain numbers. Reading just the leading
        // 3.0 would wrongly offer an update to 0.1.0.
        file.write(R"({"version":"3.0-beta"})");
        file.close();
        QVERIFY(startServer("broken"));
        QCOMPARE(QCoro::waitFor(UpdateCheck::fetchLatest(base().toString() + "/latest.json")),
                 std::nullopt);
        auto opener = std::make_shared<FakeUrlOpener>();
        BrowserUpdater updater(opener, base(), "0.1.0");
        // An unusable manifest is reported as a failure, not as being up to date, and no page is
        // opened.
        QCOMPARE(QCoro::waitFor(updater.checkForUpdates()), Updater::Outcome::failed);
        QVERIFY(opener->opened.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestBackendClients)
#include "TestBackendClients.moc"
