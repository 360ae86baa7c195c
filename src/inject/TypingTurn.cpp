#include "TypingTurn.h"

namespace orvel {

TypingTurn::~TypingTurn() {
    if (passing_ != 0) scheduler_.cancel(passing_);
}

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

void TypingTurn::give(std::chrono::milliseconds unread) {
    if (unread.count() <= 0) {
        pass();
        return;
    }
    passing_ = scheduler_.after(unread, [this] {
        passing_ = 0;
        pass();
    });
}

void TypingTurn::pass() {
    if (waiting_.empty()) {
        busy_ = false;
        return;
    }
    const StopLatch next = waiting_.front();
    waiting_.pop_front();
    next.set();
}

}  // namespace orvel
