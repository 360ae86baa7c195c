#pragma once

#include <chrono>
#include <coroutine>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

#include "CancelToken.h"
#include "support/Date.h"

// Coroutines here follow two rules, each learnt from a crash under ASan:
// - GCC 12 may destroy temporaries of a co_await expression twice: build every awaitable (and
//   any capturing lambda) as a named local and write `co_await std::move(awaitable)`.
// - A coroutine never outlives its owner unnoticed. A QObject's coroutine holds
//   `QPointer self(this)` and checks it after every co_await before touching a member. A class
//   that is not a QObject runs its coroutines as static functions that take the state they
//   touch as a std::shared_ptr by value: the frame keeps that state alive, so no raw `this`
//   and no weak pointer is held across a suspension.

namespace orvel {

using Duration = std::chrono::milliseconds;

// Time and threads of the application: the main thread's event loop, delayed and repeated
// work, sleeps inside coroutines, and work sent off the main thread. The application runs on
// the Qt event loop; tests run on virtual time that they advance themselves.
class Scheduler {
  public:
    using TimerId = quint64;

    virtual ~Scheduler() = default;

    virtual Date now() const = 0;

    // Runs fn once on the main thread after the delay. Main thread only.
    virtual TimerId after(Duration delay, std::function<void()> fn) = 0;
    // Runs fn on the main thread every interval until cancelled. Main thread only.
    virtual TimerId every(Duration interval, std::function<void()> fn) = 0;
    // Stops a pending or repeating timer; unknown or finished ids are ignored. Main thread only.
    virtual void cancel(TimerId id) = 0;
    // Runs fn on the main thread soon. Any thread.
    virtual void post(std::function<void()> fn) = 0;
    // Runs work on a worker thread. Any thread.
    virtual void runOffMain(std::function<void()> work) = 0;

    class SleepAwaitable;
    template <typename T>
    class OffMainAwaitable;

    // co_await sleep(...) suspends for the delay and answers true, or answers false as soon as
    // the token is cancelled (at once when it already is).
    SleepAwaitable sleep(Duration delay, CancelToken token = {});

    // co_await offMain(work) runs work on a worker thread and resumes on the main thread with
    // its result. work must not touch main-thread state.
    template <typename T>
    OffMainAwaitable<T> offMain(std::function<T()> work) {
        return OffMainAwaitable<T>(*this, std::move(work));
    }
};

class Scheduler::SleepAwaitable {
  public:
    SleepAwaitable(Scheduler& scheduler, Duration delay, CancelToken token);
    SleepAwaitable(SleepAwaitable&&) = default;  // co_await may move it into the frame
    SleepAwaitable& operator=(SleepAwaitable&&) = delete;
    ~SleepAwaitable();

    bool await_ready() const { return token_.isCancelled(); }
    void await_suspend(std::coroutine_handle<> handle);
    bool await_resume() const;

    struct State;

  private:
    Scheduler& scheduler_;
    Duration delay_;
    CancelToken token_;
    std::shared_ptr<State> state_;
};

template <typename T>
class Scheduler::OffMainAwaitable {
  public:
    OffMainAwaitable(Scheduler& scheduler, std::function<T()> work)
        : scheduler_(scheduler), work_(std::move(work)) {}
    OffMainAwaitable(OffMainAwaitable&&) = default;  // co_await may move it into the frame
    OffMainAwaitable& operator=(OffMainAwaitable&&) = delete;

    bool await_ready() const { return false; }
    void await_suspend(std::coroutine_handle<> handle) {
        // The frame, and with it this awaitable, stays alive until the handle is resumed.
        scheduler_.runOffMain([this, handle] {
            if constexpr (std::is_void_v<T>) {
                work_();
            } else {
                result_.emplace(work_());
            }
            scheduler_.post([handle] { handle.resume(); });
        });
    }
    T await_resume() {
        if constexpr (!std::is_void_v<T>) return std::move(*result_);
    }

  private:
    Scheduler& scheduler_;
    std::function<T()> work_;
    std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> result_{};
};

}  // namespace orvel
