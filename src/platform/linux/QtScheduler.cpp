/*
 * Runs delayed, repeating and posted callbacks on the event loop of the thread that owns context_,
 * and other work on a private pool. after() and every() share start(), which files each timer
 * under a new id for cancel() to find. The timer map has no lock, so those calls stay on that
 * thread; post() only queues an event and also works from a pool worker.
 */
#include "QtScheduler.h"

#include <QMetaObject>

namespace orvel {

QtScheduler::QtScheduler() {
    // The start-up's loads run side by side, then the application mostly waits: a worker left
    // idle this long ends rather than keep its stack for the rest of the session.
    pool_.setExpiryTimeout(kIdleWorkerMs);
}

QtScheduler::~QtScheduler() {
    for (auto& [id, timer] : timers_) delete timer.data();
}

Date QtScheduler::now() const {
    return Date::now();
}

QtScheduler::TimerId QtScheduler::after(Duration delay, std::function<void()> fn) {
    return start(delay, false, std::move(fn));
}

QtScheduler::TimerId QtScheduler::every(Duration interval, std::function<void()> fn) {
    return start(interval, true, std::move(fn));
}

QtScheduler::TimerId QtScheduler::start(Duration delay, bool repeat, std::function<void()> fn) {
    const TimerId id = nextId_++;
    auto* timer = new QTimer(&context_);
    timer->setSingleShot(!repeat);
    timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer, &QTimer::timeout, &context_, [this, id, repeat, fn = std::move(fn)] {
        // A one-shot leaves the map before fn runs, so cancelling its own id there does nothing.
        // deleteLater() keeps the timer, and the fn it holds, alive until the call returns.
        if (!repeat) {
            auto it = timers_.find(id);
            if (it != timers_.end()) {
                it->second->deleteLater();
                timers_.erase(it);
            }
        }
        fn();
    });
    timers_.emplace(id, timer);
    timer->start(std::max<qint64>(0, delay.count()));
    return id;
}

void QtScheduler::cancel(TimerId id) {
    auto it = timers_.find(id);
    if (it == timers_.end()) return;
    if (it->second) {
        it->second->stop();
        // A repeating timer may be cancelled from its own callback, so it cannot be deleted on the
        // spot.
        it->second->deleteLater();
    }
    timers_.erase(it);
}

void QtScheduler::post(std::function<void()> fn) {
    QMetaObject::invokeMethod(&context_, std::move(fn), Qt::QueuedConnection);
}

void QtScheduler::runOffMain(std::function<void()> work) {
    pool_.start(std::move(work));
}

}  // namespace orvel
