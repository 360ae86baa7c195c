/*
 * Forwards key synthesis to another keyboard and notes the time just after each job's first
 * key-down was passed on, whether or not it was sent.
 */
#include "FirstKeyClock.h"

namespace orvel::test {

std::vector<FirstKeyClock::Clock::time_point> FirstKeyClock::firstKeys() const {
    std::lock_guard lock(mutex_);
    return firstKeys_;
}

std::vector<int> FirstKeyClock::beginJob() {
    {
        std::lock_guard lock(mutex_);
        // Re-arms the clock; key presses before any beginJob() go unrecorded.
        pressedInJob_ = false;
    }
    return keys_.beginJob();
}

bool FirstKeyClock::key(int code, bool down) {
    const bool sent = keys_.key(code, down);
    if (down) {
        std::lock_guard lock(mutex_);
        if (!pressedInJob_) firstKeys_.push_back(Clock::now());
        pressedInJob_ = true;
    }
    return sent;
}

}  // namespace orvel::test
