#include "AppModel.h"
#include "app/DictationTimings.h"
#include "inject/InsertTrustStore.h"
#include "support/Graphemes.h"
#include "support/Log.h"

// Cancel and its undo window, the overlay's actions and the common return to idle.

namespace orvel {

void AppModel::markInsertsCancelled() {
    ports_.injector.cancelActive();
}

void AppModel::dropRecording() {
    session_->cancelRecogniser();
    session_->dropAudio(*archive_);
}

void AppModel::cancel() {
    if (isSetupHotkeyTest_) {
        setSetupHotkeyDown(false);
        return;
    }
    if (!isListening_) {
        // For example a finished dictation still being typed: stop before the next character.
        markInsertsCancelled();
        session_->cancelTasks();
        session_->cancelRecogniser();
        return;
    }
    if (session_->isFinishing) {
        if (session_->liveSaver) session_->liveSaver->cancel();
        if (session_->sttReturned) {
            // The text is already recognised: stop the typing, but keep the dictation in the
            // history so that nothing the user said is lost.
            session_->storeWithoutTyping = true;
            markInsertsCancelled();
            resetListening(QStringLiteral("已停止转化"), {.keepToast = true});
            return;
        }
        session_->convertingTimedOut = true;
        session_->cancelRecogniser();
        archiveConvertingFailure();
        if (session_->task) session_->task->cancel();
        return;
    }

    // Recording.
    markInsertsCancelled();
    session_->cancelTasks();
    // The whole recording is kept for undo, every segment of a long dictation included; the
    // recogniser's own buffer holds only what came after the last cut.
    QByteArray kept = session_->audio();
    if (session_->cloudRecogniser) {
        const QByteArray rest = session_->cloudRecogniser->takePcmAndCancel();
        if (kept.isEmpty()) kept = rest;
    }
    mic_->stopEngine();
    mic_->setOnPcm16({});
    pendingPcm_ = kept;
    pendingPartial_ = hudText_.trimmed();
    dropRecording();
    session_->discardResult = true;
    session_->isFinishing = true;
    cancelToastVisible_ = true;
    resetListening(QStringLiteral("转录已取消"), {.restoreWindows = false});

    QPointer<AppModel> self(this);
    hud_->showToast(QStringLiteral("转录已取消"),
                    {.action = QStringLiteral("撤销"), .onAction = [self] {
                         if (self) self->undoCancel();
                     }});
    hotkey_->setConsumeEscape(true);
    if (toastTimer_) ports_.scheduler.cancel(toastTimer_);
    toastTimer_ = ports_.scheduler.after(DictationTimings::kUndoWindow, [self] {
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
                                      session_->engine, generation);
    Q_UNUSED(task);
}

void AppModel::cycleSessionOutputMode() {
    if (!isRecording()) return;
    session_->outputMode =
        session_->outputMode == OutputMode::raw ? OutputMode::organize : OutputMode::raw;
    hud_->setOutputModeLabel(label(session_->outputMode));
    hud_->refreshModeLabel();
    setStatus(QStringLiteral("正在听 · 本次") + label(session_->outputMode));
    logEvent("output mode session=%s", qUtf8Printable(rawValue(session_->outputMode)));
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

void AppModel::resetListening(const QString& status, ResetOptions options) {
    stageBoard_->disarmWatchdog();
    if (session_->liveSaver) session_->liveSaver->cancel();
    session_->liveSaver.reset();
    setIsListening(false);
    session_->isFinishing = false;
    session_->pendingFinishOnUp = false;

    ports_.tracker.isDictating = false;
    ports_.tracker.unparkOwnWindows();
    if (options.restoreWindows && ports_.shell.isHidden()) ports_.shell.unhideWithoutActivating();

    setStatus(status);
    logEvent("resetListening %s", qUtf8Printable(status));
    session_->task.reset();
    hud_->hidePill();

    const bool optionDown = (ports_.modifiers.hardwareFlags() & ModifierFlag::option) != 0;
    hotkey_->endMutedTyping(optionDown);

    if (!cancelToastVisible_) {
        hotkey_->setConsumeEscape(false);
        if (!options.keepToast) hud_->hideToast();
    }
    if (options.keepStageBoard) {
        stageBoard_->scheduleHide();
    } else {
        stageBoard_->stop();
    }
}

}  // namespace orvel
