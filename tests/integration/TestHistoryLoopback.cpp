// The history's reprocessing and problem reports against the real orvel-server on 127.0.0.1
// (its local speech engine): a stored recording recognised again, a custom-term check, a
// per-mode result the server cannot produce, and reports refused, kept and sent again.

#include <QTest>

#include <memory>

#include "HistoryRig.h"
#include "LoopbackBackend.h"
#include "app/history/HistoryReprocessing.h"
#include "app/requests/ProblemReports.h"
#include "harness/GoldenSpeech.h"
#include "net/RegistrationClient.h"
#include "store/InstallIdentity.h"

using namespace orvel;
using namespace orvel::test;
using orvel::server::test::ServerProcess;

namespace {

// Only a keyword whose source is "manual" counts, so a term that came into the dictionary some
// other way does not satisfy the check.
bool hasManualKeyword(const AppModel& model, const QString& term) {
    for (const Keyword& k : model.keywords())
        if (k.term == term && k.source == QLatin1String("manual")) return true;
    return false;
}

}  // namespace

// Each case runs its own server process and HistoryRig in the same order: startServer, baseOf for
// the address, startModel, then a request through the model and rig.settle until it is over. The
// servers share one data directory under data_, so a later one opens what an earlier one left
// there.
class TestHistoryLoopback : public QObject {
    Q_OBJECT

    QTemporaryDir data_;

    // A server with the local speech engine; `port` 0 picks a free one.
    std::unique_ptr<ServerProcess> startServer(int port, QProcessEnvironment env) {
        auto server = std::make_unique<ServerProcess>();
        env.insert(QStringLiteral("ORVEL_STT_ENGINE"), QStringLiteral("local"));
        if (!server->start({QStringLiteral("--listen"), QStringLiteral("127.0.0.1:%1").arg(port),
                            QStringLiteral("--data"), data_.filePath(QStringLiteral("server"))},
                           env))
            return nullptr;
        return server;
    }
    // Asks the running server for its port, since the one passed to startServer may have been 0.
    static QUrl baseOf(const ServerProcess& server) {
        return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(server.port()));
    }
    // The model against the server, its install registered there.
    static AppModel& startModel(HistoryRig& rig, const QUrl& base) {
        // A fresh install, registered with this server for its own credential.
        (void)rig.cloud.keychain.remove(QLatin1String(InstallIdentity::service),
                                        QLatin1String(InstallIdentity::credAccount));
        // Loaded after the removal above, so nothing read from the keychain here can be an earlier
        // credential.
        rig.cloud.install = QCoro::waitFor(
            InstallIdentity::load(&rig.cloud.scheduler, &rig.cloud.keychain, &rig.cloud.settings));
        // QVERIFY returns without a value when it fails, which a function returning a reference
        // cannot do, hence the lambda. A failed registration therefore marks the test failed, but
        // startModel still goes on to start the model.
        [&] {
            QVERIFY(QCoro::waitFor(
                RegistrationClient::obtainCredential(rig.cloud.install.get(), base)));
        }();
        rig.hosted = rig.cloud.services();
        // The base has to be in place before rig.start(), which brings up the model that uses
        // these services.
        rig.hosted->base = base;
        return rig.start();
    }
    // A row with the golden recording attached and an old text that differs from what the
    // recording says, so a rewrite shows. If the audio cannot be saved the row has no file; if the
    // insert fails a default Dictation comes back.
    static Dictation storeSpeech(HistoryRig& rig) {
        const auto file = rig.model->archive().saveAttempt(GoldenSpeech::pcm());
        return rig.model->corpus()
            .insertDictation(
                {.texts = {.text = QStringLiteral("旧的"), .engine = QStringLiteral("grok")},
                 .telemetryAllowed = true,
                 .audioFile = file ? std::optional(*file) : std::nullopt})
            .value_or(Dictation{});
    }

  private slots:
    void initTestCase() {
        // A failure here keeps QTest from running any of the cases, which need this recording or
        // its text.
        QVERIFY2(!GoldenSpeech::pcm().isEmpty(), "pocketsphinx-testdata is not installed");
    }

    void aStoredRecordingIsRecognisedAgainAndCopied() {
        auto server = startServer(0, orvel::server::test::cleanEnvironment());
        QVERIFY(server);
        HistoryRig rig;
        AppModel& model = startModel(rig, baseOf(*server));
        // In raw mode the text is expected to be the recognised words unchanged, so text and
        // rawText are both compared with the same golden text below.
        model.setOutputMode(OutputMode::raw);
        const Dictation row = storeSpeech(rig);
        model.historyReprocessing().retranscribe(row);
        // An empty id only says that the run is over, not that it succeeded; the status and the
        // stored row show that.
        QVERIFY(rig.settle([&] { return !model.historyReprocessing().retranscribingId(); }, 6000));
        QCOMPARE(model.status(), QStringLiteral("已重新转写并复制"));
        // Fetched again by id, because `row` is still the copy with the old text.
        const Dictation stored = rig.stored(row.id).value();
        QCOMPARE(stored.text, GoldenSpeech::text());
        QCOMPARE(stored.rawText, std::optional(GoldenSpeech::text()));
        QVERIFY(stored.stageTiming.sttMs.has_value());
        QCOMPARE(rig.pasteboard.text, GoldenSpeech::text());

        // The custom-term check: the words go into the dictionary first, then along.
        model.historyReprocessing().verifyCustomTerms(QStringLiteral("forward，meters"), stored);
        // The dictionary is read again off the main thread.
        QVERIFY(rig.settle(
            [&] {
                // The full-width comma separates the terms: "forward，meters" must give two
                // keywords, "forward" and "meters".
                return hasManualKeyword(model, QStringLiteral("forward")) &&
                       hasManualKeyword(model, QStringLiteral("meters"));
            },
            6000));
        // The keywords can appear while the recognition still runs, so its end is awaited
        // separately before the status is read.
        QVERIFY(rig.settle([&] { return !model.historyReprocessing().retranscribingId(); }, 6000));
        QCOMPARE(model.status(), QStringLiteral("已用 forward、meters 再识别，结果写回这一条"));
    }

    void aModeResultTheServerCannotMakeIsNotStored() {
        auto server = startServer(0, orvel::server::test::cleanEnvironment());
        QVERIFY(server);
        HistoryRig rig;
        AppModel& model = startModel(rig, baseOf(*server));
        const Dictation a =
            rig.addRow(QStringLiteral("甲"), 0, false,
                       {.text = QStringLiteral("甲"), .rawText = QStringLiteral("甲")});
        const Dictation b =
            rig.addRow(QStringLiteral("乙"), 0, false,
                       {.text = QStringLiteral("乙"), .rawText = QStringLiteral("乙")});
        HistoryReprocessing& re = model.historyReprocessing();
        re.selectHistoryMode(a, OutputMode::organize);
        re.selectHistoryMode(b, OutputMode::answer);  // refused while the first runs
        // Checked without settling first: the refusal is recorded under b's id during the call
        // itself, while a's run is still pending.
        QCOMPARE(re.historyModeError().value(b.id), QStringLiteral("等当前这一条跑完再点"));
        QVERIFY(rig.settle([&] { return !re.historyModeBusyId(); }, 6000));
        // No upstream model: the polish fails and nothing is kept.
        QVERIFY(re.historyModeError().contains(a.id));
        // The row was added without an organizeText, so a failed run must leave it unset.
        QCOMPARE(rig.stored(a.id)->organizeText, std::nullopt);
    }

    void aReportIsRefusedKeptAndSentAgain() {
        auto env = orvel::server::test::cleanEnvironment();
        // A token other than the application's makes this server reject the report.
        env.insert(QStringLiteral("ORVEL_REPORT_INGEST_TOKEN"),
                   QStringLiteral("otherreports-v1-00000000"));
        auto server = startServer(0, env);
        QVERIFY(server);
        // Kept because the model's base address is fixed at startModel, so the second server must
        // listen on the same port.
        const int port = server->port();
        HistoryRig rig;
        AppModel& model = startModel(rig, baseOf(*server));
        const Dictation row = rig.addRow(QStringLiteral("今天天气很好。"));
        model.problemReports().submitReport(row, QStringLiteral("狠 应该是 很"));
        QVERIFY(rig.settle(
            [&] { return model.status() == QStringLiteral("报告已记下，还没送到官方"); }, 6000));
        // The refused report stays in the model under the row's id, with the server's own reason
        // after the prefix.
        QCOMPARE(model.reports().value(row.id).lastError,
                 std::optional<QString>(QStringLiteral("报告没送到官方：invalid report token")));

        // The same place, now with the application's token.
        server.reset();
        // The first server is let go beforehand, as both use the same port and data directory.
        server = startServer(port, orvel::server::test::cleanEnvironment());
        QVERIFY(server);
        model.problemReports().retryReport(row);
        QVERIFY(rig.settle([&] { return model.reports().value(row.id).isSubmitted(); }, 6000));
        QCOMPARE(model.status(), QStringLiteral("报告已送到 Orvel 官方"));
        const QString db = server->dataDir() + QStringLiteral("/orvel.db");
        // Exactly one row: the refused attempt left nothing in the database, and the retry stored
        // the note word for word.
        QCOMPARE(
            rowsOf(db, "SELECT note, kind FROM reports"),
            (QList<QStringList>{{QStringLiteral("狠 应该是 很"), QStringLiteral("pipeline_bug")}}));
    }
};

QTEST_MAIN(TestHistoryLoopback)
#include "TestHistoryLoopback.moc"
