#include "app/dictation/QuietRun.h"

#include <utility>

namespace orvel {

QuietRun::QuietRun(Scheduler& scheduler, Duration quiet, std::function<void()> run)
    : scheduler_(scheduler), quiet_(quiet), run_(std::move(run)) {}

QuietRun::~QuietRun() {
    cancel();
}

void QuietRun::arm() {
    arm(quiet_);
}

void QuietRun::arm(Duration wait) {
    cancel();
    // The timer goes with this object, so the callback never outlives it.
    timer_ = scheduler_.after(wait, [this] {
        timer_ = 0;
        run_();
    });
}

void QuietRun::cancel() {
    if (timer_) scheduler_.cancel(std::exchange(timer_, 0));
}

}  // namespace orvel
