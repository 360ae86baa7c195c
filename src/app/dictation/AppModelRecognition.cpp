#include "app/AppModel.h"
#include "app/dictation/DictationGate.h"
#include "app/dictation/DictationTimings.h"
#include "audio/PcmFormat.h"
#include "support/Log.h"

// The end of recording and its recognition: finish, the converting watchdog, the online path
// and its cloud result joined with the segments, the one retry of a failed upload, and the
// routes a recognition failure takes.

namespace orvel {

namespace {

// The converting pill waits for the speech request to leave, never longer than this.
constexpr auto kConvertingShownAtTheLatest = std::chrono::milliseconds(50);

}  // namespace

void AppModel::finish() {
    if (isSetupHotkeyTest_) {
        setSetupHotkeyDown(false);
        return;
    }
    if (!isRecording()) return;
    session_->isFinishing = true;
    session_->finishingStartedAt = ports_.scheduler.now();
    const Date started = session_->listeningStartedAt;
    const Date finishing = session_->finishingStartedAt;

    session_->shouldStop = true;
    if (session_->liveSaver) session_->liveSaver->cancel();
    if (session_->cloudRecogniser) session_->cloudRecogniser->requestStop();
    if (session_->stopHook) session_->stopHook();
    mic_->stopEngine();
    mic_->setOnPcm16({});
    // The recogniser's own audio stands in when the whole recording is not at hand.
    flushSessionAudioAtRelease(session_->cloudRecogniser ? session_->cloudRecogniser->peekPcm()
                                                         : QByteArray());

    hotkey_->setMuted(true);
    armConvertingWatchdog();
    // The pill, the status and "Pop" once the speech request has left: each takes the main
    // thread for milliseconds, and the request's body passes through it on its way to the
    // connection. A moment after the release at the latest, whatever the network does.
    QPointer<AppModel> self(this);
    const quint64 generation = sessionGeneration_;
    auto shown = std::make_shared<bool>(false);
    std::function<void()> show = [self, generation, started, finishing, shown] {
        if (!self || *shown) return;
        *shown = true;
        // A cancel or an end of the dictation in between has its own screen.
        if (self->sessionGeneration_ != generation || !self->isListening_ ||
            !self->session_->isFinishing)
            return;
        self->stageBoard_->startConverting(
            started != HotkeyMonitor::distantPast ? std::optional(started) : std::nullopt,
            finishing);
        self->setStatus(QStringLiteral("正在转化"));
        self->hud_->showConverting(QStringLiteral("转化中"), 25);
        if (self->interactionSounds_) self->ports_.sounds.play(Sounds::Sound::pop);
    };
    session_->showConverting = show;
    Scheduler* scheduler = &ports_.scheduler;
    if (session_->cloudRecogniser) {
        // Posted: not from inside the network stack's own signal.
        session_->cloudRecogniser->setOnUploaded([scheduler, show] { scheduler->post(show); });
        scheduler->after(kConvertingShownAtTheLatest, show);
    } else {
        scheduler->post(show);
    }
}

void AppModel::armConvertingWatchdog() {
    QPointer<AppModel> self(this);
    stageBoard_->armWatchdog([self] {
        if (!self) return;
        if (!self->session_->isFinishing || !self->isListening_ ||
            self->session_->convertingTimedOut)
            return;
        logEvent("converting watchdog after %.0fs",
                 self->ports_.scheduler.now() - self->session_->finishingStartedAt);
        self->failConvertingTimedOut();
    });
}

void AppModel::failConvertingTimedOut() {
    if (session_->sttReturned) {
        // Recognition answered in time and the result is being committed (a polish has its
        // own deadline): this is no connection failure, and the text must not be dropped.
        logEvent("converting watchdog: result under way, left to finish");
        return;
    }
    session_->convertingTimedOut = true;
    setLastError(CloudSttError::connectTimeout().errorDescription());
    if (session_->cloudRecogniser) session_->cloudRecogniser->requestCancel();
    archiveConvertingFailure();
    if (session_->task) session_->task->cancel();
}

void AppModel::archiveConvertingFailure() {
    if (onDeviceAvailable()) {
        offerLocalFallbackChoice();
        return;
    }
    const SttFailure timeout = CloudSttError::connectTimeout();
    const bool saved = archiveFailedSessionAudio(Engine::cloud);
    hud_->showToast(DictationGate::cloudToastLine(timeout, saved),
                    {.autoHideAfter = DictationTimings::kCloudFailureToast});
    resetListening(DictationGate::cloudStatusLine(timeout, saved),
                   {.keepToast = true, .failed = true});
}

QCoro::Task<std::optional<SttFailure>> AppModel::takeOnlinePath(std::shared_ptr<MicFanout> fanout,
                                                                quint64 generation,
                                                                CancelToken token) {
    QPointer<AppModel> self(this);
    session_->engine = Engine::cloud;
    hud_->setListenMode(QStringLiteral("在线"));
    hud_->refreshModeLabel();
    setStatus(QStringLiteral("正在听 · 在线"));

    QCoro::Task<std::optional<SttFailure>> grok = runCloud(fanout, generation, token);
    const std::optional<SttFailure> failure = co_await std::move(grok);
    if (!self || !failure) co_return std::nullopt;
    if (std::holds_alternative<TaskCancelled>(*failure)) co_return failure;
    if (session_->discardResult || token.isCancelled()) co_return TaskCancelled{};
    // A newer dictation owns the session: the error goes to the session task, which skips it.
    if (generation != sessionGeneration_) co_return failure;
    const DictationGate::CloudFailure kind = DictationGate::cloudFailure(*failure);
    if (kind == DictationGate::CloudFailure::transient && session_->fanout &&
        session_->fanout->archiveSnapshot().size() > PcmFormat::kMinimumBytes) {
        QCoro::Task<std::optional<SttFailure>> retried =
            retryOnce(*failure, session_->fanout, generation, token);
        co_return co_await std::move(retried);
    }
    if (DictationGate::isRecoverable(kind) && onDeviceAvailable()) {
        offerLocalFallbackChoice();
        co_return std::nullopt;
    }
    co_return failure;
}

QCoro::Task<std::optional<SttFailure>> AppModel::runCloud(std::shared_ptr<MicFanout> fanout,
                                                          quint64 generation, CancelToken token) {
    QPointer<AppModel> self(this);
    auto session = CloudSpeechSession::create(ports_.cloud, fanout);
    session_->cloudRecogniser = session;
    // Weak: the session holds the fan-out, which must not hold the session back.
    std::weak_ptr<CloudSpeechSession> weak = session;
    session_->setRecogniserHooks(weak);
    session_->stopHook = [self, stop = session_->stopHook] {
        stop();
        // The upload starts as soon as the recogniser stops.
        if (self) self->setHudText(QStringLiteral("正在转写…"));
    };
    if (session_->shouldStop) session_->stopHook();
    SecureInput* secure = &ports_.secureInput;  // outlives every dictation
    fanout->attachPcmLive([weak, secure](const QByteArray& pcm) {
        const auto s = weak.lock();
        if (!s) return;
        // Nothing typed into a shielded field leaves the process: the recogniser is dropped.
        if (secure->isSecureInputEnabled()) {
            s->requestCancel();
            return;
        }
        s->sendAudio(pcm);
    });

    QCoro::Task<CloudSpeechSession::Result> transcribe = session->transcribe({}, token);
    const CloudSpeechSession::Result result = co_await std::move(transcribe);
    std::optional<SttFailure> failure;
    if (!self) co_return std::nullopt;
    if (generation == sessionGeneration_ && session_->showConverting) {
        std::exchange(session_->showConverting, nullptr)();
    }
    std::optional<QString> heard;
    if (result) {
        heard = *result;
    } else if (generation == sessionGeneration_ && session_->segmentIndex > 0 &&
               result.error() == SttFailure(CloudSttError::shortAudio())) {
        // Finished right after a cut: the segments carry the dictation, the last piece is empty.
        heard = QString();
    } else {
        failure = result.error();
    }
    if (heard && token.isCancelled()) failure = TaskCancelled{};
    if (!failure) {
        if (generation == sessionGeneration_) session_->wordTimes = session->lastWords();
        QCoro::Task<std::optional<QString>> joining = joinedSegments(*heard, generation, token);
        const std::optional<QString> text = co_await std::move(joining);
        if (!self) co_return std::nullopt;
        if (text) {
            QCoro::Task<void> committed = commit(*text, Engine::cloud, generation, std::nullopt);
            co_await std::move(committed);
            if (!self) co_return std::nullopt;
        } else {
            // The dictation ended while its segments were awaited: its result is dropped.
            failure = TaskCancelled{};
        }
    }
    if (session_->cloudRecogniser == session) {
        session_->cloudRecogniser.reset();
        session_->clearRecogniserHooks();
    }
    if (failure && std::holds_alternative<BlockedBySecureInput>(*failure)) {
        if (generation == sessionGeneration_) refuseSecureInput(QStringLiteral("before-upload"));
        co_return std::nullopt;
    }
    co_return failure;
}

// The segment texts in index order and the last piece's, joined; absent when the
// dictation ended (cancelled, timed out, superseded) while it waited for the segments.
QCoro::Task<std::optional<QString>> AppModel::joinedSegments(QString final, quint64 generation,
                                                             CancelToken token) {
    QPointer<AppModel> self(this);
    const std::shared_ptr<DictationSession::SegmentBatch> batch =
        std::exchange(session_->segmentTasks, nullptr);
    if (batch && batch->running > 0) {
        // At most 60 s, and no longer than the dictation lasts; a segment that answers later
        // is lost to this text.
        const Scheduler::TimerId giveUp =
            ports_.scheduler.after(DictationTimings::kJoinWait, [batch] { batch->allDone.set(); });
        const quint64 ended = token.onCancel([batch] { batch->allDone.set(); });
        auto waiting = batch->allDone.wait();
        co_await std::move(waiting);
        token.removeOnCancel(ended);
        if (!self) co_return std::nullopt;
        ports_.scheduler.cancel(giveUp);
    }
    // The texts belong to the dictation now current.
    if (token.isCancelled() || !isCurrent(generation, "segment join")) co_return std::nullopt;
    QStringList parts;
    for (const QString& text : std::as_const(session_->segmentTexts)) parts.append(text);
    session_->segmentTexts.clear();
    parts.append(final);
    QStringList kept;
    for (const QString& part : std::as_const(parts)) {
        const QString trimmed = part.trimmed();
        if (!trimmed.isEmpty()) kept.append(trimmed);
    }
    co_return kept.join(u' ');
}

// A failed upload: one retry of a transient failure with the whole dictation.
QCoro::Task<std::optional<SttFailure>> AppModel::retryOnce(SttFailure failure,
                                                           std::shared_ptr<MicFanout> fanout,
                                                           quint64 generation, CancelToken token) {
    QPointer<AppModel> self(this);
    const QByteArray whole = fanout->archiveSnapshot();
    // One retry, with the whole dictation in one request (segments included); never a second.
    flushSessionAudioToDisk();
    logEvent("cloud STT retry once after %s", qUtf8Printable(describe(failure)));
    auto retry = CloudSpeechSession::create(ports_.cloud);
    QCoro::Task<CloudSpeechSession::Result> uploading = retry->transcribeData(whole, token);
    const CloudSpeechSession::Result again = co_await std::move(uploading);
    if (!self) co_return std::nullopt;
    if (!again) {
        const SttFailure& second = again.error();
        if (std::holds_alternative<TaskCancelled>(second)) co_return second;
        if (std::holds_alternative<BlockedBySecureInput>(second)) {
            if (generation == sessionGeneration_)
                refuseSecureInput(QStringLiteral("before-upload-retry"));
            co_return std::nullopt;
        }
        if (session_->discardResult || token.isCancelled()) co_return TaskCancelled{};
        if (generation == sessionGeneration_ &&
            DictationGate::isRecoverable(DictationGate::cloudFailure(second)) &&
            onDeviceAvailable()) {
            offerLocalFallbackChoice();
            co_return std::nullopt;
        }
        co_return second;
    }
    if (token.isCancelled()) co_return TaskCancelled{};
    // The whole dictation's words would not match a joined text's; none are kept.
    if (generation == sessionGeneration_) session_->wordTimes.clear();
    QCoro::Task<void> committed = commit(*again, Engine::cloud, generation, std::nullopt);
    co_await std::move(committed);
    co_return std::nullopt;
}

void AppModel::handleSessionError(const SttFailure& failure, quint64 generation) {
    if (std::holds_alternative<TaskCancelled>(failure)) {
        if (generation != sessionGeneration_) {
            logEvent("skip stale cancel generation=%llu current=%llu",
                     static_cast<unsigned long long>(generation),
                     static_cast<unsigned long long>(sessionGeneration_));
            return;
        }
        // The watchdog, a stop while converting or a cancel while recording already ended this
        // dictation; the cancellation may reach here after its undo toast went.
        if (session_->convertingTimedOut || session_->storeWithoutTyping || session_->discardResult)
            return;
        session_->keptPcm.clear();
        if (!cancelToastVisible_) resetListening(QStringLiteral("已取消"));
        return;
    }
    if (generation != sessionGeneration_) {
        logEvent("skip stale session error generation=%llu current=%llu",
                 static_cast<unsigned long long>(generation),
                 static_cast<unsigned long long>(sessionGeneration_));
        return;
    }
    if (std::holds_alternative<BlockedBySecureInput>(failure)) {
        refuseSecureInput(QStringLiteral("before-upload"));
        return;
    }
    const QString text = describe(failure);
    logEvent("session failed %s", qUtf8Printable(text));
    setLastError(text);
    if (DictationGate::isRecoverable(DictationGate::cloudFailure(failure))) {
        if (onDeviceAvailable()) {
            offerLocalFallbackChoice();
            return;
        }
        const bool saved = archiveFailedSessionAudio(Engine::cloud);
        hud_->showToast(DictationGate::cloudToastLine(failure, saved),
                        {.autoHideAfter = DictationTimings::kCloudFailureToast});
        resetListening(DictationGate::cloudStatusLine(failure, saved),
                       {.keepToast = true, .failed = true});
        return;
    }
    const bool saved = archiveFailedSessionAudio(Engine::cloud);
    hud_->showToast(DictationGate::sessionFailureToastLine(failure, saved),
                    {.autoHideAfter = DictationTimings::kCloudFailureToast});
    resetListening(saved ? QStringLiteral("失败 · 语音已存进历史") : QStringLiteral("失败"),
                   {.keepToast = true, .failed = true});
}

}  // namespace orvel
