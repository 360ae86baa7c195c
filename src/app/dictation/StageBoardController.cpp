/*
 * Drives the live stage lines of a dictation and the watchdog on its converting phase. Converting
 * fixes the capture time, starts the recognition stage and a repeating tick that redraws the
 * lines; the end either hides them at once or leaves them up for a short while. The watchdog is
 * separate: stopping or hiding the board does not disarm it.
 */
#include "app/dictation/StageBoardController.h"

#include <cmath>

#include "app/dictation/DictationTimings.h"

namespace orvel {

StageBoardController::StageBoardController(Scheduler& scheduler, Overlay& overlay,
                                           std::function<bool()> busy)
    : scheduler_(scheduler), overlay_(overlay), busy_(std::move(busy)) {}

StageBoardController::~StageBoardController() {
    // The timer callbacks capture this object, so none may stay armed after it.
    for (Scheduler::TimerId* id : {&tickTimer_, &hideTimer_, &watchdog_}) cancelTimer(*id);
}

void StageBoardController::cancelTimer(Scheduler::TimerId& id) {
    if (id) scheduler_.cancel(id);
    id = 0;
}

QList<StageTiming::Stage> StageBoardController::stages() {
    return {StageTiming::Stage::capture, StageTiming::Stage::stt, StageTiming::Stage::organize};
}

void StageBoardController::startConverting(std::optional<Date> startedAt, Date now) {
    if (startedAt) {
        // The difference is in seconds: 1.2346 s becomes 1235 ms. A start later than now, as after
        // a clock change, gives 0.
        const double ms = std::round((now - *startedAt) * 1000);
        timing_.captureMs = std::max<std::int64_t>(0, std::int64_t(ms));
    }
    timing_.running = StageTiming::Stage::stt;
    timing_.runningSince = now;
    trackLive_ = true;
    show();
    armTimer();
}

void StageBoardController::sealLiveStt() {
    if (!trackLive_ || timing_.running != StageTiming::Stage::stt) return;
    timing_.sealRunning(scheduler_.now());
    show();
}

void StageBoardController::show() {
    overlay_.showStageLines(StageTiming::formattedLines(stages(), scheduler_.now(), timing_));
}

void StageBoardController::armTimer() {
    // One tick serves the whole run; a second call must not start another beside it.
    if (tickTimer_) return;
    tickTimer_ = scheduler_.every(DictationTimings::kStageBoardTick, [this] {
        if (!timing_.running) {
            // The tick ends itself once no stage is running, as the lines then no longer change.
            cancelTimer(tickTimer_);
            return;
        }
        show();
    });
}

void StageBoardController::stop() {
    trackLive_ = false;
    cancelTimer(tickTimer_);
    cancelTimer(hideTimer_);
    timing_ = StageTiming();
    overlay_.hideStageLines();
}

void StageBoardController::scheduleHide() {
    trackLive_ = false;
    show();
    cancelTimer(tickTimer_);
    cancelTimer(hideTimer_);
    hideTimer_ = scheduler_.after(DictationTimings::kStageBoardLinger, [this] {
        hideTimer_ = 0;
        // A new dictation may have begun during the linger, and the lines on show are then its
        // own.
        if (busy_()) return;
        overlay_.hideStageLines();
        trackLive_ = false;
    });
}

void StageBoardController::armWatchdog(std::function<void()> onFire) {
    cancelTimer(watchdog_);
    watchdog_ =
        scheduler_.after(DictationTimings::kConvertingWatchdog, [this, onFire = std::move(onFire)] {
            // Cleared before the callback, so that a watchdog armed from within onFire keeps its
            // id and can still be disarmed.
            watchdog_ = 0;
            onFire();
        });
}

void StageBoardController::disarmWatchdog() {
    cancelTimer(watchdog_);
}

}  // namespace orvel
