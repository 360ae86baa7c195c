/*
 * Measures event loop stalls by timing the gaps between a precise timer's ticks, in wall time and
 * in thread processor time.
 */
#include "EventLoopStallMeter.h"

#include <algorithm>

#include "ThreadCpuClock.h"

namespace orvel::bench {

EventLoopStallMeter::EventLoopStallMeter(int tickMs) : tickMs_(tickMs) {
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
}

void EventLoopStallMeter::start() {
    lastTick_ = 0;
    longestGap_ = 0;
    lastCpuMs_ = ThreadCpuClock::nowMs();
    longestCpuMs_ = 0;
    clock_.start();
    timer_.start(tickMs_);
}

void EventLoopStallMeter::stop() {
    timer_.stop();
    // Without this, a stall still going on when the meter stops would be missed.
    longestGap_ = std::max(longestGap_, clock_.nsecsElapsed() - lastTick_);
}

double EventLoopStallMeter::longestStallMs() const {
    // A 17 ms gap at a 5 ms tick is a 12 ms stall; early ticks give 0.
    return std::max(0.0, double(longestGap_) / 1e6 - tickMs_);
}

void EventLoopStallMeter::tick() {
    const qint64 now = clock_.nsecsElapsed();
    longestGap_ = std::max(longestGap_, now - lastTick_);
    lastTick_ = now;
    const double cpu = ThreadCpuClock::nowMs();
    longestCpuMs_ = std::max(longestCpuMs_, cpu - lastCpuMs_);
    lastCpuMs_ = cpu;
}

}  // namespace orvel::bench
