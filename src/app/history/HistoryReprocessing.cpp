/*
 * Works on a stored dictation in two ways: it recognises the recording anew and rewrites the row
 * with the result, or it polishes the stored transcript in one mode and saves that text beside the
 * others. Both entry points check their preconditions on the calling thread, publish a running
 * marker, then start a static coroutine that holds the object through a QPointer. The coroutine
 * tests that pointer after each wait, writes to the corpus, asks the model to refresh its rows and
 * clears the marker on each path where the object still lives. Progress and failures reach the
 * user through the status callback; mode failures are also kept per row.
 */
#include "app/history/HistoryReprocessing.h"

#include <QRegularExpression>

#include <cmath>

#include "app/dictation/ChunkedTranscription.h"
#include "inject/TextInjector.h"
#include "platform/Pasteboard.h"
#include "platform/Scheduler.h"
#include "store/AudioArchive.h"
#include "store/CorpusStore.h"
#include "stt/SttKeytermPolicy.h"
#include "support/HistoryModeLadder.h"
#include "support/Log.h"

namespace orvel {

namespace {

// An absent text and one of only whitespace both come back empty, so callers need a single isEmpty
// test.
QString trimmedOf(const std::optional<QString>& text) {
    return text ? text->trimmed() : QString();
}

const QString busyLine = QStringLiteral("等当前这一条跑完再点");

}  // namespace

// Both the test for a stored result and the test for whether one can be generated go through this
// mapping, so they judge a row by the same fields.
HistoryModeLadder::Record HistoryReprocessing::ladderRecord(const Dictation& d) {
    return {.failed = d.isFailed(),
            .rawText = d.rawText,
            .normalizedText = d.normalizedText,
            .processedText = d.processedText,
            .polishState = d.polishState,
            .outputMode = d.outputMode,
            .cleanText = d.cleanText,
            .organizeText = d.organizeText,
            .answerText = d.answerText};
}

int HistoryReprocessing::modeNumber(OutputMode mode) {
    switch (mode) {
        case OutputMode::raw:
            return 1;
        case OutputMode::clean:
            return 2;
        case OutputMode::organize:
            return 3;
        case OutputMode::answer:
            return 4;
    }
    // Reached only by a value outside the four enumerators; it then counts as clean.
    return 2;
}

HistoryReprocessing::HistoryReprocessing(Ports ports, Callbacks callbacks, QObject* parent)
    : QObject(parent), ports_(std::move(ports)), callbacks_(std::move(callbacks)) {}

// --- re-transcription ---------------------------------------------------------------------

void HistoryReprocessing::retranscribe(const Dictation& item, QStringList verificationTerms) {
    // Returns without a status line, so the one shown by the running work stays.
    if (retranscribingId_ || callbacks_.isListening()) return;
    std::optional<QByteArray> pcm;
    if (item.audioFile) pcm = ports_.archive.loadPcm16(*item.audioFile);
    if (!pcm) {
        callbacks_.setStatus(QStringLiteral("录音已清理，无法重新转写"));
        return;
    }
    const QStringList terms = SttKeytermPolicy::verification(verificationTerms);
    // Set before the coroutine starts: a QCoro task runs at once up to its first suspension, and
    // one that ended early would otherwise have its marker set after it was cleared.
    setRetranscribing(item.id);
    callbacks_.setStatus(terms.isEmpty()
                             ? QStringLiteral("正在重新转写…")
                             : QStringLiteral("正在用 %1 个自定义词再识别…").arg(terms.size()));
    // Dropping the Task does not stop the coroutine. Its arguments are taken by value because it
    // can outlive this call and the caller's item.
    QCoro::Task<void> task = retranscribeTask(QPointer(this), std::move(*pcm), terms, item);
    Q_UNUSED(task);
}

QCoro::Task<void> HistoryReprocessing::retranscribeTask(QPointer<HistoryReprocessing> self,
                                                        QByteArray pcm, QStringList terms,
                                                        Dictation item) {
    if (!self) co_return;
    const Ports& ports = self->ports_;
    const Callbacks& callbacks = self->callbacks_;
    Scheduler& scheduler = ports.scheduler;
    const Date start = scheduler.now();
    // Takes its own QPointer, since a chunk may report after the object is gone. With one chunk
    // the plain line stays; chunk 2 of 5 shows as 2/5.
    auto progress = [self](int chunk, int count) {
        if (!self) return;
        self->callbacks_.setStatus(
            count < 2 ? QStringLiteral("正在重新转写…")
                      : QStringLiteral("正在重新转写 %1/%2 段…").arg(chunk).arg(count));
    };
    auto recognising =
        transcribeChunked(ports.cloud, std::move(pcm), terms, !terms.isEmpty(), progress);
    const tl::expected<ChunkedTranscript, SttFailure> heard = co_await std::move(recognising);
    // The ports and callbacks references point into the object, so they may be used only after
    // this test.
    if (!self) co_return;
    // A failed recognition leaves before any write, so the row keeps its earlier texts.
    if (!heard) {
        const QString description = describe(heard.error());
        callbacks.setStatus(QStringLiteral("重新转写失败：") + description);
        logEvent("retranscribe failed id=%lld %s", static_cast<long long>(item.id),
                 qUtf8Printable(description));
        self->setRetranscribing(std::nullopt);
        co_return;
    }
    // Clock differences are in seconds: 1.2346 s is stored as 1235 ms. A clock set back during the
    // wait gives 0, not a negative time.
    const qint64 sttMs = std::max<qint64>(std::llround((scheduler.now() - start) * 1000.0), 0);
    const QString transcript = heard->text.trimmed();

    // Read after recognition, so a mode changed while it ran is the one applied.
    const OutputMode mode = callbacks.outputMode();
    // The complete result for raw mode; in the other modes it is replaced below, once the polish
    // has returned.
    ResultTexts texts = ResultTexts::heard(transcript, transcript, QStringLiteral("grok"),
                                           rawValue(OutputMode::raw), {});
    texts.polishState = QStringLiteral("raw");
    std::optional<qint64> polishMs;
    if (mode != OutputMode::raw) {
        QList<PolishCandidate> candidates = ports.aliases.polishCandidates(transcript, 12);
        const AliasStore::Applied normalized = callbacks.normalize(transcript);
        auto polishing = callbacks.polish(normalized.text, transcript, std::move(candidates), mode);
        PolishOutcome outcome = co_await std::move(polishing);
        if (!self) co_return;
        texts = ResultTexts::heard(
            transcript, normalized.text, QStringLiteral("grok"), rawValue(mode),
            normalized.replacements.isEmpty() ? QString() : normalized.summary());
        // Stored and copied without the spaces a polish may leave around it.
        outcome.text = outcome.text.trimmed();
        outcome.writeInto(texts);
        polishMs = outcome.latencyMs;
    }
    // Tested after the polish, so it catches silence as well as a polish that left nothing. No row
    // is written and the clipboard stays as it was.
    if (texts.text.isEmpty()) {
        callbacks.setStatus(QStringLiteral("重新转写没有听清"));
        self->setRetranscribing(std::nullopt);
        co_return;
    }
    CorpusStore& corpus = ports.corpus;
    corpus.updateStageMilliseconds(item.id, StageTiming::Stage::stt, sttMs);
    if (polishMs) {
        // Raw mode never sets polishMs, and a mode without a polish stage records no time.
        if (const auto stage = StageTiming::polishStage(mode))
            corpus.updateStageMilliseconds(item.id, *stage, *polishMs);
    }
    // Marks the row changed for the sync when it wrote exactly this row.
    corpus.rewriteAsSuccess(item.id, texts);
    // Comes after the rewrite, so the refreshed lists read the new text.
    callbacks.historyChanged();
    callbacks.refreshLexicon();
    ports.injector.countPasteboardWrite();
    ports.pasteboard.writeText(texts.text);
    callbacks.setStatus(terms.isEmpty()
                            ? QStringLiteral("已重新转写并复制")
                            : QStringLiteral("已用 ") + terms.join(QStringLiteral("、")) +
                                  QStringLiteral(" 再识别，结果写回这一条"));
    logEvent("retranscribe ok id=%lld chars=%d terms=%d", static_cast<long long>(item.id),
             int(texts.text.size()), int(terms.size()));
    self->setRetranscribing(std::nullopt);
}

void HistoryReprocessing::verifyCustomTerms(const QString& text, const Dictation& item) {
    // Spaces do not separate: "foo bar，baz" gives the two terms "foo bar" and "baz".
    static const QRegularExpression separators(QStringLiteral("[,，、\\n;；]"));
    const QStringList terms = SttKeytermPolicy::verification(text.split(separators));
    if (terms.isEmpty()) {
        callbacks_.setStatus(QStringLiteral("先写下要验证的词"));
        return;
    }
    // Added before the recording is looked for, so the words are kept even when the row cannot be
    // recognised again.
    for (const QString& term : terms) callbacks_.addTerm(term);
    if (item.audioFile) {
        retranscribe(item, terms);
        return;
    }
    callbacks_.setStatus(QStringLiteral("词已加入。这条没有录音，没法再识别来验证。"));
}

// --- per-mode results ---------------------------------------------------------------------

QString HistoryReprocessing::historyModeFailureStatus(OutputMode mode, const QString& state) {
    const QString name = label(mode);
    if (state == QLatin1String("overreach")) return name + QStringLiteral("越界，没有保存");
    if (state == QLatin1String("truncated")) return name + QStringLiteral("太短，没有保存");
    if (state == QLatin1String("protected_changed"))
        return QStringLiteral("关键内容被改了，没有保存");
    if (state == QLatin1String("answer_failed")) return QStringLiteral("回答失败，没有保存");
    if (state == QLatin1String("timeout"))
        return name + QStringLiteral("超时，没有保存。可以再点一次");
    // Takes any state not matched above.
    return name + QStringLiteral("没跑成，没有保存");
}

void HistoryReprocessing::selectHistoryMode(const Dictation& item, OutputMode mode) {
    setViewing(item.id, mode);
    setError(item.id, std::nullopt);
    // A stored result is only shown; no new polish is requested.
    if (!HistoryModeLadder::stored(ladderRecord(item), mode)) generateHistoryMode(item, mode);
}

void HistoryReprocessing::generateHistoryMode(const Dictation& item, OutputMode mode) {
    if (!HistoryModeLadder::canGenerate(ladderRecord(item), mode)) {
        setError(item.id, QStringLiteral("这一档现在跑不了"));
        return;
    }
    if (busyId_ || retranscribingId_) {
        setError(item.id, busyLine);
        callbacks_.setStatus(busyLine);
        return;
    }
    const QString normalized = trimmedOf(item.normalizedText);
    const QString raw = trimmedOf(item.rawText);
    // The normalised text is polished and the raw one serves as reference, each standing in for
    // the other when blank. With normalised "Hi" and no raw text, both are "Hi".
    const QString source = normalized.isEmpty() ? raw : normalized;
    const QString reference = raw.isEmpty() ? source : raw;
    setBusy(item.id, mode);
    setViewing(item.id, mode);
    setError(item.id, std::nullopt);
    callbacks_.setStatus(QStringLiteral("正在") + label(mode) + QStringLiteral("…"));
    QList<PolishCandidate> candidates = ports_.aliases.polishCandidates(reference, 12);
    QCoro::Task<void> task =
        generateTask(QPointer(this), source, reference, std::move(candidates), mode, item);
    Q_UNUSED(task);
}

QCoro::Task<void> HistoryReprocessing::generateTask(QPointer<HistoryReprocessing> self,
                                                    QString source, QString reference,
                                                    QList<PolishCandidate> candidates,
                                                    OutputMode mode, Dictation item) {
    if (!self) co_return;
    auto polishing = self->callbacks_.polish(source, reference, std::move(candidates), mode);
    const PolishOutcome outcome = co_await std::move(polishing);
    if (!self) co_return;
    const Callbacks& callbacks = self->callbacks_;
    CorpusStore& corpus = self->ports_.corpus;
    // Cleared before the outcome is judged, so each exit below leaves the next generation free to
    // start.
    self->setBusy(std::nullopt, std::nullopt);
    // The time is recorded for a rejected polish too.
    if (const auto stage = StageTiming::polishStage(mode))
        corpus.updateStageMilliseconds(item.id, *stage, outcome.latencyMs);
    callbacks.historyChanged();
    // Only these two states carry a text that is saved; with any other the stored one stays.
    if (outcome.state != QLatin1String("changed") && outcome.state != QLatin1String("unchanged")) {
        const QString line = historyModeFailureStatus(mode, outcome.state);
        self->setError(item.id, line);
        callbacks.setStatus(line);
        co_return;
    }
    // The column is chosen by the store from the mode itself, never from text.
    if (!corpus.updateModeText(item.id, mode, outcome.text)) {
        const QString line = QStringLiteral("这一档没能写到本机");
        self->setError(item.id, line);
        callbacks.setStatus(line);
        co_return;
    }
    // The user may have picked another mode during the wait; the row turns back to the one just
    // saved.
    self->setViewing(item.id, mode);
    // A second refresh, because the first ran before the mode's text was stored.
    callbacks.historyChanged();
    callbacks.setStatus(QStringLiteral("已保存%1 · ").arg(modeNumber(mode)) + label(mode));
    logEvent("history mode saved id=%lld mode=%s", static_cast<long long>(item.id),
             qUtf8Printable(rawValue(mode)));
}

// --- published fields ---------------------------------------------------------------------

void HistoryReprocessing::setRetranscribing(std::optional<qint64> id) {
    // Notifies only on a real change.
    if (retranscribingId_ == id) return;
    retranscribingId_ = id;
    emit retranscribingIdChanged();
}

void HistoryReprocessing::setViewing(qint64 id, OutputMode mode) {
    viewingMode_.insert(id, mode);
    emit historyViewingModeChanged();
}

void HistoryReprocessing::setError(qint64 id, std::optional<QString> text) {
    if (text)
        modeError_.insert(id, *text);
    else if (!modeError_.remove(id))
        return;
    emit historyModeErrorChanged();
}

void HistoryReprocessing::setBusy(std::optional<qint64> id, std::optional<OutputMode> mode) {
    // Both fields change before the one signal they share, so a listener never sees a row paired
    // with an old mode.
    busyId_ = id;
    busyMode_ = mode;
    emit historyModeBusyChanged();
}

}  // namespace orvel
