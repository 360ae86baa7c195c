#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

#include "app/dictation/Engine.h"
#include "audio/MicFanout.h"
#include "capture/HotkeyMonitor.h"
#include "platform/CancelToken.h"
#include "platform/Scheduler.h"
#include "platform/StopLatch.h"
#include "store/AudioArchive.h"
#include "store/Dictation.h"
#include "store/WordTiming.h"
#include "stt/CloudSpeechSession.h"
#include "support/OutputMode.h"

namespace orvel {

// One dictation's state, from the press that starts it to the start of the next: the
// recogniser and its hooks, the recording, the long-dictation segments and the phase flags.
// The model makes a fresh one when a dictation starts and replaces it when a chord drops one;
// what a finished dictation still offers (the on-device fallback's file, its counters) is read
// from it until the next one starts. Completions of an earlier generation never touch it: the
// model checks the generation first. Main thread.
class DictationSession {
  public:
    // The segment transcriptions still running, and the join's wait for them.
    struct SegmentBatch {
        explicit SegmentBatch(Scheduler& scheduler) : allDone(scheduler) {}
        int running = 0;
        StopLatch allDone;  // set when none runs any more, or when the join gives up waiting

        void finished() {
            if (--running == 0) allDone.set();
        }
    };

    explicit DictationSession(Scheduler& scheduler) : scheduler_(scheduler) {}
    ~DictationSession();  // its timers end with it
    DictationSession(const DictationSession&) = delete;
    DictationSession& operator=(const DictationSession&) = delete;

    // The dictation's whole recording as memory holds it: the recording while it runs, else
    // what its end kept (or an undo gave back).
    QByteArray audio() const;
    // The same handed over, memory keeping nothing, unless the live file holds more (a segment
    // appended when the whole recording was not at hand).
    QByteArray takeAudio(AudioArchive& archive);
    // Nothing of the recording is kept any more: not in memory, not in the live file.
    void dropAudio(AudioArchive& archive);

    // Finish and cancel reach the running recogniser, cloud or on-device, through these.
    template <typename Recogniser>
    void setRecogniserHooks(std::weak_ptr<Recogniser> recogniser) {
        stopHook = [recogniser] {
            if (auto r = recogniser.lock()) r->requestStop();
        };
        cancelHook = [recogniser] {
            if (auto r = recogniser.lock()) r->requestCancel();
        };
    }
    void clearRecogniserHooks();
    void cancelRecogniser();
    // The session task and the live saver.
    void cancelTasks();
    // Arms the one timer of the long-dictation cuts and prompts, ending the one before.
    void setSegmentTimer(Duration delay, std::function<void()> fn);
    void clearSegmentTimer();

    // The recogniser and its hooks.
    Engine engine = Engine::cloud;
    OutputMode outputMode = OutputMode::organize;
    std::shared_ptr<CloudSpeechSession> cloudRecogniser;
    std::function<void()> stopHook;
    // Shows the converting state once, when the speech request has left; whatever the
    // recognition brings runs it first if it has not run yet, so that it never comes after.
    std::function<void()> showConverting;
    std::function<void()> cancelHook;

    // The recording: the fan-out while it runs, its kept copy once it ended, the word times
    // of the recognised text, and the live file's token.
    std::shared_ptr<MicFanout> fanout;
    QByteArray keptPcm;
    QList<WordTiming> wordTimes;
    AudioArchive::LiveToken liveToken = 0;
    bool liveSaveWarned = false;
    std::optional<CancelToken> task;
    std::optional<CancelToken> liveSaver;

    // Long dictations.
    QMap<int, QString> segmentTexts;
    int segmentIndex = 0;
    int longRunExtensions = 0;
    std::shared_ptr<SegmentBatch> segmentTasks;

    // The phase: a result to drop (cancelled while recording) or to store without typing
    // (stopped while converting after recognition returned); finishing, asked to stop, a
    // second press to finish on its release; recognition answered; the watchdog fired.
    bool discardResult = false;
    bool storeWithoutTyping = false;
    bool isFinishing = false;
    bool shouldStop = false;
    bool pendingFinishOnUp = false;
    bool sttReturned = false;
    bool convertingTimedOut = false;
    Date listeningStartedAt = HotkeyMonitor::distantPast;
    Date finishingStartedAt = HotkeyMonitor::distantPast;

    // An audio file already archived for this dictation (a retry of a failed row, or the
    // on-device fallback's file) and its failed row; the file the fallback toast offers.
    std::optional<QString> reuseArchivedFile;
    std::optional<Dictation> reuseArchivedRow;
    std::optional<QString> pendingLocalFallbackFile;

    // The status line before the dictation began, given back when a chord drops it.
    QString statusBefore;

  private:
    Scheduler& scheduler_;
    Scheduler::TimerId segmentTimer_ = 0;
};

}  // namespace orvel
