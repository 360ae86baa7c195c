/*
 * Passes one turn along a queue of latches; busy_ stays true while give() hands over, so later
 * callers still queue behind.
 */
#include "TypingTurn.h"

namespace orvel {

StopLatch TypingTurn::take() {
    StopLatch latch(scheduler_);
    if (busy_) {
        waiting_.push_back(latch);
    } else {
        busy_ = true;
        latch.set();
    }
    return latch;
}

void TypingTurn::give() {
    if (waiting_.empty()) {
        busy_ = false;
        return;
    }
    const StopLatch next = waiting_.front();
    waiting_.pop_front();
    next.set();
}

}  // namespace orvel
