/*
 * Wraps each detached task in a follower coroutine that shares the counter, so counting still
 * works when the group goes first.
 */
#include "app/TaskGroup.h"

namespace orvel {

void TaskGroup::add(QCoro::Task<void> task) {
    // Raised first, since an already finished task lowers it within this call.
    ++*running_;
    QCoro::Task<void> following = follow(QPointer<TaskGroup>(this), running_, std::move(task));
    Q_UNUSED(following);
}

QCoro::Task<void> TaskGroup::follow(QPointer<TaskGroup> group, std::shared_ptr<int> running,
                                    QCoro::Task<void> task) {
    co_await std::move(task);
    if (--*running == 0 && group) emit group->allEnded();
}

}  // namespace orvel
