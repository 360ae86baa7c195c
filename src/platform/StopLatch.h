#pragma once

#include <coroutine>
#include <memory>

namespace orvel {

class Scheduler;

// A one-way flag a coroutine waits on: "the input has stopped", "the work has finished". Copies
// share one state. set() may come from any thread, before or after the wait; the waiter always
// continues on the main thread from the event loop, never inside the call to set(). One waiter
// at a time.
class StopLatch {
  public:
    explicit StopLatch(Scheduler& scheduler);

    void set() const;
    bool isSet() const;

    class Awaitable;
    // co_await std::move(waiting) on a named local: it continues at once when already set.
    Awaitable wait() const;

    struct State;

  private:
    std::shared_ptr<State> d;
};

class StopLatch::Awaitable {
  public:
    explicit Awaitable(std::shared_ptr<State> state);
    Awaitable(Awaitable&&) = default;  // co_await may move it into the frame
    Awaitable& operator=(Awaitable&&) = delete;
    // A frame destroyed while waiting is forgotten, so a later set() resumes nothing.
    ~Awaitable();

    bool await_ready() const;
    bool await_suspend(std::coroutine_handle<> handle);
    void await_resume() const {}

  private:
    std::shared_ptr<State> d;
    std::coroutine_handle<> handle_;
};

}  // namespace orvel
