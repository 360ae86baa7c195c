#pragma once

#include <QCoroTask>
#include <tl/expected.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "CancelToken.h"
#include "Scheduler.h"
#include "StopLatch.h"

namespace orvel {

// How long the race's sleep lasts: at least 0.05 s, whatever the deadline.
Duration deadlineSleep(double seconds);

namespace deadline_detail {

// Shared by the race and its two children; main thread only.
template <typename T, typename E>
struct Race {
    using Result = tl::expected<T, E>;

    explicit Race(Scheduler& scheduler) : bothEnded(scheduler) {}

    std::optional<Result> first;
    int running = 2;
    StopLatch bothEnded;
    CancelToken operationToken;
    CancelToken sleepToken;

    // The first child to end decides; the other is cancelled and still waited for.
    void ended(Result result, bool fromOperation) {
        if (!first) {
            first = std::move(result);
            (fromOperation ? sleepToken : operationToken).cancel();
        }
        if (--running == 0) bothEnded.set();
    }
};

template <typename T, typename E>
QCoro::Task<void> runOperation(
    std::shared_ptr<Race<T, E>> race,
    std::function<QCoro::Task<tl::expected<T, E>>(CancelToken)> operation) {
    auto running = operation(race->operationToken);
    tl::expected<T, E> result = co_await running;
    race->ended(std::move(result), true);
}

template <typename T, typename E>
QCoro::Task<void> runSleep(std::shared_ptr<Race<T, E>> race, Scheduler* scheduler, Duration delay,
                           E timeout, E cancelled) {
    auto sleeping = scheduler->sleep(delay, race->sleepToken);
    const bool fullTime = co_await std::move(sleeping);
    race->ended(tl::unexpected(fullTime ? std::move(timeout) : std::move(cancelled)), false);
}

}  // namespace deadline_detail

// Races the operation against a deadline of `seconds`: the first to end decides. A value
// returns it; the operation's error, or `timeout` when the deadline comes first, is the
// call's error. The loser is cancelled through its token and the call ends only after both
// have ended. Cancelling `cancel` cancels both; then the first to end decides as well (the
// operation's own error, or `cancelled` from the sleep). Main thread.
template <typename T, typename E>
QCoro::Task<tl::expected<T, E>> withDeadline(
    Scheduler* scheduler, double seconds, E timeout, E cancelled,
    std::function<QCoro::Task<tl::expected<T, E>>(CancelToken)> operation,
    CancelToken cancel = {}) {
    auto race = std::make_shared<deadline_detail::Race<T, E>>(*scheduler);
    const quint64 registration = cancel.onCancel([race] {
        race->operationToken.cancel();
        race->sleepToken.cancel();
    });
    deadline_detail::runOperation<T, E>(race, std::move(operation));
    deadline_detail::runSleep<T, E>(race, scheduler, deadlineSleep(seconds), std::move(timeout),
                                    std::move(cancelled));
    auto bothEnded = race->bothEnded.wait();
    co_await std::move(bothEnded);
    cancel.removeOnCancel(registration);
    co_return std::move(*race->first);
}

}  // namespace orvel
