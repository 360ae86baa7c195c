#pragma once

namespace orvel::ConvertProgress {

// The overlay's progress-bar fill while a recording converts: the first quarter of the expected
// time fills half the bar, the rest fills the other half more slowly, and it stops at 0.96 until
// the conversion really ends. Both arguments are in seconds.
double fraction(double elapsed, double estimate);

}  // namespace orvel::ConvertProgress
