/*
 * Ends a recording and settles what becomes of a dictation that produced no result. finish() stops
 * the capture, hands what was heard to disk and arms a watchdog for the converting phase. The
 * session task runs beside this and passes its failure to handleSessionError. Both paths end in
 * the local fallback offer or in archiving the audio, and flags on the session keep the second one
 * to arrive from ending the dictation again.
 */
#include "AppModel.h"
#include "app/DictationGate.h"
#include "app/DictationTimings.h"
#include "support/Log.h"

// The end of recording, the converting watchdog and the session task's error routing.

namespace orvel {

void AppModel::finish() {
    // In the setup test the release only clears the key indicator; no session is involved.
    if (isSetupHotkeyTest_) {
        setSetupHotkeyDown(false);
        return;
    }
    if (!isRecording()) return;
    // Set before anything is stopped. From here handleHotkeyDown ignores presses, and the watchdog
    // acts only while this holds.
    session_->isFinishing = true;
    session_->finishingStartedAt = ports_.scheduler.now();
    const Date started = session_->listeningStartedAt;
    // distantPast stands for a recording whose start was never noted, and is passed on as no start
    // time.
    stageBoard_->startConverting(
        started != HotkeyMonitor::distantPast ? std::optional(started) : std::nullopt,
        session_->finishingStartedAt);

    session_->shouldStop = true;
    if (session_->liveSaver) session_->liveSaver->cancel();
    if (session_->cloudRecogniser) session_->cloudRecogniser->requestStop();
    if (session_->stopHook) session_->stopHook();
    // The engine stops before its callback is removed, and both happen before the flush, so the
    // audio written out is no longer growing.
    mic_->stopEngine();
    mic_->setOnPcm16({});
    // The recogniser's own audio stands in when the whole recording is not at hand.
    flushSessionAudioToDisk(session_->cloudRecogniser ? session_->cloudRecogniser->peekPcm()
                                                      : QByteArray());

    hotkey_->setMuted(true);
    setStatus(QStringLiteral("正在转化"));
    hud_->showConverting(QStringLiteral("转化中"), 25);
    if (interactionSounds_) ports_.sounds.play(Sounds::Sound::pop);
    // Armed last, when finishingStartedAt and the converting display are in place.
    armConvertingWatchdog();
}

void AppModel::armConvertingWatchdog() {
    QPointer<AppModel> self(this);
    // The callback may outlive the model, hence the guarded pointer. The phase is checked again on
    // firing, because the dictation may have ended or already timed out by then.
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
    // Must be set before the task is cancelled: the cancellation comes back through
    // handleSessionError as TaskCancelled, and this flag makes it return there instead of
    // replacing the timeout message with the cancelled status.
    session_->convertingTimedOut = true;
    setLastError(CloudSttError::connectTimeout().errorDescription());
    if (session_->cloudRecogniser) session_->cloudRecogniser->requestCancel();
    archiveConvertingFailure();
    if (session_->task) session_->task->cancel();
}

void AppModel::archiveConvertingFailure() {
    // With on-device recognition at hand the user gets to choose, so the dictation is neither
    // archived nor reset here.
    if (onDeviceAvailable()) {
        offerLocalFallbackChoice();
        return;
    }
    const SttFailure timeout = CloudSttError::connectTimeout();
    const bool saved = archiveFailedSessionAudio(Engine::cloud);
    hud_->showToast(DictationGate::cloudToastLine(timeout, saved),
                    {.autoHideAfter = DictationTimings::kCloudFailureToast});
    // The toast was shown a moment ago; without keepToast the reset would take it down.
    resetListening(DictationGate::cloudStatusLine(timeout, saved), {.keepToast = true});
}

// The session task: runs the recording and handles its end.
QCoro::Task<void> AppModel::sessionTask(QPointer<AppModel> self, quint64 generation,
                                        CancelToken token) {
    QCoro::Task<std::optional<SttFailure>> run = self->runSession(generation, token);
    const std::optional<SttFailure> failure = co_await std::move(run);
    // The model can be destroyed while the session runs, so it is checked before any member is
    // used. No failure means there is nothing to route.
    if (!self || !failure) co_return;
    self->handleSessionError(*failure, generation);
}

// Cancellation is sorted out first, then stale generations, then secure input, and only then real
// failures. Everything past the generation check may therefore act on session_ as its own.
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
    // Set before the branches, so the error text stands whether the fallback is offered or the
    // audio is archived.
    setLastError(text);
    if (DictationGate::isRecoverable(DictationGate::cloudFailure(failure))) {
        if (onDeviceAvailable()) {
            offerLocalFallbackChoice();
            return;
        }
        const bool saved = archiveFailedSessionAudio(Engine::cloud);
        hud_->showToast(DictationGate::cloudToastLine(failure, saved),
                        {.autoHideAfter = DictationTimings::kCloudFailureToast});
        resetListening(DictationGate::cloudStatusLine(failure, saved), {.keepToast = true});
        return;
    }
    // A failure that is not recoverable gets no fallback offer and no toast, but its audio is
    // still archived, and the status says whether that worked.
    const bool saved = archiveFailedSessionAudio(Engine::cloud);
    resetListening(saved ? QStringLiteral("失败 · 语音已存进历史") : QStringLiteral("失败"));
}

}  // namespace orvel
