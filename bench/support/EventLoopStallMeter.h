#pragma once

#include <QElapsedTimer>
#include <QTimer>

namespace orvel::bench {

// The longest stall of this thread's event loop while it runs, as a precise timer of a few
// milliseconds sees it: the longest gap between two of its ticks less the tick, and the
// thread's own processor time in the longest such gap (the stall less the waits for the
// processor on a loaded machine).
class EventLoopStallMeter {
  public:
    explicit EventLoopStallMeter(int tickMs = 5);

    void start();
    // Stops the timer; the time since the last tick counts as a gap too.
    void stop();

    double longestStallMs() const;
    double longestCpuMs() const { return longestCpuMs_; }

  private:
    void tick();

    const int tickMs_;
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 lastTick_ = 0;
    qint64 longestGap_ = 0;
    double lastCpuMs_ = 0;
    double longestCpuMs_ = 0;
};

}  // namespace orvel::bench
