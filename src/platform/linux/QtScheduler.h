#pragma once

#include <QObject>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>

#include <unordered_map>

#include "platform/Scheduler.h"

namespace orvel {

// The scheduler of the running application: Qt timers on the main thread's event loop and a
// thread pool of its own for work off the main thread, which ends (every thread joined) before
// the scheduler does, so no work outlives what it posts back to. Create it on the main thread.
class QtScheduler : public Scheduler {
  public:
    QtScheduler();
    ~QtScheduler() override;

    Date now() const override;
    TimerId after(Duration delay, std::function<void()> fn) override;
    TimerId every(Duration interval, std::function<void()> fn) override;
    void cancel(TimerId id) override;
    void post(std::function<void()> fn) override;
    void runOffMain(std::function<void()> work) override;

  private:
    static constexpr int kIdleWorkerMs = 3000;

    TimerId start(Duration delay, bool repeat, std::function<void()> fn);

    QObject context_;
    TimerId nextId_ = 1;
    std::unordered_map<TimerId, QPointer<QTimer>> timers_;
    QThreadPool pool_;  // last: its threads end before the context they post to
};

}  // namespace orvel
