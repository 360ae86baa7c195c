/*
 * One mutex guards the flag and the callbacks, so a registration racing with cancel() is either
 * stored in time for it or run at once by onCancel().
 */
#include "CancelToken.h"

#include <map>
#include <mutex>
#include <vector>

namespace orvel {

struct CancelToken::State {
    std::mutex mutex;
    bool cancelled = false;
    // Starts at 1, so removeOnCancel(0) matches no entry.
    quint64 nextId = 1;
    std::map<quint64, std::function<void()>> callbacks;
};

CancelToken::CancelToken() : d(std::make_shared<State>()) {}

void CancelToken::cancel() const {
    std::vector<std::function<void()>> toRun;
    {
        std::lock_guard lock(d->mutex);
        if (d->cancelled) return;
        d->cancelled = true;
        for (auto& [id, fn] : d->callbacks) toRun.push_back(std::move(fn));
        d->callbacks.clear();
    }
    // The mutex is released by now, so a callback may call this same token without deadlocking.
    for (auto& fn : toRun) fn();
}

bool CancelToken::isCancelled() const {
    std::lock_guard lock(d->mutex);
    return d->cancelled;
}

quint64 CancelToken::onCancel(std::function<void()> fn) const {
    {
        std::lock_guard lock(d->mutex);
        if (!d->cancelled) {
            const quint64 id = d->nextId++;
            d->callbacks.emplace(id, std::move(fn));
            return id;
        }
    }
    fn();
    return 0;
}

// Does not wait: a callback that cancel() has already taken out may still run after this returns.
void CancelToken::removeOnCancel(quint64 id) const {
    std::lock_guard lock(d->mutex);
    d->callbacks.erase(id);
}

}  // namespace orvel
