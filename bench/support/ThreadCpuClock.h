#pragma once

namespace orvel::bench {

// The calling thread's own processor time, which a loaded machine inflates less than the wall
// clock.
class ThreadCpuClock {
  public:
    static double nowMs();
};

}  // namespace orvel::bench
