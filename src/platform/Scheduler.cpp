#include "Scheduler.h"

namespace orvel {

// Lives as long as either the suspended awaitable or a pending callback needs it; every field
// is touched on the main thread only.
struct Scheduler::SleepAwaitable::State {
    std::coroutine_handle<> handle;
    bool done = false;
    bool fullTime = false;
    TimerId timer = 0;
    quint64 cancelRegistration = 0;
};

Scheduler::SleepAwaitable Scheduler::sleep(Duration delay, CancelToken token) {
    return SleepAwaitable(*this, delay, std::move(token));
}

Scheduler::SleepAwaitable::SleepAwaitable(Scheduler& scheduler, Duration delay, CancelToken token)
    : scheduler_(scheduler), delay_(delay), token_(std::move(token)) {}

Scheduler::SleepAwaitable::~SleepAwaitable() {
    if (state_ && !state_->done) {
        // The frame is going away without having been resumed: nothing may resume it now.
        state_->done = true;
        scheduler_.cancel(state_->timer);
        token_.removeOnCancel(state_->cancelRegistration);
    }
}

void Scheduler::SleepAwaitable::await_suspend(std::coroutine_handle<> handle) {
    state_ = std::make_shared<State>();
    state_->handle = handle;
    auto finish = [state = state_, token = token_, scheduler = &scheduler_](bool fullTime) {
        if (state->done) return;
        state->done = true;
        state->fullTime = fullTime;
        if (fullTime) {
            token.removeOnCancel(state->cancelRegistration);
        } else {
            scheduler->cancel(state->timer);
        }
        state->handle.resume();
    };
    state_->timer = scheduler_.after(delay_, [finish] { finish(true); });
    // The cancel may come from any thread; the resumption always happens on the main thread.
    state_->cancelRegistration = token_.onCancel(
        [finish, scheduler = &scheduler_] { scheduler->post([finish] { finish(false); }); });
}

bool Scheduler::SleepAwaitable::await_resume() const {
    return state_ && state_->fullTime;
}

}  // namespace orvel
