#pragma once

#include <QCoroTask>
#include <tl/expected.hpp>

#include <coroutine>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "SttFailure.h"
#include "platform/CancelToken.h"
#include "platform/Scheduler.h"

namespace orvel {

// How long the race's sleep lasts: at least 0.05 s, whatever the deadline.
Duration deadlineSleep(double seconds);

namespace deadline_detail {

// Shared by the race and its two children; main thread only. Awaited objects are named locals
// throughout: GCC 12 destroys non-trivial temporaries of a co_await expression twice.
template <typename T>
struct Race {
    using Result = tl::expected<T, SttFailure>;

    std::optional<Result> first;
    int running = 2;
    std::coroutine_handle<> waiter;
    CancelToken operationToken;
    CancelToken sleepToken;

    // The first child to end decides; the other is cancelled and still waited for.
    void ended(Result result, bool fromOperation) {
        if (!first) {
            first = std::move(result);
            (fromOperation ? sleepToken : operationToken).cancel();
        }
        if (--running == 0 && waiter) std::exchange(waiter, {}).resume();
    }

    struct BothEnded {
        Race* race;
        bool await_ready() const { return race->running == 0; }
        void await_suspend(std::coroutine_handle<> handle) { race->waiter = handle; }
        void await_resume() const {}
    };
};

template <typename T>
QCoro::Task<void> runOperation(
    std::shared_ptr<Race<T>> race,
    std::function<QCoro::Task<tl::expected<T, SttFailure>>(CancelToken)> operation) {
    auto running = operation(race->operationToken);
    tl::expected<T, SttFailure> result = co_await running;
    race->ended(std::move(result), true);
}

template <typename T>
QCoro::Task<void> runSleep(std::shared_ptr<Race<T>> race, Scheduler* scheduler, Duration delay,
                           CloudSttError timeout) {
    auto sleeping = scheduler->sleep(delay, race->sleepToken);
    const bool fullTime = co_await std::move(sleeping);
    if (fullTime) {
        race->ended(tl::unexpected(SttFailure(timeout)), false);
    } else {
        race->ended(tl::unexpected(SttFailure(TaskCancelled{})), false);
    }
}

}  // namespace deadline_detail

// Races the operation against a deadline of `seconds`: the first to end decides. A value
// returns it; the operation's error, or `timeout` when the deadline comes first, is the
// call's error. The loser is cancelled through its token and the call ends only after both
// have ended. Cancelling `cancel` cancels both; then the first to end decides as well (the
// operation's own error, or TaskCancelled from the sleep). Main thread.
template <typename T>
QCoro::Task<tl::expected<T, SttFailure>> withDeadline(
    Scheduler* scheduler, double seconds, CloudSttError timeout,
    std::function<QCoro::Task<tl::expected<T, SttFailure>>(CancelToken)> operation,
    CancelToken cancel = {}) {
    auto race = std::make_shared<deadline_detail::Race<T>>();
    const quint64 registration = cancel.onCancel([race] {
        race->operationToken.cancel();
        race->sleepToken.cancel();
    });
    deadline_detail::runOperation<T>(race, std::move(operation));
    deadline_detail::runSleep<T>(race, scheduler, deadlineSleep(seconds), timeout);
    typename deadline_detail::Race<T>::BothEnded bothEnded{race.get()};
    co_await bothEnded;
    cancel.removeOnCancel(registration);
    co_return std::move(*race->first);
}

}  // namespace orvel
