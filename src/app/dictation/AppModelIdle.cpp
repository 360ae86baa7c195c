/*
 * Puts the session's flags, the tracker, the hot key, the overlay and the stage board back to idle
 * in one call, while the options decide which toast, windows and timings stay visible.
 */
#include "app/AppModel.h"
#include "support/Log.h"

// The common return to idle at the end of every dictation.

namespace orvel {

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

    setStatus(status, options.failed);
    logEvent("resetListening %s", qUtf8Printable(status));
    session_->task.reset();
    hud_->hidePill();

    const bool optionDown = (ports_.modifiers.hardwareFlags() & ModifierFlag::option) != 0;
    hotkey_->endMutedTyping(optionDown);

    // While the cancel toast is up, escape still means undo, so the key stays captured and the
    // toast remains even without keepToast.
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
