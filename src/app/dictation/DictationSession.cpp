/*
 * Holds one dictation's audio, cancellation and segment timer. Audio moves from the fanout to
 * keptPcm at teardown, and readers accept either source. Cancelling signals the recogniser or the
 * tasks without waiting for them to end.
 */
#include "app/dictation/DictationSession.h"

namespace orvel {

// The timer's callback captures this object, so it must not outlive it.
DictationSession::~DictationSession() {
    clearSegmentTimer();
}

QByteArray DictationSession::audio() const {
    if (!keptPcm.isEmpty()) return keptPcm;
    return fanout ? fanout->archiveSnapshot() : QByteArray();
}

QByteArray DictationSession::takeAudio(AudioArchive& archive) {
    const QByteArray live = archive.loadLivePcm16().value_or(QByteArray());
    QByteArray memory;
    if (fanout) memory = fanout->takeArchive();
    if (memory.isEmpty()) {
        // The kept copy goes, and the word times of its text with it.
        memory = std::exchange(keptPcm, {});
        wordTimes.clear();
    }
    // The longer copy wins, and memory wins a tie.
    return memory.size() >= live.size() ? memory : live;
}

void DictationSession::dropAudio(AudioArchive& archive) {
    if (fanout) fanout->stopArchiving();
    archive.clearLive();
    keptPcm.clear();
    wordTimes.clear();
}

void DictationSession::clearRecogniserHooks() {
    stopHook = {};
    cancelHook = {};
}

void DictationSession::cancelRecogniser() {
    if (cloudRecogniser) cloudRecogniser->requestCancel();
    if (cancelHook) cancelHook();
}

void DictationSession::cancelTasks() {
    if (liveSaver) liveSaver->cancel();
    if (task) task->cancel();
}

void DictationSession::setSegmentTimer(Duration delay, std::function<void()> fn) {
    clearSegmentTimer();
    segmentTimer_ = scheduler_.after(delay, [this, fn = std::move(fn)] {
        // Cleared before fn runs, because fn may set the next timer; clearing afterwards would
        // lose that one's id.
        segmentTimer_ = 0;
        fn();
    });
}

void DictationSession::clearSegmentTimer() {
    if (segmentTimer_) scheduler_.cancel(segmentTimer_);
    segmentTimer_ = 0;
}

}  // namespace orvel
