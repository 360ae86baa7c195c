/*
 * The flag and the waiting handle share one state and one mutex, so either the waiter sees the
 * flag or set() sees the waiter. await_suspend() stores the handle, set() posts a task, and that
 * task takes the handle out and resumes it.
 */
#include "StopLatch.h"

#include <mutex>
#include <utility>

#include "Scheduler.h"

namespace orvel {

struct StopLatch::State {
    explicit State(Scheduler& s) : scheduler(s) {}

    Scheduler& scheduler;
    std::mutex mutex;
    bool set = false;
    std::coroutine_handle<> waiter;  // suspended, not yet handed to the event loop
};

namespace {

void resumeWaiter(const std::shared_ptr<StopLatch::State>& d) {
    std::coroutine_handle<> waiter;
    {
        // Resuming must wait until this lock is released: the resumed frame destroys its
        // awaitable, whose destructor locks the same mutex.
        std::lock_guard lock(d->mutex);
        waiter = std::exchange(d->waiter, {});
    }
    // Absent when the waiting frame went away after set() but before this ran.
    if (waiter) waiter.resume();
}

}  // namespace

StopLatch::StopLatch(Scheduler& scheduler) : d(std::make_shared<State>(scheduler)) {}

void StopLatch::set() const {
    {
        std::lock_guard lock(d->mutex);
        if (d->set) return;
        d->set = true;
        if (!d->waiter) return;
    }
    // The task holds its own reference, so the state outlives the latch if need be.
    d->scheduler.post([d = d] { resumeWaiter(d); });
}

bool StopLatch::isSet() const {
    std::lock_guard lock(d->mutex);
    return d->set;
}

StopLatch::Awaitable StopLatch::wait() const {
    return Awaitable(d);
}

StopLatch::Awaitable::Awaitable(std::shared_ptr<State> state) : d(std::move(state)) {}

StopLatch::Awaitable::~Awaitable() {
    // A moved-from awaitable has no state, and one that never suspended has no handle to withdraw.
    if (!d || !handle_) return;
    std::lock_guard lock(d->mutex);
    if (d->waiter == handle_) d->waiter = {};
}

bool StopLatch::Awaitable::await_ready() const {
    std::lock_guard lock(d->mutex);
    return d->set;
}

bool StopLatch::Awaitable::await_suspend(std::coroutine_handle<> handle) {
    std::lock_guard lock(d->mutex);
    if (d->set) return false;  // set between the ready check and now
    handle_ = handle;
    d->waiter = handle;
    return true;
}

}  // namespace orvel
