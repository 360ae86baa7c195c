#include "DeadlineRace.h"

#include <algorithm>
#include <cmath>

namespace orvel {

Duration deadlineSleep(double seconds) {
    // A deadline of 0.05 s or less (or not a number) still waits 0.05 s; an endless one is
    // capped far beyond any request so the conversion stays in range.
    if (!(seconds > 0.05)) return Duration(50);
    return Duration(static_cast<Duration::rep>(std::llround(std::min(seconds, 1e9) * 1000.0)));
}

}  // namespace orvel
