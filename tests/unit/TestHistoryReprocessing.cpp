// A stored dictation processed again: re-transcription of its recording (with the user's own
// words as key terms) and the per-mode results kept beside the row. A real model over real
// stores; speech and polish come from a loopback server.

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

#include "HistoryRig.h"
#include "app/history/HistoryReprocessing.h"

using namespace orvel;
using namespace orvel::test;

namespace {

// Builds a successful polish answer the way a chat service wraps it: the result is an object
// turned into a string, and that string is the message's content. The reader therefore has to
// parse JSON twice.
QByteArray polishReply(const QString& text) {
    const QJsonObject result{{"text", text},
                             {"applied_aliases", QJsonArray{}},
                             {"removed_fillers", 0},
                             {"reordered", false},
                             {"answered", false}};
    const QJsonObject message{
        {"content", QString::fromUtf8(QJsonDocument(result).toJson(QJsonDocument::Compact))}};
    return QJsonDocument(QJsonObject{{"choices", QJsonArray{QJsonObject{{"message", message}}}}})
        .toJson(QJsonDocument::Compact);
}

// Matches by the end of the path, so a prefix before the endpoint does not matter. The order of
// arrival is kept.
QList<RecordingHttpServer::Request> requestsTo(ModelRig& rig, const QByteArray& path) {
    QList<RecordingHttpServer::Request> out;
    for (const auto& r : rig.cloud.server.requests())
        if (r.path.endsWith(path)) out.append(r);
    return out;
}

// The key terms of one speech upload, in order.
QStringList keytermsOf(const QByteArray& body) {
    // Each term is one part of a multipart form: the marker ends with the blank line that closes
    // the part's headers, and the value runs up to the next line break. Starting again one byte
    // after the last match finds repeated parts, so duplicates would show up in the list.
    QStringList terms;
    const QByteArray marker = "name=\"keyterm\"\r\n\r\n";
    for (qsizetype at = body.indexOf(marker); at >= 0; at = body.indexOf(marker, at + 1)) {
        const qsizetype start = at + marker.size();
        terms.append(QString::fromUtf8(body.mid(start, body.indexOf("\r\n", start) - start)));
    }
    return terms;
}

// In the dictionary's store: the model publishes it once read again off the main thread.
bool hasKeyword(AppModel& model, const QString& term) {
    // The source must be manual as well, so a term that came into the dictionary some other way
    // does not count as added by the user.
    for (const Keyword& k : model.lexicon().preview(1000, false))
        if (k.term == term && k.source == QLatin1String("manual")) return true;
    return false;
}

// A row that polish left alone: all four texts are equal and the state says unchanged. With raw
// text present, other modes can be generated from it.
ResultTexts cleanRow(const QString& text) {
    return {.text = text,
            .rawText = text,
            .normalizedText = text,
            .processedText = text,
            .polishState = QStringLiteral("unchanged"),
            .outputMode = QStringLiteral("clean")};
}

}  // namespace

// Each test queues the server's replies first, in the order the requests will arrive, then starts
// the work and lets it settle until the busy id is gone. Re-transcription overwrites the row's own
// text, while a mode result goes to a column beside it and leaves that text alone. Both take one
// job at a time, which the tests check by starting a second while the first is running. Refusals
// are decided at once, so those tests look at the status without waiting.
class TestHistoryReprocessing : public QObject {
    Q_OBJECT

  private slots:
    // Raw mode sends the recording for speech recognition and stops there, so the trimmed words
    // are the final text. Starting from a failed row shows that success also turns its status back
    // to ok.
    void reTranscribingWritesTheRowAndCopiesTheText() {
        HistoryRig rig;
        AppModel& model = rig.start();
        model.setOutputMode(OutputMode::raw);
        const Dictation row = rig.addRow(QString(), 2, true);  // a failed row
        model.historyOperations().loadHistory(true, false);
        rig.willHear("  重新听到的话 ");
        HistoryReprocessing& re = model.historyReprocessing();

        // The id and the progress line are set before the call returns; the repeated call below
        // relies on that to be turned away. The single speech upload counted at the end proves
        // that it was.
        re.retranscribe(row);
        QCOMPARE(re.retranscribingId(), std::optional<qint64>(row.id));
        QCOMPARE(model.status(), QStringLiteral("正在重新转写…"));
        // A second one does not start while it runs.
        re.retranscribe(row);
        QVERIFY(rig.settle([&] { return !re.retranscribingId(); }));

        QCOMPARE(model.status(), QStringLiteral("已重新转写并复制"));
        QCOMPARE(rig.pasteboard.text, QStringLiteral("重新听到的话"));
        const Dictation stored = rig.stored(row.id).value();
        QCOMPARE(stored.status, QStringLiteral("ok"));
        QCOMPARE(stored.text, QStringLiteral("重新听到的话"));
        QCOMPARE(stored.polishState, std::optional<QString>(QStringLiteral("raw")));
        QCOMPARE(stored.outputMode, std::optional<QString>(QStringLiteral("raw")));
        QCOMPARE(stored.engine, QStringLiteral("grok"));
        QVERIFY(stored.stageTiming.duration(StageTiming::Stage::stt).has_value());
        // The loaded list shows the new text without the test loading it again, so the model
        // refreshes it after writing.
        QCOMPARE(model.historyRows().first().text, QStringLiteral("重新听到的话"));
        QCOMPARE(requestsTo(rig, "api/stt").size(), 1);
        QVERIFY(requestsTo(rig, "api/polish").isEmpty());
    }

    // The row's main text and its organize column can differ. Transcribing again in organize mode
    // writes the main text and leaves the earlier mode result where it was.
    void reTranscribingInAPolishModeKeepsTheModeColumns() {
        HistoryRig rig;
        AppModel& model = rig.start();
        model.setOutputMode(OutputMode::organize);
        const Dictation row =
            rig.addRow(QStringLiteral("旧的"), 2, false, cleanRow(QStringLiteral("旧的")));
        model.corpus().updateModeText(row.id, OutputMode::organize, QStringLiteral("旧整理"));
        rig.willHear("明天开会");
        // Queued second because recognition comes first and its text is what polish is asked to
        // work on.
        rig.cloud.server.enqueue({200, polishReply(QStringLiteral("明天开会。"))});
        model.historyReprocessing().retranscribe(rig.stored(row.id).value());
        QVERIFY(rig.settle([&] { return !model.historyReprocessing().retranscribingId(); }));
        const Dictation stored = rig.stored(row.id).value();
        QCOMPARE(stored.text, QStringLiteral("明天开会。"));
        // The raw text is what was heard, without the full stop that polish added, so the two
        // stages can be told apart in the stored row.
        QCOMPARE(stored.rawText, std::optional<QString>(QStringLiteral("明天开会")));
        QCOMPARE(stored.outputMode, std::optional<QString>(QStringLiteral("organize")));
        QCOMPARE(stored.organizeText, std::optional<QString>(QStringLiteral("旧整理")));
        QVERIFY(stored.stageTiming.duration(StageTiming::Stage::organize).has_value());
        QCOMPARE(rig.pasteboard.text, QStringLiteral("明天开会。"));
    }

    // A failure must cost the user nothing: the old text stays and the pasteboard is not written.
    // Just the start of the status is compared, since the rest describes the error.
    void aFailedRecognitionSaysSoAndWritesNothing() {
        HistoryRig rig;
        AppModel& model = rig.start();
        model.setOutputMode(OutputMode::raw);
        const Dictation row = rig.addRow(QStringLiteral("原来的"), 2);
        rig.cloud.server.enqueue({500, "{}"});
        model.historyReprocessing().retranscribe(row);
        QVERIFY(rig.settle([&] { return !model.historyReprocessing().retranscribingId(); }));
        QVERIFY(model.status().startsWith(QStringLiteral("重新转写失败：")));
        QCOMPARE(rig.stored(row.id)->text, QStringLiteral("原来的"));
        QCOMPARE(rig.pasteboard.count, 0);
    }

    // Without a recording the refusal comes at once, and no busy id is left behind that would
    // block later attempts.
    void withoutARecordingNothingStarts() {
        HistoryRig rig;
        AppModel& model = rig.start();
        const Dictation row = rig.addRow(QStringLiteral("没录音"));
        model.historyReprocessing().retranscribe(row);
        QCOMPARE(model.status(), QStringLiteral("录音已清理，无法重新转写"));
        QCOMPARE(model.historyReprocessing().retranscribingId(), std::nullopt);
    }

    // The typed line is split at both the ASCII and the full-width comma, trimmed, and freed of
    // duplicates regardless of case. So \" Foo ,foo，Bar\" becomes Foo and Bar, with the first
    // spelling kept, and the progress line counts 2.
    void customTermsAreAddedFirstAndSentAsKeyTerms() {
        HistoryRig rig;
        AppModel& model = rig.start();
        model.setOutputMode(OutputMode::raw);
        const Dictation row = rig.addRow(QStringLiteral("旧"), 2);
        rig.willHear("Foo Bar");
        // Every status line is collected because a later one replaces the progress line before the
        // test could read it.
        QStringList lines;
        connect(&model, &AppModel::statusChanged, &model, [&] { lines.append(model.status()); });
        model.historyReprocessing().verifyCustomTerms(QStringLiteral(" Foo ,foo，Bar"), row);
        // The progress line of the one upload follows at once.
        QVERIFY(lines.contains(QStringLiteral("正在用 2 个自定义词再识别…")));
        // In the dictionary before the recording is sent.
        QVERIFY(hasKeyword(model, QStringLiteral("Foo")));
        QVERIFY(hasKeyword(model, QStringLiteral("Bar")));
        QVERIFY(rig.settle([&] { return !model.historyReprocessing().retranscribingId(); }));
        const auto uploads = requestsTo(rig, "api/stt");
        QCOMPARE(uploads.size(), 1);
        // The terms go out in the order they were typed, with the repeated one sent once.
        QCOMPARE(keytermsOf(uploads.first().body),
                 (QStringList{QStringLiteral("Foo"), QStringLiteral("Bar")}));
        QCOMPARE(model.status(), QStringLiteral("已用 Foo、Bar 再识别，结果写回这一条"));
    }

    // Adding words does not depend on being able to check them: with no recording they still enter
    // the dictionary, and the status says why nothing was recognised. The full-width semicolon
    // separates terms too. Input made of separators alone holds no term, so the user is asked to
    // write one.
    void customTermsWithoutARecordingAreStillAdded() {
        HistoryRig rig;
        AppModel& model = rig.start();
        const Dictation row = rig.addRow(QStringLiteral("旧"));
        model.historyReprocessing().verifyCustomTerms(QStringLiteral("甲方；乙方"), row);
        QCOMPARE(model.status(), QStringLiteral("词已加入。这条没有录音，没法再识别来验证。"));
        QVERIFY(hasKeyword(model, QStringLiteral("甲方")));
        model.historyReprocessing().verifyCustomTerms(QStringLiteral(" ,，\n"), row);
        QCOMPARE(model.status(), QStringLiteral("先写下要验证的词"));
    }

    // A polish result equal to the source text is still a valid result and is stored, so the mode
    // need not be generated again. A failed request stores nothing and gives a line naming the
    // mode.
    void aModeResultIsStoredOnlyWhenAccepted_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("polished");
        QTest::addColumn<bool>("stored");
        QTest::addColumn<QString>("line");
        QTest::newRow("changed") << 200 << QStringLiteral("整理好的：开会。") << true
                                 << QStringLiteral("已保存3 · 整理");
        QTest::newRow("unchanged") << 200 << QStringLiteral("明天下午开会讨论预算") << true
                                   << QStringLiteral("已保存3 · 整理");
        QTest::newRow("request failed")
            << 500 << QString() << false << QStringLiteral("整理没跑成，没有保存");
    }
    void aModeResultIsStoredOnlyWhenAccepted() {
        QFETCH(int, status);
        QFETCH(QString, polished);
        QFETCH(bool, stored);
        QFETCH(QString, line);
        HistoryRig rig;
        AppModel& model = rig.start();
        const Dictation row = rig.addRow(QStringLiteral("明天下午开会讨论预算"), 0, false,
                                         cleanRow(QStringLiteral("明天下午开会讨论预算")));
        rig.cloud.server.enqueue({status, status == 200 ? polishReply(polished) : "{}"});
        HistoryReprocessing& re = model.historyReprocessing();
        re.selectHistoryMode(row, OutputMode::organize);
        // Both the row and the mode are marked busy before the request is answered, so the view
        // can show which result is on its way.
        QCOMPARE(re.historyModeBusyId(), std::optional<qint64>(row.id));
        QCOMPARE(re.historyModeBusyMode(), std::optional<OutputMode>(OutputMode::organize));
        QCOMPARE(model.status(), QStringLiteral("正在整理…"));
        QVERIFY(rig.settle([&] { return !re.historyModeBusyId(); }));
        // The final line is waited for separately, as it need not appear in the same turn in which
        // the busy id is cleared.
        QVERIFY(rig.settle([&] { return model.status() == line; }));
        const Dictation after = rig.stored(row.id).value();
        QCOMPARE(after.organizeText.has_value(), stored);
        // An error is kept for the row exactly when no result was stored, so the two never appear
        // together.
        QCOMPARE(re.historyModeError().contains(row.id), !stored);
        QCOMPARE(after.text, row.text);  // the row's own text never changes
        QCOMPARE(after.processedText, row.processedText);
        // The time spent is recorded even when the request failed.
        QVERIFY(after.stageTiming.duration(StageTiming::Stage::organize).has_value());
    }

    // The held reply keeps the first generation running for as long as the test needs. The second
    // request is refused, not queued, and the message is filed under the second row, so the
    // running one shows no error.
    void aSecondGenerationWaits() {
        HistoryRig rig;
        AppModel& model = rig.start();
        const Dictation a =
            rig.addRow(QStringLiteral("甲"), 0, false, cleanRow(QStringLiteral("甲")));
        const Dictation b =
            rig.addRow(QStringLiteral("乙"), 0, false, cleanRow(QStringLiteral("乙")));
        rig.cloud.server.enqueue({.body = polishReply(QStringLiteral("甲。")), .held = true});
        HistoryReprocessing& re = model.historyReprocessing();
        re.selectHistoryMode(a, OutputMode::answer);
        re.selectHistoryMode(b, OutputMode::organize);
        QCOMPARE(re.historyModeError().value(b.id), QStringLiteral("等当前这一条跑完再点"));
        QCOMPARE(model.status(), QStringLiteral("等当前这一条跑完再点"));
        QCOMPARE(re.historyModeBusyId(), std::optional<qint64>(a.id));
        QVERIFY(!re.historyModeError().contains(a.id));
        // Releasing the reply lets the first job finish, so the test does not end with a request
        // still open.
        QVERIFY(rig.releaseReply());
        QVERIFY(rig.settle([&] { return !re.historyModeBusyId(); }));
    }

    // Raw cannot be generated, since it is what was heard and this row has none stored; a failed
    // row has no text to work from. The view still switches to the chosen mode and shows the
    // reason there, while the general status stays and nothing is sent.
    void modesThatCannotBeGeneratedOnlyMarkTheRow_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("failed");
        QTest::newRow("raw without raw text") << int(OutputMode::raw) << false;
        QTest::newRow("failed row") << int(OutputMode::clean) << true;
    }
    void modesThatCannotBeGeneratedOnlyMarkTheRow() {
        QFETCH(int, mode);
        QFETCH(bool, failed);
        HistoryRig rig;
        AppModel& model = rig.start();
        const Dictation row = rig.addRow(QStringLiteral("文字"), 0, failed);
        const QString status = model.status();
        model.historyReprocessing().selectHistoryMode(row, OutputMode(mode));
        QCOMPARE(model.historyReprocessing().historyViewingMode().value(row.id), OutputMode(mode));
        QCOMPARE(model.historyReprocessing().historyModeError().value(row.id),
                 QStringLiteral("这一档现在跑不了"));
        QCOMPARE(model.status(), status);
        QVERIFY(rig.cloud.server.requests().isEmpty());
    }

    // Each reason for rejecting a result has its own line, mostly opening with the name of the
    // mode. The line for changed key content leaves the mode out, and the timeout line invites
    // another try.
    void failureLines_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("line");
        QTest::newRow("overreach")
            << int(OutputMode::organize) << "overreach" << QStringLiteral("整理越界，没有保存");
        QTest::newRow("truncated")
            << int(OutputMode::clean) << "truncated" << QStringLiteral("清理太短，没有保存");
        QTest::newRow("protected") << int(OutputMode::clean) << "protected_changed"
                                   << QStringLiteral("关键内容被改了，没有保存");
        QTest::newRow("answer failed")
            << int(OutputMode::answer) << "answer_failed" << QStringLiteral("回答失败，没有保存");
        QTest::newRow("timeout") << int(OutputMode::answer) << "timeout"
                                 << QStringLiteral("回答超时，没有保存。可以再点一次");
        QTest::newRow("fallback") << int(OutputMode::organize) << "fallback"
                                  << QStringLiteral("整理没跑成，没有保存");
    }
    void failureLines() {
        QFETCH(int, mode);
        QFETCH(QString, state);
        QFETCH(QString, line);
        // A plain static mapping from mode and state to text, so this test needs neither a rig nor
        // a model.
        QCOMPARE(HistoryReprocessing::historyModeFailureStatus(OutputMode(mode), state), line);
    }
};

QTEST_MAIN(TestHistoryReprocessing)
#include "TestHistoryReprocessing.moc"
