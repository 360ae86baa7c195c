#pragma once

#include <chrono>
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
    ~TypingTurn();
    TypingTurn(const TypingTurn&) = delete;
    TypingTurn& operator=(const TypingTurn&) = delete;

    // The latch to wait on: set when the turn is the caller's.
    StopLatch take();
    // Ends the current turn; the next in line has it, after `unread` when given: a target that
    // may not have read the last taps yet would read them with the next insertion's symbols.
    void give(std::chrono::milliseconds unread = std::chrono::milliseconds{0});
    // Someone has the turn, or it waits for a target to read the last one's taps.
    bool busy() const { return busy_; }

  private:
    void pass();

    Scheduler& scheduler_;
    bool busy_ = false;
    Scheduler::TimerId passing_ = 0;
    std::deque<StopLatch> waiting_;
};

}  // namespace orvel
