#pragma once

#include <QList>

#include <functional>

#include "app/dictation/Overlay.h"
#include "platform/Scheduler.h"
#include "support/StageTiming.h"

namespace orvel {

// The timing lines the overlay shows while a dictation converts (capture, recognition,
// rewriting), refreshed every 0.1 s while a stage runs and left 4 s after the dictation ends;
// and the converting watchdog, which fails a conversion that takes 30 s. Owned by the model;
// its timers end with it. Main thread.
class StageBoardController {
  public:
    // busy: a dictation is shown, so a pending hide leaves the board alone.
    StageBoardController(Scheduler& scheduler, Overlay& overlay, std::function<bool()> busy);
    ~StageBoardController();
    StageBoardController(const StageBoardController&) = delete;
    StageBoardController& operator=(const StageBoardController&) = delete;

    // The stages a dictation's board lists.
    static QList<StageTiming::Stage> stages();

    StageTiming& timing() { return timing_; }
    const StageTiming& timing() const { return timing_; }
    // Whether the board follows the running dictation's stages live.
    bool tracksLive() const { return trackLive_; }

    // Recording ended at `now`: the capture took since `startedAt` (when known), recognition
    // runs from now on, and the board follows it live.
    void startConverting(std::optional<Date> startedAt, Date now);
    // The running recognition stage ends now, when the board follows one live.
    void sealLiveStt();
    void show();
    // Refreshes the board every tick while a stage runs.
    void armTimer();
    // Hides the board and forgets the timings.
    void stop();
    // Shows the final lines, then hides them after a while unless a dictation is shown again.
    void scheduleHide();

    // Calls onFire after the watchdog's time unless disarmed first; arming again restarts it.
    void armWatchdog(std::function<void()> onFire);
    void disarmWatchdog();

  private:
    void cancelTimer(Scheduler::TimerId& id);

    Scheduler& scheduler_;
    Overlay& overlay_;
    std::function<bool()> busy_;
    StageTiming timing_;
    bool trackLive_ = false;
    Scheduler::TimerId tickTimer_ = 0;
    Scheduler::TimerId hideTimer_ = 0;
    Scheduler::TimerId watchdog_ = 0;
};

}  // namespace orvel
