#include "app/AppModel.h"
#include "support/Log.h"

// The end of the application: what a quit lets go of, what it keeps of a dictation under way,
// and the tasks it ends before the model goes.

namespace orvel {

void AppModel::quit() {
    if (quitting_) return;
    quitting_ = true;
    // No key edge starts, finishes or cancels anything any more.
    disconnect(hotkey_.get(), nullptr, this, nullptr);
    hotkey_->setConsumeEscape(false);
    assign(hotkeyArmed_, false, &AppModel::hotkeyArmedChanged);
    if (isListening_) {
        keepDictationAtQuit();
        // Over, with our windows left where the quit put them.
        setIsListening(false);
        ports_.tracker.isDictating = false;
    }
    // Typing under way stops before its next character; its row is written already.
    markInsertsCancelled();
    session_->cancelTasks();
    session_->clearSegmentTimer();
    segmentUploads_.cancel();
    if (toastTimer_) ports_.scheduler.cancel(toastTimer_);
    toastTimer_ = 0;
    mic_->setOnPcm16({});
    mic_->stopEngine();
    requestMic_->stopEngine();
    levelMic_->stopEngine();
    updateWatch_->stop();
    hud_->hidePill();
    hud_->hideToast();
    logEvent("quit: hot key and microphone released, tasks=%d", tasks_.running());
}

// As much as an interruption would leave: until the text is recognised, the recording with a
// failed row (an interrupted process leaves it in the live file for the next start); after,
// the row the commit writes, with nothing typed.
void AppModel::keepDictationAtQuit() {
    stageBoard_->disarmWatchdog();
    stageBoard_->stop();
    if (session_->sttReturned) {
        session_->storeWithoutTyping = true;
        logEvent("quit during dictation: recognised text stored without typing");
        return;
    }
    // Late completions of the recognition find the dictation dropped and keep nothing more.
    session_->discardResult = true;
    session_->cancelRecogniser();
    mic_->setOnPcm16({});
    mic_->stopEngine();
    const bool kept = archiveFailedSessionAudio(session_->engine);
    logEvent("quit during dictation: audio kept=%d", int(kept));
}

}  // namespace orvel
