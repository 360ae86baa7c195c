#include <QPointer>

#include <cmath>

#include "app/AppModel.h"
#include "app/dictation/DictationGate.h"
#include "app/dictation/DictationTimings.h"
#include "app/dictation/FailedAudio.h"
#include "app/dictation/PersistedInjection.h"
#include "support/EmailWhitelist.h"
#include "support/Graphemes.h"
#include "support/Log.h"

// Where a recognised text becomes a stored and typed dictation: routed by engine and output
// mode, polished when the mode asks for it, written to the history before anything is typed.

namespace orvel {

namespace {

// Whole milliseconds, halves away from zero, never negative.
qint64 elapsedMs(Date start, Date end) {
    return std::max<qint64>(std::llround((end - start) * 1000.0), 0);
}

int chars(const QString& text) {
    return int(Graphemes::count(text));
}

}  // namespace

// The approved aliases applied, then the e-mail addresses repaired against the user's own.
AliasStore::Applied AppModel::normalizePrivateText(const QString& text) {
    AliasStore::Applied applied = aliases_->apply(text);
    const EmailWhitelist::Rewrite repaired =
        EmailWhitelist::rewrite(applied.text, lexicon_->emailTerms());
    applied.text = repaired.text;
    for (const EmailWhitelist::Replacement& r : repaired.replacements)
        applied.replacements.append({r.span, r.address});
    return applied;
}

bool AppModel::polishIsUnavailable(const PolishFailure& failure) {
    const auto* error = std::get_if<OrvelError>(&failure);
    if (!error) return false;
    // The service's own "no upstream key" 503 says it has no polish to give; config: no
    // credential to ask with. A 503 for want of room is passing and says nothing of the kind.
    return error->kind == OrvelError::Kind::config ||
           (error->message.startsWith(QStringLiteral("Grok 整理失败 503")) &&
            error->message.contains(QStringLiteral("no upstream key")));
}

OutputMode AppModel::sessionStartMode() const {
    if (outputMode_ == OutputMode::raw) return OutputMode::raw;
    if (polishUnavailableSince_ && ports_.scheduler.now() - *polishUnavailableSince_ <
                                       DictationTimings::kPolishUnavailableSeconds) {
        return OutputMode::raw;
    }
    return OutputMode::organize;
}

QString AppModel::polishRequestFailureState(const PolishFailure& failure, OutputMode mode) {
    const auto* code = std::get_if<UrlErrorCode>(&failure);
    if (code && *code == UrlErrorCode::timedOut) return QStringLiteral("timeout");
    return mode == OutputMode::answer ? QStringLiteral("answer_failed")
                                      : QStringLiteral("fallback");
}

// The polish step for any output mode; never fails: a rejected or failed polish keeps the
// input text and says why in the outcome's state and trace.
QCoro::Task<PolishOutcome> AppModel::polishIfPossible(QString text, QString original,
                                                      QList<PolishCandidate> candidates,
                                                      OutputMode mode) {
    QPointer<AppModel> self(this);
    Scheduler& scheduler = ports_.scheduler;  // outlives the model
    const Date start = scheduler.now();
    const std::optional<StageTiming::Stage> stage = StageTiming::polishStage(mode);
    if (stage && stageBoard_->tracksLive()) {
        stageBoard_->timing().running = stage;
        stageBoard_->timing().runningSince = start;
        stageBoard_->show();
        stageBoard_->armTimer();
    }
    const QString rewritten = EmailWhitelist::rewrite(text, lexicon_->emailTerms()).text;
    QCoro::Task<tl::expected<PolishClient::Result, PolishFailure>> request =
        PolishClient::run(ports_.cloud, rewritten, original, std::move(candidates), mode);
    const tl::expected<PolishClient::Result, PolishFailure> result = co_await std::move(request);
    const qint64 latency = elapsedMs(start, scheduler.now());

    if (self) {
        if (result) {
            self->polishUnavailableSince_.reset();
        } else if (polishIsUnavailable(result.error())) {
            self->polishUnavailableSince_ = scheduler.now();
        }
    }
    PolishOutcome outcome;
    if (result) {
        const int before = chars(text);
        const int after = chars(result->text);
        logEvent("polish ok mode=%s chars=%d→%d", qUtf8Printable(rawValue(mode)), before, after);
        switch (DictationGate::polishVerdict(text, result->text, mode)) {
            case DictationGate::PolishVerdict::accept:
                outcome = PolishOutcome::accepted(text, *result, latency);
                break;
            case DictationGate::PolishVerdict::tooLong:
                logEvent("polish rejected: too long %d→%d", before, after);
                outcome =
                    PolishOutcome::rejected(text, *result, QStringLiteral("overreach"), latency);
                break;
            case DictationGate::PolishVerdict::tooShort:
                logEvent("polish rejected: too short %d→%d", before, after);
                outcome =
                    PolishOutcome::rejected(text, *result, QStringLiteral("truncated"), latency);
                break;
            case DictationGate::PolishVerdict::protectedChanged:
                logEvent("polish rejected: protected content changed");
                outcome = PolishOutcome::rejected(text, *result,
                                                  QStringLiteral("protected_changed"), latency);
                break;
        }
    } else {
        logEvent("polish failed %s", qUtf8Printable(describe(result.error())));
        outcome = PolishOutcome::failed(text, polishRequestFailureState(result.error(), mode), mode,
                                        latency);
    }
    if (self && stage) {
        // A stage that a newer polish has taken over is left to that one.
        StageTiming& timing = self->stageBoard_->timing();
        const bool ours = (timing.running == stage && timing.runningSince == start) ||
                          (!timing.running && !timing.runningSince);
        if (ours) {
            timing.sealRunning(scheduler.now());
            if (self->stageBoard_->tracksLive()) self->stageBoard_->show();
        }
    }
    co_return outcome;
}

// A recognised text of the given generation: routed by engine and the session's output
// mode, polished first when the mode asks for it, stored before anything is typed, then
// typed. `audio` given: that PCM is the dictation's (an undo); else the session's recording.
QCoro::Task<void> AppModel::commit(QString text, Engine engine, quint64 generation,
                                   std::optional<QByteArray> audio) {
    QPointer<AppModel> self(this);
    // Whether this commit still owns the session: read here and once more after the polish,
    // the one wait in between.
    bool current = isCurrent(generation, "commit");
    // The dictation's audio, from one place: the PCM it came with, else the session's
    // recording, which only a current commit may read. `take` hands the session's over.
    auto dictationAudio = [this, &audio, &current](bool take) -> QByteArray {
        if (audio) return *audio;
        if (!current) return {};
        return take ? session_->takeAudio(*archive_) : session_->audio();
    };
    if (current) {
        session_->sttReturned = true;
        stageBoard_->sealLiveStt();
        stageBoard_->disarmWatchdog();
        if (session_->discardResult) {
            endCancelled();
            co_return;
        }
    }
    const QString trimmed = text.trimmed();

    if (trimmed.isEmpty()) {
        const bool saved =
            FailedAudio::keep(*archive_, *corpus_, dictationAudio(true), rawValue(Engine::cloud))
                .file.has_value();
        if (saved) refreshAfterHistoryWrite();
        if (current) {
            // Said on the overlay too: with the dashboard hidden the pill would just vanish.
            const QString line =
                saved ? QStringLiteral("没有听清 · 语音已存进历史") : QStringLiteral("没有听清");
            hud_->showToast(DictationGate::toastLineOf(line),
                            {.autoHideAfter = DictationTimings::kFailedDictationToast});
            resetListening(line, {.keepToast = true, .failed = true});
        }
        co_return;
    }
    if (ports_.secureInput.isSecureInputEnabled()) {
        if (current) refuseSecureInput(QStringLiteral("before-polish"));
        co_return;
    }

    // A stale result has no screen of its own any more: it is only stored, as heard.
    const OutputMode mode = current ? session_->outputMode : OutputMode::raw;
    AliasStore::Applied normalized{trimmed, {}};
    QList<PolishCandidate> candidates;
    if (mode == OutputMode::raw) {
        if (current) hud_->showConverting(QStringLiteral("转写中"), 25);
    } else {
        candidates = aliases_->polishCandidates(trimmed, PolishClient::maxCandidates);
        normalized = normalizePrivateText(trimmed);
    }
    const QString summary = normalized.replacements.isEmpty() ? QString() : normalized.summary();
    if (current) assign(lastAliasSummary_, summary, &AppModel::lastAliasSummaryChanged);

    // The audio as it is now: a newer dictation may own the session's by the time the polish
    // returns, and a row written apart from the session keeps this copy.
    const QByteArray pcm = dictationAudio(false);
    ResultTexts texts =
        ResultTexts::heard(trimmed, normalized.text, rawValue(engine), rawValue(mode), summary);
    // Only cloud texts are polished; the exact engine word decides.
    if (engine == Engine::cloud && mode != OutputMode::raw) {
        QCoro::Task<PolishOutcome> polishing =
            polishIfPossible(normalized.text, trimmed, candidates, mode);
        // Shown once the request is out, posted twice so that the network stack's own start
        // of it comes first: the pill's update takes a moment. Not once the answer is in.
        const auto awaitingPolish = std::make_shared<bool>(true);
        Scheduler* scheduler = &ports_.scheduler;
        const QString shown = label(mode) + QStringLiteral("中");
        scheduler->post([self, scheduler, awaitingPolish, shown] {
            scheduler->post([self, awaitingPolish, shown] {
                if (self && *awaitingPolish) self->hud_->showConverting(shown, 25);
            });
        });
        const PolishOutcome outcome = co_await std::move(polishing);
        *awaitingPolish = false;
        if (!self) co_return;
        current = current && isCurrent(generation, "commit after polish");
        if (current && session_->discardResult) {
            endCancelled();
            co_return;
        }
        outcome.writeInto(texts);
    } else {
        if (mode != OutputMode::raw) hud_->showConverting(label(mode) + QStringLiteral("中"), 25);
        texts.polishState =
            engine == Engine::cloud ? QStringLiteral("raw") : QStringLiteral("skipped");
    }

    // Persist before anything is typed.
    if (current && audio) session_->keptPcm = *audio;
    const std::optional<PersistedInjection> persisted =
        current ? persistBeforeInjection(texts) : persistDetached(texts, pcm);
    if (!persisted) {
        if (current) {
            setLastError(
                QStringLiteral("本机存档失败。为了不丢话，本次没有输入；录音会在下次启动时恢复。"));
            hud_->hidePill();
            const QString line = QStringLiteral("本机存档失败 · 未输入");
            hud_->showToast(DictationGate::toastLineOf(line),
                            {.autoHideAfter = DictationTimings::kFailedDictationToast});
            resetListening(line, {.keepToast = true, .failed = true});
        }
        co_return;
    }
    if (!current || session_->storeWithoutTyping) {
        refreshAfterHistoryWrite();
        logEvent("dictation stored without typing id=%lld",
                 static_cast<long long>(persisted->item.id));
        co_return;
    }
    // The history shows the row during the pause before the typing, which need not wait for it.
    ports_.scheduler.post([self] {
        if (self) self->refreshAfterHistoryWrite();
    });
    QCoro::Task<void> inserting = insertPersisted(*persisted, texts.text, engine,
                                                  int(normalized.replacements.size()), generation);
    co_await std::move(inserting);
}

}  // namespace orvel
