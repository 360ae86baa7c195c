/*
 * Runs a press's secure-input read against a time limit and hands over one verdict. Two coroutines
 * share a Pending: one stores the answer and sets the latch, the other waits on that latch, which
 * the timer can set too. Whichever comes first settles the press. Neither coroutine touches the
 * PressCheck itself, so it may go away while they still run.
 */
#include "app/dictation/PressCheck.h"

#include <optional>

#include "app/dictation/DictationTimings.h"
#include "platform/StopLatch.h"
#include "support/Log.h"

namespace orvel {

// Shared by the check and its two coroutines, which may outlive it.
struct PressCheck::Pending {
    explicit Pending(Scheduler& scheduler) : settled(scheduler) {}
    StopLatch settled;           // the read answered, or the bound passed
    std::optional<bool> secure;  // absent: the bound passed first
    // Stays true until the wait is over, and holds off further presses meanwhile.
    bool out = true;
    bool forgotten = false;
    std::function<void(Verdict)> decide;
};

PressCheck::PressCheck(SecureInput& secure, Scheduler& scheduler)
    : secure_(secure), scheduler_(scheduler) {}

PressCheck::~PressCheck() {
    forget();
}

bool PressCheck::isPending() const {
    return pending_ && pending_->out;
}

void PressCheck::forget() {
    if (!pending_) return;
    // The coroutines hold their own reference, so the flag is what reaches them. With pending_
    // reset, a new press can start at once even if the old read is still running.
    pending_->forgotten = true;
    pending_.reset();
}

void PressCheck::start(std::function<void(Verdict)> decide) {
    if (isPending()) {
        logEvent("press secure-read still out: press ignored");
        return;
    }
    auto pending = std::make_shared<Pending>(scheduler_);
    pending->decide = std::move(decide);
    // Set before the coroutine starts, since that may run all the way to the verdict within this
    // call.
    pending_ = pending;
    // Runs on by itself; it ends when the read answers or the bound passes.
    QCoro::Task<void> deciding = decideWhenRead(pending, &secure_, &scheduler_);
}

QCoro::Task<void> PressCheck::read(std::shared_ptr<Pending> pending, SecureInput* secure) {
    QCoro::Task<bool> reading = secure->refresh();
    const bool on = co_await std::move(reading);
    // The bound has already settled the press as unanswered, so a late answer is logged and
    // changes nothing.
    if (pending->settled.isSet()) {
        logEvent("press secure-read answered late secure=%d", on ? 1 : 0);
        co_return;
    }
    pending->secure = on;
    pending->settled.set();
}

QCoro::Task<void> PressCheck::decideWhenRead(std::shared_ptr<Pending> pending, SecureInput* secure,
                                             Scheduler* scheduler) {
    // The port and the scheduler outlive every model and so every press.
    const Date started = scheduler->now();
    QCoro::Task<void> reading = read(pending, secure);
    Scheduler::TimerId bound = 0;
    // A read that answered at once has set the latch already and needs no timer.
    if (!pending->settled.isSet()) {
        bound = scheduler->after(DictationTimings::kPressSecureRead,
                                 [pending] { pending->settled.set(); });
    }
    auto settling = pending->settled.wait();
    co_await std::move(settling);
    if (bound) scheduler->cancel(bound);
    // Cleared before the verdict goes out, so that decide may itself start another check.
    pending->out = false;
    if (pending->forgotten) co_return;
    Verdict verdict = Verdict::unanswered;
    if (pending->secure) verdict = *pending->secure ? Verdict::secure : Verdict::clear;
    logEvent("press secure-read %s ms=%.0f",
             verdict == Verdict::unanswered ? "unanswered: not refused"
             : verdict == Verdict::secure   ? "secure"
                                            : "clear",
             (scheduler->now() - started) * 1000);
    const std::function<void(Verdict)> decide = std::move(pending->decide);
    decide(verdict);
}

}  // namespace orvel
