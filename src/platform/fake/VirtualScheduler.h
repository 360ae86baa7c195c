#pragma once

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>

#include "platform/Scheduler.h"

namespace orvel {

// A scheduler on virtual time for tests: nothing runs until the test advances the clock or
// drains the posted work, so no test ever sleeps. Work sent off the main thread runs on a
// real thread; runUntilIdle() waits for it and runs what it posts back.
class VirtualScheduler : public Scheduler {
  public:
    explicit VirtualScheduler(Date start = Date::fromSeconds(1'700'000'000));
    ~VirtualScheduler() override;

    Date now() const override;
    TimerId after(Duration delay, std::function<void()> fn) override;
    TimerId every(Duration interval, std::function<void()> fn) override;
    void cancel(TimerId id) override;
    void post(std::function<void()> fn) override;
    void runOffMain(std::function<void()> work) override;

    // Runs posted work (and what it posts) until none is left and no off-main work is out.
    void runUntilIdle();
    // Moves the clock forward, running every timer that falls due in order, at its due time,
    // with posted work drained before and after each.
    void advance(Duration by);
    // Advances exactly to the next due timer, if any; answers whether one ran.
    bool runNextTimer();

    size_t pendingTimers() const { return timers_.size(); }

  private:
    struct Timer {
        TimerId id;
        Duration interval;
        bool repeat;
        std::function<void()> fn;
    };
    void drainPosted();

    // Virtual time counts whole microseconds from the start, so sums of delays stay exact.
    double startSeconds_;
    qint64 nowMicros_ = 0;
    TimerId nextId_ = 1;
    std::multimap<std::pair<qint64, TimerId>, Timer> timers_;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::function<void()>> posted_;
    int outstanding_ = 0;
};

}  // namespace orvel
