#pragma once

namespace orvel::bench {

// This process's resident memory, as the kernel reports it in /proc/self/status.
class ResidentMemory {
  public:
    // Now, in MB; 0 when it cannot be read.
    static double currentMb();
    // At its peak since the last reset (or the start), in kB; 0 when it cannot be read.
    static long peakKb();
    // From here on, the peak is measured again from the present resident memory.
    static void resetPeak();
};

}  // namespace orvel::bench
