#include <cmath>

#include "AppModel.h"
#include "app/DictationGate.h"
#include "support/Log.h"

// The end of recording, the converting watchdog, the session task's error routing and the
// stage board.

namespace orvel {

void AppModel::finish() {
    if (isSetupHotkeyTest_) {
        setSetupHotkeyDown(false);
        return;
    }
    if (!isRecording()) return;
    isFinishing_ = true;
    finishingStartedAt_ = ports_.scheduler.now();
    if (listeningStartedAt_ != HotkeyMonitor::distantPast) {
        const double ms = std::round((finishingStartedAt_ - listeningStartedAt_) * 1000);
        stageTiming_.captureMs = std::max<std::int64_t>(0, std::int64_t(ms));
    }
    stageTiming_.running = StageTiming::Stage::stt;
    stageTiming_.runningSince = finishingStartedAt_;
    trackLiveStages_ = true;
    showStageBoard();
    armStageBoardTimer();

    sessionShouldStop_ = true;
    if (liveSaverTask_) liveSaverTask_->cancel();
    if (grok_) grok_->requestStop();
    if (engineStop_) engineStop_();
    mic_->stopEngine();
    mic_->setOnPcm16({});
    // The recogniser's own audio stands in when the whole recording is not at hand.
    flushSessionAudioToDisk(grok_ ? grok_->peekPcm() : QByteArray());

    hotkey_->setMuted(true);
    setStatus(QStringLiteral("正在转化"));
    hud_->showConverting(QStringLiteral("转化中"), 25);
    if (interactionSounds_) ports_.sounds.play(Sounds::Sound::pop);
    armConvertingWatchdog();
}

void AppModel::armConvertingWatchdog() {
    if (convertingWatchdog_) ports_.scheduler.cancel(convertingWatchdog_);
    QPointer<AppModel> self(this);
    convertingWatchdog_ = ports_.scheduler.after(std::chrono::seconds(30), [self] {
        if (!self) return;
        self->convertingWatchdog_ = 0;
        if (!self->isFinishing_ || !self->isListening_ || self->convertingTimedOut_) return;
        logEvent("converting watchdog after %.0fs",
                 self->ports_.scheduler.now() - self->finishingStartedAt_);
        self->failConvertingTimedOut();
    });
}

void AppModel::failConvertingTimedOut() {
    if (sttReturned_) {
        // Recognition answered in time and the result is being committed (a polish has its
        // own deadline): this is no connection failure, and the text must not be dropped.
        logEvent("converting watchdog: result under way, left to finish");
        return;
    }
    convertingTimedOut_ = true;
    setLastError(CloudSttError::connectTimeout().errorDescription());
    if (grok_) grok_->requestCancel();
    archiveConvertingFailure();
    if (sessionTask_) sessionTask_->cancel();
}

void AppModel::archiveConvertingFailure() {
    if (onDeviceAvailable()) {
        offerLocalFallbackChoice();
        return;
    }
    const SttFailure timeout = CloudSttError::connectTimeout();
    const bool saved = archiveFailedSessionAudio(QStringLiteral("grok"));
    hud_->showToast(DictationGate::cloudToastLine(timeout, saved), {}, false, 5.0, {});
    resetListening(DictationGate::cloudStatusLine(timeout, saved), true, true, false);
}

QCoro::Task<void> AppModel::sessionTask(QPointer<AppModel> self, quint64 generation,
                                        CancelToken token) {
    QCoro::Task<std::optional<SttFailure>> run = self->runSession(generation, token);
    const std::optional<SttFailure> failure = co_await std::move(run);
    if (!self || !failure) co_return;
    self->handleSessionError(*failure, generation);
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
        if (convertingTimedOut_ || storeWithoutTyping_ || discardResult_) return;
        pendingSessionPcm_.clear();
        if (!cancelToastVisible_) resetListening(QStringLiteral("已取消"), true, false, false);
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
        const bool saved = archiveFailedSessionAudio(QStringLiteral("grok"));
        hud_->showToast(DictationGate::cloudToastLine(failure, saved), {}, false, 5.0, {});
        resetListening(DictationGate::cloudStatusLine(failure, saved), true, true, false);
        return;
    }
    const bool saved = archiveFailedSessionAudio(QStringLiteral("grok"));
    resetListening(saved ? QStringLiteral("失败 · 语音已存进历史") : QStringLiteral("失败"), true,
                   false, false);
}

QList<StageTiming::Stage> AppModel::stageBoardStages() const {
    return {StageTiming::Stage::capture, StageTiming::Stage::stt, StageTiming::Stage::organize};
}

void AppModel::showStageBoard() {
    hud_->showStageLines(
        StageTiming::formattedLines(stageBoardStages(), ports_.scheduler.now(), stageTiming_));
}

void AppModel::armStageBoardTimer() {
    if (stageBoardTimer_) return;
    QPointer<AppModel> self(this);
    stageBoardTimer_ = ports_.scheduler.every(Duration(100), [self] {
        if (!self) return;
        if (!self->stageTiming_.running) {
            self->ports_.scheduler.cancel(self->stageBoardTimer_);
            self->stageBoardTimer_ = 0;
            return;
        }
        self->showStageBoard();
    });
}

void AppModel::stopStageBoard() {
    trackLiveStages_ = false;
    if (stageBoardTimer_) ports_.scheduler.cancel(stageBoardTimer_);
    stageBoardTimer_ = 0;
    ++stageBoardHideToken_;
    stageTiming_ = StageTiming();
    hud_->hideStageLines();
}

void AppModel::scheduleStageBoardHide() {
    trackLiveStages_ = false;
    showStageBoard();
    if (stageBoardTimer_) ports_.scheduler.cancel(stageBoardTimer_);
    stageBoardTimer_ = 0;
    const quint64 token = ++stageBoardHideToken_;
    QPointer<AppModel> self(this);
    ports_.scheduler.after(std::chrono::seconds(4), [self, token] {
        if (!self || token != self->stageBoardHideToken_ || self->isListening_) return;
        self->hud_->hideStageLines();
        self->trackLiveStages_ = false;
    });
}

}  // namespace orvel
