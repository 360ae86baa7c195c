// A recognised text on its way to the history and the target field: routing by engine and
// output mode, the polish and its verdicts, and the anonymous result telemetry. The model is
// real over real stores; speech and polish come from a loopback server.

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include "ModelRig.h"
#include "app/dictation/PolishTrace.h"
#include "support/Graphemes.h"
#include "ui/overlay/OverlayPanel.h"
#include "ui/overlay/PillHitView.h"

using namespace orvel;
using namespace orvel::test;

namespace {

// Seventeen characters with an amount, 3000元, at the end. The length checks and the check on
// protected content are both measured against this text.
const QString kHeard = QStringLiteral("明天下午三点开会讨论预算3000元");

// The backend's polish answer: the contract object as the first choice's content.
QByteArray polishReply(const QString& text, bool answered = false) {
    // The result travels as JSON text inside the JSON of the reply: the object is serialised first
    // and then placed as a string in the message's content, so a reader has to parse twice.
    const QJsonObject result{{"text", text},
                             {"applied_aliases", QJsonArray{}},
                             {"removed_fillers", 0},
                             {"reordered", false},
                             {"answered", answered}};
    const QJsonObject message{
        {"content", QString::fromUtf8(QJsonDocument(result).toJson(QJsonDocument::Compact))}};
    return QJsonDocument(QJsonObject{{"choices", QJsonArray{QJsonObject{{"message", message}}}}})
        .toJson(QJsonDocument::Compact);
}

// The same server also takes the speech requests, so the polish requests are picked out by the end
// of their path.
QList<RecordingHttpServer::Request> polishRequests(ModelRig& rig) {
    QList<RecordingHttpServer::Request> out;
    for (const auto& r : rig.cloud.server.requests())
        if (r.path.endsWith("api/polish")) out.append(r);
    return out;
}

// Collects the two kinds of telemetry line in the order they were logged and cuts off the prefix.
// What is left starts with the result word or with a label followed by JSON.
QStringList telemetry(const ModelRig& rig) {
    QStringList out;
    static const QStringList prefixes{QStringLiteral("services.reportPipelineResult "),
                                      QStringLiteral("services.reportPipelineMetrics ")};
    for (const QString& line : rig.log.lines)
        for (const QString& prefix : prefixes)
            if (line.startsWith(prefix)) out.append(line.mid(prefix.size()));
    return out;
}

// Keeps three cases apart: no metadata gives nullopt, metadata that does not parse gives
// "unreadable", and a good trace gives its reason. A broken trace can therefore not pass as a
// missing one.
std::optional<QString> reasonOf(const std::optional<QString>& metadata) {
    if (!metadata) return std::nullopt;
    const std::optional<PolishTrace> trace = PolishTrace::fromJson(metadata->toUtf8());
    if (!trace) return QStringLiteral("unreadable");
    return trace->validatorReason;
}

}  // namespace

// Holds no state: a test that needs the model builds its own ModelRig, so settings, replies and
// history rows do not pass from one data row to the next.
class TestAppModelCommit : public QObject {
    Q_OBJECT

  private slots:
    // A cloud dictation in each output mode of a live session, with each kind of polish answer.
    void cloudRoutes_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("polishStatus");  // 0: no polish answer scripted
        QTest::addColumn<QString>("polished");
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("processed");
        QTest::addColumn<QString>("reason");  // empty: no trace
        const QString tidy = QStringLiteral("明天下午三点开会，讨论预算3000元。");
        // 17 characters plus 60 make 77. The amount is still there, so only the length can be the
        // ground for refusal.
        const QString rambling = kHeard + QStringLiteral("会议").repeated(30);
        QTest::addRow("raw is stored as heard") << "raw" << 0 << ""
                                                << "raw" << kHeard << kHeard << "";
        QTest::addRow("organize accepted")
            << "organize" << 200 << tidy << "changed" << tidy << tidy << "accepted";
        // An accepted polish that equals the transcript is "unchanged", not "changed", although
        // the trace gives the same reason for both.
        QTest::addRow("organize unchanged")
            << "organize" << 200 << kHeard << "unchanged" << kHeard << kHeard << "accepted";
        QTest::addRow("organize too long keeps the transcript")
            << "organize" << 200 << rambling << "overreach" << kHeard << rambling << "too_long";
        // 3000元 comes back as 三千元. The length is close to the original, 15 characters against 17,
        // so the changed amount alone has to stop it.
        QTest::addRow("organize lost an amount")
            << "organize" << 200 << QStringLiteral("明天下午三点开会讨论预算三千元")
            << "protected_changed" << kHeard << QStringLiteral("明天下午三点开会讨论预算三千元")
            << "protected_content_changed";
        QTest::addRow("organize request failed") << "organize" << 500 << ""
                                                 << "fallback" << kHeard << kHeard << "fallback";
    }
    void cloudRoutes() {
        QFETCH(QString, mode);
        QFETCH(int, polishStatus);
        QFETCH(QString, polished);
        QFETCH(QString, state);
        QFETCH(QString, typed);
        QFETCH(QString, processed);
        QFETCH(QString, reason);
        ModelRig rig;
        rig.settings.setValue(QStringLiteral("outputMode"), mode);
        rig.willHear(kHeard.toUtf8());
        // Raw mode scripts no reply, as no polish request may be sent. For a failure the body is
        // an empty object, so the verdict rests on the status.
        if (polishStatus) {
            rig.cloud.server.enqueue(
                {polishStatus, polishStatus == 200 ? polishReply(polished) : QByteArray("{}")});
        }
        AppModel& m = rig.start();
        rig.dictate();
        // The status turns to the inserted message at the end of the route, so the typed text and
        // the history row are read only after it.
        QVERIFY(rig.settle([&] { return m.status() == rig.inserted(); }));
        QCOMPARE(rig.synth.typed(), typed);
        QCOMPARE(polishRequests(rig).size(), mode == QLatin1String("raw") ? 0 : 1);

        const QList<Dictation> rows = rig.rows();
        QCOMPARE(rows.size(), 1);
        const Dictation& row = rows[0];
        QCOMPARE(row.text, typed);
        QCOMPARE(row.polishState, state);
        QCOMPARE(row.outputMode, mode);
        QCOMPARE(row.rawText, kHeard);
        QCOMPARE(row.normalizedText, kHeard);
        // text is what was typed, processedText what the model proposed, even when it was refused:
        // in the "too_long" row the first has 17 characters and the second 77. With no usable
        // answer both are the transcript.
        QCOMPARE(row.processedText, processed);
        QVERIFY(!row.aliasSummary);
        QCOMPARE(m.lastAliasSummary(), QString());
        QCOMPARE(reasonOf(row.polishMetadata).value_or(QString()), reason);
        // Prompt version and organize time tell whether a polish was tried, not whether it worked:
        // the row with status 500 has both.
        if (mode == QLatin1String("raw")) {
            QVERIFY(!row.promptVersion);
            QVERIFY(!row.stageTiming.organizeMs);
        } else {
            QCOMPARE(row.promptVersion, QStringLiteral("polish-v2.2"));
            QVERIFY(row.stageTiming.organizeMs);
        }
        QVERIFY(row.stageTiming.sttMs);
    }

    // Approved aliases and the user's e-mail addresses rewrite the transcript before the
    // polish; a failed polish types and stores the rewritten text.
    void aliasesRewriteBeforeThePolish() {
        ModelRig rig;
        rig.willHear("请把欧沃的报告发给我");
        rig.cloud.server.enqueue({500, "{}"});
        AppModel& m = rig.start();
        // The alias goes into the running model's store and has to be there before the dictation.
        // The 500 queued above makes the polish fail, so the typed text shows the alias rewrite
        // alone.
        QVERIFY(m.aliases().addManual(QStringLiteral("欧沃"), QStringLiteral("Orvel")));
        rig.dictate();
        // Only the start is compared, because the status goes on with the number of replacements,
        // checked below.
        QVERIFY(rig.settle([&] { return m.status().startsWith(rig.inserted()); }));
        const QString rewritten = QStringLiteral("请把Orvel的报告发给我");
        QCOMPARE(rig.synth.typed(), rewritten);
        QCOMPARE(m.status(), rig.inserted() + QStringLiteral(" · 别名替换 1 处"));
        QVERIFY(!m.lastAliasSummary().isEmpty());

        const QList<RecordingHttpServer::Request> polish = polishRequests(rig);
        QCOMPARE(polish.size(), 1);
        const QJsonObject body = QJsonDocument::fromJson(polish[0].body).object();
        // The service gets both texts: the rewritten one to polish and the words as heard. No mode
        // was set in this test, so organize is the default.
        QCOMPARE(body["text"].toString(), rewritten);
        QCOMPARE(body["original_text"].toString(), QStringLiteral("请把欧沃的报告发给我"));
        QCOMPARE(body["mode"].toString(), QStringLiteral("organize"));

        const Dictation row = rig.rows().value(0);
        QCOMPARE(row.rawText, QStringLiteral("请把欧沃的报告发给我"));
        QCOMPARE(row.normalizedText, rewritten);
        QCOMPARE(row.text, rewritten);
        QCOMPARE(row.polishState, QStringLiteral("fallback"));
        QCOMPARE(row.aliasSummary, m.lastAliasSummary());
    }

    // Once the service has said it cannot polish, the next dictations run as heard, and the
    // pill says so: no request that can only fail, no "整理" promised. A while later the next
    // dictation asks again; an answered polish ends it at once.
    void polishTheServiceCannotGiveIsNotPromised() {
        ModelRig rig;
        rig.willHear(kHeard.toUtf8());
        rig.cloud.server.enqueue({503, R"({"error":"no upstream key"})"});
        AppModel& m = rig.start();
        // Looks the label up on every call, so it reads what the pill shows at that moment.
        const auto pillMode = [&] {
            return rig.hud()
                .pillPanel()
                ->findChild<PillHitView*>(QStringLiteral("hudMode"))
                ->title();
        };
        // The hot key held once the microphone plays its speech.
        const auto press = [&] {
            // Stops while the key is still down, so the caller can read the pill and the session's
            // mode before it lets go.
            rig.alt(true);
            rig.scheduler.runUntilIdle();
            QVERIFY(rig.mic.waitUntilPlayed());
        };
        rig.dictate();
        QVERIFY(rig.settle([&] { return rig.rows().size() == 1 && m.status() == rig.inserted(); }));
        QCOMPARE(rig.rows().value(0).polishState, QStringLiteral("fallback"));
        QCOMPARE(polishRequests(rig).size(), 1);

        rig.willHear(kHeard.toUtf8());
        // The mode is settled when the key goes down: pill and session already say raw before any
        // text exists. The user's setting is not what changed, as the third dictation is organized
        // again.
        press();
        QCOMPARE(pillMode(), QStringLiteral("在线 · 原话"));
        QCOMPARE(m.sessionOutputMode(), OutputMode::raw);
        rig.wait(400ms);
        rig.alt(false);
        QVERIFY(rig.settle([&] { return rig.rows().size() == 2 && m.status() == rig.inserted(); }));
        // Still the one request from the first dictation. rows() has the newest first, so value(0)
        // below is the second dictation.
        QCOMPARE(polishRequests(rig).size(), 1);
        QCOMPARE(rig.rows().value(0).polishState, QStringLiteral("raw"));
        QCOMPARE(rig.rows().value(0).outputMode, QStringLiteral("raw"));
        // The typed text adds up over the dictations of one rig, hence the transcript twice.
        QCOMPARE(rig.synth.typed(), kHeard + kHeard);

        // Ten minutes on, the service is asked again, and its answer counts.
        rig.wait(std::chrono::minutes(11));
        rig.willHear(kHeard.toUtf8());
        rig.cloud.server.enqueue(
            {200, polishReply(QStringLiteral("明天下午三点开会，讨论预算3000元。"))});
        press();
        QCOMPARE(pillMode(), QStringLiteral("在线 · 整理"));
        rig.wait(400ms);
        rig.alt(false);
        QVERIFY(rig.settle([&] { return rig.rows().size() == 3 && m.status() == rig.inserted(); }));
        QCOMPARE(polishRequests(rig).size(), 2);
        QCOMPARE(rig.rows().value(0).polishState, QStringLiteral("changed"));
    }

    // A 503 for want of room is passing: the next dictation still asks for its polish.
    void aBusyServiceIsAskedAgain() {
        ModelRig rig;
        rig.willHear(kHeard.toUtf8());
        // Same status as in the test above, another error text. The status alone must not switch
        // the polish off; the reason in the body decides.
        rig.cloud.server.enqueue({503, R"({"error":"no room for the body, retry shortly"})"});
        AppModel& m = rig.start();
        rig.dictate();
        QVERIFY(rig.settle([&] { return rig.rows().size() == 1 && m.status() == rig.inserted(); }));
        QCOMPARE(rig.rows().value(0).polishState, QStringLiteral("fallback"));

        rig.willHear(kHeard.toUtf8());
        rig.alt(true);
        rig.scheduler.runUntilIdle();
        QVERIFY(rig.mic.waitUntilPlayed());
        // Read while the key is held: the session still plans a polish, and the count of two
        // requests below shows that it was sent.
        QCOMPARE(m.sessionOutputMode(), OutputMode::organize);
        rig.wait(400ms);
        rig.alt(false);
        QVERIFY(rig.settle([&] { return rig.rows().size() == 2 && m.status() == rig.inserted(); }));
        QCOMPARE(polishRequests(rig).size(), 2);
    }

    // An on-device text is never polished, whatever the mode: it is stored "skipped" with the
    // aliases applied and typed.
    void onDeviceTextIsNeverPolished() {
        ModelRig rig;
        AppModel& m = rig.start();
        QCOMPARE(m.sessionOutputMode(), OutputMode::organize);
        QVERIFY(m.aliases().addManual(QStringLiteral("欧沃"), QStringLiteral("Orvel")));
        // No key press begins this dictation, so the test captures the tracker's session itself
        // before it commits the text.
        QCoro::waitFor(rig.tracker->captureSession());
        // The spaces in front and the newline at the end must go. rawText below is trimmed but
        // keeps the heard 欧沃, while the typed and processed texts carry the alias.
        QCoro::Task<void> committing =
            m.commit(QStringLiteral("  欧沃本机听到的\n"), Engine::onDevice, m.sessionGeneration(),
                     pcmOf(32000));
        QVERIFY(rig.settle([&] { return m.status().startsWith(QStringLiteral("已插入")); }));
        QCOMPARE(rig.synth.typed(), QStringLiteral("Orvel本机听到的"));
        // Neither speech nor polish may reach the server for an on-device text.
        QVERIFY(rig.cloud.server.requests().isEmpty());
        const Dictation row = rig.rows().value(0);
        QCOMPARE(row.engine, QStringLiteral("apple"));
        QCOMPARE(row.polishState, QStringLiteral("skipped"));
        QCOMPARE(row.outputMode, QStringLiteral("organize"));
        QCOMPARE(row.rawText, QStringLiteral("欧沃本机听到的"));
        QCOMPARE(row.processedText, QStringLiteral("Orvel本机听到的"));
        // No polish was tried, so there is no trace to store. The recording handed to commit is
        // archived all the same.
        QVERIFY(!row.polishMetadata);
        QVERIFY(m.archive().exists(row.audioFile));
    }

    // Stopping while the polish runs keeps the dictation in the history, untyped, with its own
    // recording, even when a new dictation has begun by the time the polish answers.
    void stopWhilePolishingStoresTheDictation() {
        ModelRig rig;
        rig.willHear(kHeard.toUtf8());
        const QString tidy = QStringLiteral("明天下午三点开会，讨论预算3000元。");
        // A held reply lets the request arrive and keeps the answer back until release(), so the
        // test decides when the polish ends.
        rig.cloud.server.enqueue({.body = polishReply(tidy), .held = true});
        rig.stallBackend();
        AppModel& m = rig.start();
        rig.dictate();
        // Waits until the polish request has arrived, so that the cancel below falls into the
        // polish and not into the speech step.
        QVERIFY(rig.settle([&] { return polishRequests(rig).size() == 1; }));
        m.cancel();
        QCOMPARE(m.status(), QStringLiteral("已停止转化"));
        // This recording is twice the size of the first, 64000 against 32000, so the check on the
        // archived audio can tell which of the two was kept.
        rig.mic.play({16000, 1, MicrophoneFormat::Sample::int16}, pcmOf(64000));
        rig.alt(true);  // the next dictation begins before the polish answers
        rig.scheduler.runUntilIdle();
        QVERIFY(rig.mic.waitUntilPlayed());
        QVERIFY(rig.cloud.server.release());
        // Finds the first row that is not a failure, or nothing while the late polish is still
        // being stored.
        const auto stored = [&] {
            for (const Dictation& row : rig.rows())
                if (!row.isFailed()) return std::optional(row);
            return std::optional<Dictation>();
        };
        QVERIFY(rig.settle([&] { return stored().has_value(); }));
        // Storing the old dictation must not disturb the new one: it still records, and the old
        // text is not typed into its target.
        QVERIFY(m.isRecording());
        QVERIFY(rig.synth.typed().isEmpty());
        const Dictation row = *stored();
        QCOMPARE(row.text, tidy);
        QCOMPARE(row.polishState, QStringLiteral("changed"));
        QCOMPARE(m.archive().loadPcm16(row.audioFile.value()), pcmOf(32000));
        m.cancel();
    }

    // The polish of every mode (the history operations use the ones a live dictation does
    // not): the gate's verdict, the outcome and its trace.
    void polishOutcomes_data() {
        QTest::addColumn<OutputMode>("mode");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("polished");
        QTest::addColumn<bool>("answered");
        QTest::addColumn<QString>("state");
        QTest::addColumn<bool>("keepsInput");
        QTest::addColumn<bool>("shouldInsert");
        QTest::addColumn<QString>("reason");
        // Five of the 17 characters, with the amount kept, so clean mode can refuse it only for
        // its length. Organize accepts the same text.
        const QString shortened = QStringLiteral("3000元");
        // Lacks the amount and is far shorter than the input. Either would fail a check in another
        // mode, so its acceptance in answer mode shows that the gate is skipped.
        const QString reply = QStringLiteral("三点开会");
        QTest::addRow("clean accepted")
            << OutputMode::clean << 200 << QStringLiteral("明天下午三点开会，讨论预算3000元。")
            << false << "changed" << false << true << "accepted";
        QTest::addRow("clean too short") << OutputMode::clean << 200 << shortened << false
                                         << "truncated" << true << true << "too_short";
        QTest::addRow("organize has no lower bound")
            << OutputMode::organize << 200 << shortened << false << "changed" << false << true
            << "accepted";
        QTest::addRow("answer skips the gate") << OutputMode::answer << 200 << reply << true
                                               << "changed" << false << true << "accepted";
        // The only row that asks not to type. A failed answer leaves just the question, while in
        // the other modes the transcript is still worth inserting.
        QTest::addRow("failed answer asks not to type")
            << OutputMode::answer << 500 << "" << false << "answer_failed" << true << false
            << "answer_failed";
        // The request succeeds with status 200, but the model says it answered instead of tidying.
        // The text is dropped and the transcript kept, as after a failed request.
        QTest::addRow("an answer in organize mode is refused")
            << OutputMode::organize << 200 << reply << true << "fallback" << true << true
            << "fallback";
    }
    void polishOutcomes() {
        QFETCH(OutputMode, mode);
        QFETCH(int, status);
        QFETCH(QString, polished);
        QFETCH(bool, answered);
        QFETCH(bool, keepsInput);
        QFETCH(bool, shouldInsert);
        ModelRig rig;
        rig.cloud.server.enqueue(
            {status, status == 200 ? polishReply(polished, answered) : QByteArray("{}")});
        AppModel& m = rig.start();
        std::optional<PolishOutcome> outcome;
        // The data comes in as parameters because a coroutine keeps copies of its parameters,
        // whereas captures are reached through the lambda object, which would have to outlive it.
        auto run = [](AppModel* model, OutputMode mode,
                      std::optional<PolishOutcome>* out) -> QCoro::Task<void> {
            QCoro::Task<PolishOutcome> polishing =
                model->polishIfPossible(kHeard, kHeard, {}, mode);
            *out = co_await std::move(polishing);
        };
        QCoro::Task<void> task = run(&m, mode, &outcome);
        QVERIFY(rig.settle([&] { return outcome.has_value(); }));
        // QTEST fetches its expected value from the named column itself, which is why state and
        // reason are not fetched above.
        QTEST(outcome->state, "state");
        QCOMPARE(outcome->text, keepsInput ? kHeard : polished);
        QCOMPARE(outcome->shouldInsert, shouldInsert);
        // A text the gate refused is still handed on as modelText, as in the "truncated" row. A
        // failed request has none, and neither has the refused answer in organize mode.
        QCOMPARE(outcome->modelText.has_value(), status == 200 && outcome->state != "fallback");
        QCOMPARE(outcome->promptVersion, QStringLiteral("polish-v2.2"));
        QTEST(reasonOf(outcome->metadata).value_or(QString()), "reason");
        QCOMPARE(polishRequests(rig).size(), 1);
    }

    // A timeout is named as such in either mode. Other failures depend on the mode:
    // "answer_failed" for answer, "fallback" for clean.
    void failureStates_data() {
        QTest::addColumn<bool>("timedOut");
        QTest::addColumn<OutputMode>("mode");
        QTest::addColumn<QString>("state");
        QTest::addRow("timeout") << true << OutputMode::organize << "timeout";
        QTest::addRow("timeout in answer") << true << OutputMode::answer << "timeout";
        QTest::addRow("other in answer") << false << OutputMode::answer << "answer_failed";
        QTest::addRow("other in clean") << false << OutputMode::clean << "fallback";
    }
    void failureStates() {
        QFETCH(bool, timedOut);
        QFETCH(OutputMode, mode);
        const PolishFailure failure = timedOut ? PolishFailure(UrlErrorCode::timedOut)
                                               : PolishFailure(UrlErrorCode::cannotConnectToHost);
        QTEST(AppModel::polishRequestFailureState(failure, mode), "state");
    }

    // Each insertion reports its result word; a committed dictation reports its timing once,
    // with labels and counts only. Typing it again reports the word, never the timing again.
    void telemetryCarriesCountsNeverText() {
        ModelRig rig;
        // Raw mode sends no polish request, so the route is as short as it gets and two records
        // are expected: the result word, then the timing.
        rig.settings.setValue(QStringLiteral("outputMode"), QStringLiteral("raw"));
        rig.willHear(kHeard.toUtf8());
        AppModel& m = rig.start();
        rig.dictate();
        QVERIFY(rig.settle([&] { return m.status() == rig.inserted(); }));
        QStringList sent = telemetry(rig);
        QCOMPARE(sent.size(), 2);
        QCOMPARE(sent[0], QStringLiteral("verified_success"));
        QVERIFY(sent[1].startsWith(QStringLiteral("quality_dictation ")));
        // Drops the label before the first space and leaves the JSON.
        const QJsonObject metrics =
            QJsonDocument::fromJson(sent[1].section(u' ', 1).toUtf8()).object();
        QStringList keys = metrics.keys();
        keys.sort();
        // The whole set of keys is compared, so any field added to the report fails here until it
        // is listed.
        QCOMPARE(keys, (QStringList{"audio_ms", "finish_to_insert_ms", "output_chars", "route"}));
        QCOMPARE(metrics["audio_ms"].toInteger(), qint64(400));
        QVERIFY(metrics["finish_to_insert_ms"].toInteger() > 0);
        // Counted in visible characters, 17 for this text, not in bytes.
        QCOMPARE(metrics["output_chars"].toInteger(), qint64(Graphemes::count(kHeard)));
        QCOMPARE(metrics["route"].toString(), QStringLiteral("cloud"));

        m.insertAgain(rig.rows().value(0));
        QVERIFY(rig.settle([&] { return telemetry(rig).size() == 3; }));
        // The condition is never true, so this uses up its 40 steps and gives a wrong second
        // timing report the time to appear. The false it returns is expected.
        rig.settle([&] { return false; }, 40);
        sent = telemetry(rig);
        QCOMPARE(sent.size(), 3);
        QCOMPARE(sent[2], QStringLiteral("verified_success"));
        // 预算 is part of the dictated text, so a record that carried the transcript would contain
        // it.
        for (const QString& record : sent) QVERIFY(!record.contains(QStringLiteral("预算")));
    }

    // The timing report of an on-device dictation says "offline", and is sent only once.
    void qualityReportIsSentOnce() {
        ModelRig rig;
        rig.stallBackend();
        AppModel& m = rig.start();
        rig.dictate();
        // The stalled backend keeps the dictation unfinished, so its timing is still unreported
        // when the test makes the two calls.
        QVERIFY(m.isFinishing());
        m.reportQualityTiming(QStringLiteral("apple"), 7);
        m.reportQualityTiming(QStringLiteral("apple"), 7);
        const QStringList sent = telemetry(rig);
        // The second, identical call adds no record. The engine name "apple" is reported as the
        // route "offline".
        QCOMPARE(sent.size(), 1);
        const QJsonObject metrics =
            QJsonDocument::fromJson(sent[0].section(u' ', 1).toUtf8()).object();
        QCOMPARE(metrics["route"].toString(), QStringLiteral("offline"));
        QCOMPARE(metrics["output_chars"].toInteger(), qint64(7));
        m.cancel();
    }

    // The converting pill, the status and "Pop" wait for the speech request to leave (they
    // take the main thread, which the request's body passes through), and never longer than a
    // moment: a request that cannot leave (no turn of the event loop here) has them 50 ms
    // after the release.
    void convertingShowsOnceTheRequestLeavesOrAfterAMoment() {
        for (const bool loopRuns : {true, false}) {
            ModelRig rig;
            // The speech reply is held, so the dictation cannot finish while the pill is being
            // watched. It is released at the end of the pass.
            rig.willHear("hello", true);
            AppModel& m = rig.start();
            rig.alt(true);
            rig.scheduler.runUntilIdle();
            QVERIFY(rig.mic.waitUntilPlayed());
            rig.wait(400ms);
            rig.alt(false);
            rig.scheduler.runUntilIdle();
            // Right after the release the pill must not have changed yet, in both passes: the
            // request has had no turn of the event loop.
            QCOMPARE(rig.hud().pill(), HUDController::Pill::listening);
            if (loopRuns) {
                // Real turns of the loop, virtual time standing still: only the request
                // leaving can show the pill.
                QElapsedTimer waited;
                waited.start();
                // The ten seconds are real time and only stop a pass that would otherwise hang;
                // the comparison after the loop then fails.
                while (rig.hud().pill() != HUDController::Pill::converting &&
                       waited.elapsed() < 10000) {
                    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
                    rig.scheduler.runUntilIdle();
                    QTest::qWait(1);
                }
                QCOMPARE(rig.hud().pill(), HUDController::Pill::converting);
            } else {
                // No event loop turns here, so the request cannot leave and only the time limit
                // can act: still listening at 49 ms, converting at 50.
                rig.wait(49ms);
                QCOMPARE(rig.hud().pill(), HUDController::Pill::listening);
                rig.wait(1ms);
                QCOMPARE(rig.hud().pill(), HUDController::Pill::converting);
            }
            QVERIFY(rig.sounds.log.calls.contains(QStringLiteral("sound pop")));
            // The dictation ends as ever.
            QVERIFY(rig.releaseReply());
            QVERIFY(rig.settle([&] { return !m.isFinishing(); }));
            QCOMPARE(m.status(), rig.inserted());
        }
    }

    // The start and stop tones follow the interaction-sounds setting.
    void soundsFollowTheSetting_data() {
        QTest::addColumn<bool>("on");
        QTest::addRow("on") << true;
        QTest::addRow("off") << false;
    }
    void soundsFollowTheSetting() {
        QFETCH(bool, on);
        ModelRig rig;
        // With the backend stalled, the dictation stays in its finishing state and no later step
        // can add a sound to the list.
        rig.stallBackend();
        rig.settings.setValue(QStringLiteral("interactionSounds"), on);
        AppModel& m = rig.start();
        rig.alt(true);
        rig.scheduler.runUntilIdle();
        QVERIFY(rig.mic.waitUntilPlayed());
        // The whole list is compared, so with the setting off any sound at all fails the test.
        QCOMPARE(rig.sounds.log.calls, on ? QStringList{"sound tink"} : QStringList{});
        rig.wait(400ms);
        rig.alt(false);
        QVERIFY(m.isFinishing());
        // The pop comes once the speech request has left, or a moment after the release.
        rig.wait(50ms);
        QCOMPARE(rig.sounds.log.calls,
                 on ? (QStringList{"sound tink", "sound pop"}) : QStringList{});
        m.cancel();
    }
};

// The pill is made of widgets, so a full QApplication is needed.
QTEST_MAIN(TestAppModelCommit)
#include "TestAppModelCommit.moc"
