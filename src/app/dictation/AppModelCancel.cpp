#include "app/AppModel.h"
#include "app/dictation/DictationTimings.h"
#include "support/Log.h"

// Cancel, the refusal under secure input and the undo window, together: a cancel ends the
// dictation and its typing, takes back the row written for it, and can be undone while its
// toast shows.

namespace orvel {

void AppModel::markInsertsCancelled() {
    ports_.injector.cancelActive();
}

// Cancels the recogniser and keeps nothing of the recording.
void AppModel::dropRecording() {
    session_->cancelRecogniser();
    session_->dropAudio(*archive_);
}

void AppModel::refuseSecureInput(const QString& place) {
    logEvent("refuse-secure-input at=%s", qUtf8Printable(place));
    dropRecording();
    pendingPcm_.reset();
    pendingPartial_.clear();
    const QString text = QStringLiteral("密码框不能听写。");
    setLastError(text);
    if (isListening_) {
        resetListening(text, {.failed = true});
    } else {
        setStatus(text, true);
    }
    hud_->showToast(text, {.autoHideAfter = DictationTimings::kSecureInputToast});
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

// Undoes the write after a cancel: a new row goes with its audio, a taken-over row turns
// back into the failed row.
void AppModel::discardPersisted(const PersistedInjection& persisted) {
    if (!persisted.priorFailed) {
        corpus_->deleteDictation(persisted.item);
        // Never the file another live row still names.
        if (persisted.item.audioFile && corpus_->rowsWithAudio(*persisted.item.audioFile).isEmpty())
            archive_->remove(persisted.item.audioFile);
    } else {
        corpus_->restoreFailed(persisted.priorFailed->id, persisted.priorFailed->engine);
    }
    refreshAfterHistoryWrite();
}

// The written row after a cancel: discarded only when the user escaped and the converting
// watchdog had not fired; kept otherwise.
void AppModel::discardPersistedIfUserEscaped(const PersistedInjection& persisted) {
    if (session_->discardResult && !session_->convertingTimedOut) {
        discardPersisted(persisted);
        return;
    }
    refreshAfterHistoryWrite();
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
    tasks_.add(undoTask(QPointer<AppModel>(this), std::move(pcm), std::move(partial),
                        session_->engine, generation));
}

}  // namespace orvel
