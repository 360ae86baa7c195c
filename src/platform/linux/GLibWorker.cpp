// GLib's headers come before Qt's, whose keywords they would otherwise trip over.
#include <glib.h>

#include "GLibWorker.h"

namespace orvel {

GLibWorker::GLibWorker() : context_(g_main_context_new()), thread_([this] { loop(); }) {}

GLibWorker::~GLibWorker() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
    g_main_context_unref(context_);
    // Their answers will never come: a frame left waiting would never be freed.
    const std::vector<std::weak_ptr<Waiter>> waiters = std::move(waiters_);
    for (const std::weak_ptr<Waiter>& w : waiters) {
        if (const std::shared_ptr<Waiter> waiter = w.lock(); waiter && waiter->claim()) {
            waiter->handle.resume();
        }
    }
}

void GLibWorker::track(const std::shared_ptr<Waiter>& waiter) {
    std::erase_if(waiters_, [](const std::weak_ptr<Waiter>& w) {
        const std::shared_ptr<Waiter> p = w.lock();
        return !p || p->claimed.load();
    });
    waiters_.push_back(waiter);
}

void GLibWorker::post(std::function<void()> work) {
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(work));
    }
    wake_.notify_all();
}

bool GLibWorker::runAndWait(std::function<void()> work, std::chrono::milliseconds limit) {
    struct Done {
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
    };
    auto done = std::make_shared<Done>();
    post([done, work = std::move(work)] {
        work();
        std::lock_guard lock(done->m);
        done->done = true;
        done->cv.notify_all();
    });
    std::unique_lock lock(done->m);
    return done->cv.wait_for(lock, limit, [&done] { return done->done; });
}

void GLibWorker::loop() {
    g_main_context_push_thread_default(context_);
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait_for(lock, std::chrono::milliseconds(50),
                           [this] { return stopping_ || !jobs_.empty(); });
            if (stopping_) break;
            if (!jobs_.empty()) {
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
        }
        if (job) job();
        if (afterDispatch_) afterDispatch_();
        // Events and replies that came meanwhile are dispatched here, and only here.
        while (g_main_context_iteration(context_, FALSE)) {
            if (afterDispatch_) afterDispatch_();
        }
    }
    {
        // Dropped jobs release what they hold on this thread, as they would have when run.
        std::lock_guard lock(mutex_);
        jobs_.clear();
    }
    g_main_context_pop_thread_default(context_);
}

}  // namespace orvel
