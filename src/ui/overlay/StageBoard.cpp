/*
 * Shows the stage lines at once and then repeats on a timer, asking the timing function afresh on
 * each tick. The tick that finds nothing running still shows the final lines, then cancels the
 * timer.
 */
#include "StageBoard.h"

#include <QPointer>

#include "HUDController.h"

namespace orvel {

const QList<StageTiming::Stage> StageBoard::stages = {
    StageTiming::Stage::capture, StageTiming::Stage::stt, StageTiming::Stage::organize};

StageBoard::StageBoard(Scheduler& scheduler, HUDController& hud, QObject* parent)
    : QObject(parent), scheduler_(scheduler), hud_(hud) {}

StageBoard::~StageBoard() {
    scheduler_.cancel(timer_);
}

void StageBoard::show(std::function<StageTiming()> timing) {
    timing_ = std::move(timing);
    refresh();
    // While the timer already runs, a new show() only swaps the function that the ticks read.
    if (timer_ || !timing_ || !timing_().running) return;
    QPointer<StageBoard> self(this);
    timer_ = scheduler_.every(interval, [self] {
        if (self) self->refresh();
    });
}

void StageBoard::refresh() {
    if (!timing_) return;
    const StageTiming timing = timing_();
    hud_.showStageLines(StageTiming::formattedLines(stages, scheduler_.now(), timing));
    if (!timing.running && timer_) {
        scheduler_.cancel(timer_);
        timer_ = 0;
    }
}

void StageBoard::stop() {
    scheduler_.cancel(timer_);
    timer_ = 0;
    timing_ = {};
    hud_.hideStageLines();
}

}  // namespace orvel
