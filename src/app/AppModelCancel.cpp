#include "AppModel.h"
#include "inject/InsertCancel.h"
#include "inject/InsertTrustStore.h"
#include "support/Graphemes.h"
#include "support/Log.h"

// Cancel and its undo window, the overlay's actions and the common return to idle.

namespace orvel {

void AppModel::markInsertsCancelled() {
    std::lock_guard lock(insertCancelLock());
    insertCancel().cancelActive();
}

void AppModel::stopEngines() {
    if (grok_) grok_->requestCancel();
    if (engineCancel_) engineCancel_();
}

void AppModel::cancel() {
    if (isSetupHotkeyTest_) {
        setSetupHotkeyDown(false);
        return;
    }
    if (!isListening_) {
        // For example a finished dictation still being typed: stop before the next character.
        markInsertsCancelled();
        if (liveSaverTask_) liveSaverTask_->cancel();
        if (sessionTask_) sessionTask_->cancel();
        stopEngines();
        return;
    }
    if (isFinishing_) {
        if (liveSaverTask_) liveSaverTask_->cancel();
        if (sttReturned_) {
            // The text is already recognised: stop the typing, but keep the dictation in the
            // history so that nothing the user said is lost.
            storeWithoutTyping_ = true;
            markInsertsCancelled();
            resetListening(QStringLiteral("已停止转化"), true, true, false);
            return;
        }
        convertingTimedOut_ = true;
        stopEngines();
        archiveConvertingFailure();
        if (sessionTask_) sessionTask_->cancel();
        return;
    }

    // Recording.
    markInsertsCancelled();
    if (liveSaverTask_) liveSaverTask_->cancel();
    if (sessionTask_) sessionTask_->cancel();
    // The whole recording is kept for undo, every segment of a long dictation included; the
    // recogniser's own buffer holds only what came after the last cut.
    std::optional<QByteArray> kept;
    if (sessionFanout_) kept = sessionFanout_->archiveSnapshot();
    if (grok_) {
        const QByteArray rest = grok_->takePcmAndCancel();
        if (!kept || kept->isEmpty()) kept = rest;
    }
    if (engineCancel_) engineCancel_();
    mic_->stopEngine();
    mic_->setOnPcm16({});
    pendingPcm_ = kept;
    pendingPartial_ = hudText_.trimmed();
    if (sessionFanout_) sessionFanout_->stopArchiving();
    pendingSessionPcm_.clear();
    pendingWordTimes_.clear();
    archive_->clearLive();
    discardResult_ = true;
    isFinishing_ = true;
    cancelToastVisible_ = true;
    resetListening(QStringLiteral("转录已取消"), false, false, false);

    QPointer<AppModel> self(this);
    hud_->showToast(QStringLiteral("转录已取消"), QStringLiteral("撤销"), false, std::nullopt,
                    [self] {
                        if (self) self->undoCancel();
                    });
    hotkey_->setConsumeEscape(true);
    if (toastTimer_) ports_.scheduler.cancel(toastTimer_);
    toastTimer_ = ports_.scheduler.after(std::chrono::seconds(8), [self] {
        if (!self) return;
        self->toastTimer_ = 0;
        self->dismissCancelToast();
    });
}

void AppModel::dismissCancelToast() {
    if (!cancelToastVisible_) return;
    cancelToastVisible_ = false;
    pendingPcm_.reset();
    pendingPartial_.clear();
    if (toastTimer_) ports_.scheduler.cancel(toastTimer_);
    toastTimer_ = 0;
    hud_->hideToast();
    hotkey_->setConsumeEscape(false);
    ports_.tracker.unparkOwnWindows();
    if (ports_.shell.isHidden()) ports_.shell.unhideWithoutActivating();
}

void AppModel::undoCancel() {
    if (!cancelToastVisible_) return;
    if (toastTimer_) ports_.scheduler.cancel(toastTimer_);
    toastTimer_ = 0;
    // Cleared before hiding, so the toast-hidden answer sees no undo window any more.
    cancelToastVisible_ = false;
    hud_->hideToast();
    hotkey_->setConsumeEscape(false);
    std::optional<QByteArray> pcm = std::move(pendingPcm_);
    pendingPcm_.reset();
    QString partial = std::move(pendingPartial_);
    pendingPartial_.clear();
    // The restored dictation is a generation of its own: late completions of the cancelled
    // one are stale from now on, and a dictation started meanwhile is never torn down by it.
    const quint64 generation = ++sessionGeneration_;
    QCoro::Task<void> task = undoTask(QPointer<AppModel>(this), std::move(pcm), std::move(partial),
                                      listenEngine_, generation);
    Q_UNUSED(task);
}

void AppModel::cycleSessionOutputMode() {
    if (!isRecording()) return;
    sessionOutputMode_ =
        sessionOutputMode_ == OutputMode::raw ? OutputMode::organize : OutputMode::raw;
    hud_->setOutputModeLabel(label(sessionOutputMode_));
    hud_->refreshModeLabel();
    setStatus(QStringLiteral("正在听 · 本次") + label(sessionOutputMode_));
    logEvent("output mode session=%s", qUtf8Printable(rawValue(sessionOutputMode_)));
}

void AppModel::copyUnverified() {
    const std::optional<QString> text = pendingManualCopy_;
    if (pendingCanConfirm_)
        ports_.services.reportPipelineResult(QStringLiteral("user_confirmed_failure"));
    if (text && !text->isEmpty()) {
        ports_.injector.countPasteboardWrite();
        if (ports_.pasteboard.writeText(*text)) {
            InsertTrustStore(ports_.settings).recordManualCopy(pendingManualCopyBundle_);
            setStatus(QStringLiteral("已复制。请点回输入框后按 Ctrl+V"));
        } else {
            // Nothing reached the clipboard: neither "copied" nor a reset of the trust count.
            setStatus(QStringLiteral("没能复制到剪贴板。文字在历史里。"));
        }
    }
    setPendingManualCopy(std::nullopt);
    pendingManualCopyBundle_.reset();
    setPendingCanConfirm(false);
    hud_->hideToast();
    logEvent("insert manual-copy chars=%d", text ? int(Graphemes::count(*text)) : 0);
}

void AppModel::confirmUnverifiedSuccess() {
    if (pendingCanConfirm_) {
        if (unverifiedInsertId_) {
            rememberInsert(*unverifiedInsertId_, QStringLiteral("user_confirmed"));
        }
        ports_.services.reportPipelineResult(QStringLiteral("user_confirmed_success"));
        setStatus(QStringLiteral("已确认输入"));
        logEvent("insert user-confirmed-success");
    } else {
        logEvent("confirm-unverified skipped canConfirm=0 pending=%d", pendingManualCopy_ ? 1 : 0);
    }
    unverifiedInsertId_.reset();
    setPendingManualCopy(std::nullopt);
    pendingManualCopyBundle_.reset();
    setPendingCanConfirm(false);
    hud_->hideToast();
}

void AppModel::stopPlayback() {
    // History playback comes with the history operations; nothing plays before them.
    setPlayingAudioId(std::nullopt);
}

void AppModel::resetListening(const QString& status, bool restoreWindows, bool keepToast,
                              bool keepStageBoard) {
    if (convertingWatchdog_) ports_.scheduler.cancel(convertingWatchdog_);
    convertingWatchdog_ = 0;
    if (liveSaverTask_) liveSaverTask_->cancel();
    liveSaverTask_.reset();
    setIsListening(false);
    isFinishing_ = false;
    pendingFinishOnUp_ = false;

    ports_.tracker.isDictating = false;
    ports_.tracker.unparkOwnWindows();
    if (restoreWindows && ports_.shell.isHidden()) ports_.shell.unhideWithoutActivating();

    setStatus(status);
    logEvent("resetListening %s", qUtf8Printable(status));
    sessionTask_.reset();
    hud_->hidePill();

    const bool optionDown = (ports_.modifiers.hardwareFlags() & ModifierFlag::option) != 0;
    hotkey_->endMutedTyping(optionDown);

    if (!cancelToastVisible_) {
        hotkey_->setConsumeEscape(false);
        if (!keepToast) hud_->hideToast();
    }
    if (keepStageBoard) {
        scheduleStageBoardHide();
    } else {
        stopStageBoard();
    }
}

}  // namespace orvel
