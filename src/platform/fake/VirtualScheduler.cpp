#include "VirtualScheduler.h"

#include <thread>

namespace orvel {

VirtualScheduler::VirtualScheduler(Date start) : startSeconds_(start.secondsSince1970) {}

namespace {
qint64 micros(Duration d) {
    return std::max<qint64>(0, d.count()) * 1000;
}
}  // namespace

VirtualScheduler::~VirtualScheduler() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return outstanding_ == 0; });
}

Date VirtualScheduler::now() const {
    return Date::fromSeconds(startSeconds_ + nowMicros_ / 1e6);
}

VirtualScheduler::TimerId VirtualScheduler::after(Duration delay, std::function<void()> fn) {
    const TimerId id = nextId_++;
    timers_.emplace(std::make_pair(nowMicros_ + micros(delay), id),
                    Timer{id, delay, false, std::move(fn)});
    return id;
}

VirtualScheduler::TimerId VirtualScheduler::every(Duration interval, std::function<void()> fn) {
    const TimerId id = nextId_++;
    const Duration step = std::max(interval, Duration(1));
    timers_.emplace(std::make_pair(nowMicros_ + micros(step), id),
                    Timer{id, step, true, std::move(fn)});
    return id;
}

void VirtualScheduler::cancel(TimerId id) {
    for (auto it = timers_.begin(); it != timers_.end(); ++it) {
        if (it->second.id == id) {
            timers_.erase(it);
            return;
        }
    }
}

void VirtualScheduler::post(std::function<void()> fn) {
    std::lock_guard lock(mutex_);
    posted_.push_back(std::move(fn));
    changed_.notify_all();
}

void VirtualScheduler::runOffMain(std::function<void()> work) {
    {
        std::lock_guard lock(mutex_);
        ++outstanding_;
    }
    std::thread([this, work = std::move(work)] {
        work();
        std::lock_guard lock(mutex_);
        --outstanding_;
        changed_.notify_all();
    }).detach();
}

void VirtualScheduler::drainPosted() {
    for (;;) {
        std::function<void()> fn;
        {
            std::lock_guard lock(mutex_);
            if (posted_.empty()) return;
            fn = std::move(posted_.front());
            posted_.pop_front();
        }
        fn();
    }
}

void VirtualScheduler::runUntilIdle() {
    for (;;) {
        drainPosted();
        std::unique_lock lock(mutex_);
        if (posted_.empty() && outstanding_ == 0) return;
        changed_.wait(lock, [this] { return !posted_.empty() || outstanding_ == 0; });
    }
}

bool VirtualScheduler::runNextTimer() {
    runUntilIdle();
    if (timers_.empty()) return false;
    auto node = timers_.extract(timers_.begin());
    nowMicros_ = std::max(nowMicros_, node.key().first);
    Timer timer = std::move(node.mapped());
    if (timer.repeat) {
        // Re-arm before running so the callback may cancel its own timer.
        timers_.emplace(std::make_pair(nowMicros_ + micros(timer.interval), timer.id),
                        Timer{timer.id, timer.interval, true, timer.fn});
    }
    timer.fn();
    runUntilIdle();
    return true;
}

void VirtualScheduler::advance(Duration by) {
    const qint64 target = nowMicros_ + micros(by);
    runUntilIdle();
    while (!timers_.empty() && timers_.begin()->first.first <= target) runNextTimer();
    nowMicros_ = std::max(nowMicros_, target);
    runUntilIdle();
}

}  // namespace orvel
