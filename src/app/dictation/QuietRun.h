#pragma once

#include <functional>

#include "platform/Scheduler.h"

namespace orvel {

// One run after a quiet time: each arm() drops the wait still pending and starts a new one, so a
// burst of arms gives one run, the quiet time after the last. A run that has begun is no longer
// pending, so a later arm() never stops it. Going away drops the pending wait. Main thread.
class QuietRun {
  public:
    QuietRun(Scheduler& scheduler, Duration quiet, std::function<void()> run);
    ~QuietRun();
    QuietRun(const QuietRun&) = delete;
    QuietRun& operator=(const QuietRun&) = delete;

    void arm();
    // The same with a wait of its own (a refusal's "Retry-After").
    void arm(Duration wait);
    void cancel();
    bool pending() const { return timer_ != 0; }

  private:
    Scheduler& scheduler_;
    Duration quiet_;
    std::function<void()> run_;
    Scheduler::TimerId timer_ = 0;
};

}  // namespace orvel
