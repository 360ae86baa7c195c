#pragma once

#include <deque>

#include "platform/Scheduler.h"
#include "platform/StopLatch.h"

namespace orvel {

// Whose turn it is to type: one insertion at a time holds the keys, from the first keymap
// change until its keys are empty again, and the others wait in the order they asked. Main
// thread only.
class TypingTurn {
  public:
    explicit TypingTurn(Scheduler& scheduler) : scheduler_(scheduler) {}
    TypingTurn(const TypingTurn&) = delete;
    TypingTurn& operator=(const TypingTurn&) = delete;

    // The latch to wait on: set when the turn is the caller's.
    StopLatch take();
    // Ends the current turn; the next in line has it at once. Keys a target may still read
    // taps on are kept out of the next one's way by the keys themselves, not by a wait: a
    // target that never answers could not be waited for.
    void give();
    // Someone has the turn.
    bool busy() const { return busy_; }

  private:
    Scheduler& scheduler_;
    bool busy_ = false;
    std::deque<StopLatch> waiting_;
};

}  // namespace orvel
