#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>

#include <memory>

namespace orvel {

// Detached tasks counted from their start to their end, so that their owner can wait until
// none runs before it goes: a task still suspended when its owner is destroyed would be
// resumed into freed state, or never, its frames left behind. Cancelling them is the owner's
// business; this only knows how many are left. Main thread.
class TaskGroup : public QObject {
    Q_OBJECT

  public:
    using QObject::QObject;

    // Lets the task run on to its end, counted meanwhile.
    void add(QCoro::Task<void> task);
    // Tasks added and not yet ended.
    int running() const { return *running_; }

  signals:
    // The last running task has ended.
    void allEnded();

  private:
    static QCoro::Task<void> follow(QPointer<TaskGroup> group, std::shared_ptr<int> running,
                                    QCoro::Task<void> task);

    // Shared with the followers: a task may end after the group has gone.
    std::shared_ptr<int> running_ = std::make_shared<int>(0);
};

}  // namespace orvel
