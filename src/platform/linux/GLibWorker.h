#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <coroutine>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

typedef struct _GMainContext GMainContext;

namespace orvel {

// One thread with a GLib main context of its own, pushed as its thread-default context, that
// no other thread ever iterates. Jobs run in the order they come; between jobs the thread
// dispatches its context. Libraries that dispatch on a main context (libatspi) live here, so
// the application's main loop never dispatches their replies.
class GLibWorker {
  public:
    GLibWorker();
    // Finishes the job that is running; jobs still queued are dropped, and every caller still
    // waiting resumes at once with its fallback. Main thread, after the callers' owners.
    ~GLibWorker();
    GLibWorker(const GLibWorker&) = delete;
    GLibWorker& operator=(const GLibWorker&) = delete;

    // Worker thread only, or from a job.
    GMainContext* context() const { return context_; }

    // Runs after every job and every dispatch of the context: for libraries that move their
    // sources where they should not be. Worker thread only.
    void setAfterDispatch(std::function<void()> fn) { afterDispatch_ = std::move(fn); }

    // Runs work on the worker thread. Any thread.
    void post(std::function<void()> work);
    // Runs work on the worker thread and waits for it at most limit; answers whether it ran.
    bool runAndWait(std::function<void()> work, std::chrono::milliseconds limit);

    // co_await call(...) runs work on the worker thread and resumes on the main thread with its
    // result, or with fallback once the deadline has passed. Work whose caller has given up
    // by the time its turn comes is never run; a result that comes too late is dropped.
    // Main thread only; build it as a named local and write `co_await std::move(call)`.
    template <typename T>
    class Call;
    template <typename T>
    Call<T> call(std::function<T()> work, T fallback, std::chrono::milliseconds deadline) {
        return Call<T>(*this, std::move(work), std::move(fallback), deadline);
    }

    // Jobs dropped because their caller had given up.
    int skippedJobs() const { return skipped_.load(); }
    void countSkipped() { ++skipped_; }

    // A caller waiting for its answer.
    struct Waiter {
        virtual ~Waiter() = default;
        std::atomic<bool> claimed{false};
        std::coroutine_handle<> handle;
        // Exactly one of the deadline, the answer, the frame's end and the worker's end wins.
        bool claim() { return !claimed.exchange(true); }
    };
    void track(const std::shared_ptr<Waiter>& waiter);

  private:
    void loop();

    std::vector<std::weak_ptr<Waiter>> waiters_;  // main thread

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    bool stopping_ = false;
    GMainContext* context_ = nullptr;
    std::function<void()> afterDispatch_;  // worker thread
    std::atomic<int> skipped_{0};
    std::thread thread_;
};

template <typename T>
class GLibWorker::Call {
  public:
    Call(GLibWorker& worker, std::function<T()> work, T fallback,
         std::chrono::milliseconds deadline)
        : worker_(worker), deadline_(deadline), state_(std::make_shared<State>()) {
        state_->work = std::move(work);
        state_->fallback = std::move(fallback);
    }
    Call(Call&&) = default;
    Call& operator=(Call&&) = delete;
    // An awaiting frame destroyed before its answer came is never resumed.
    ~Call() {
        if (state_) state_->claim();
    }

    bool await_ready() const { return false; }
    void await_suspend(std::coroutine_handle<> handle) {
        std::shared_ptr<State> s = state_;
        s->handle = handle;
        worker_.track(s);
        QObject* home = QCoreApplication::instance();
        QTimer::singleShot(deadline_, home, [s] {
            if (s->claim()) s->handle.resume();
        });
        GLibWorker* worker = &worker_;
        worker_.post([s, home, worker] {
            if (s->claimed.load()) {
                worker->countSkipped();
                return;
            }
            T value = s->work();
            QMetaObject::invokeMethod(
                home,
                [s, value = std::move(value)]() mutable {
                    if (!s->claim()) return;
                    s->value.emplace(std::move(value));
                    s->handle.resume();
                },
                Qt::QueuedConnection);
        });
    }
    T await_resume() {
        return state_->value ? std::move(*state_->value) : std::move(state_->fallback);
    }

  private:
    struct State : Waiter {
        std::function<T()> work;
        T fallback{};
        std::optional<T> value;
    };

    GLibWorker& worker_;
    std::chrono::milliseconds deadline_;
    std::shared_ptr<State> state_;
};

}  // namespace orvel
