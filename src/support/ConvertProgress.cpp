#include "ConvertProgress.h"

#include <algorithm>
#include <cmath>

namespace orvel::ConvertProgress {

double fraction(double elapsed, double estimate) {
    // An estimate that is not a number counts as the smallest one, so the bar cannot turn NaN.
    const double e = std::isnan(estimate) ? 0.001 : std::max(estimate, 0.001);
    const double t = std::isnan(elapsed) ? 0.0 : std::clamp(elapsed, 0.0, e);
    const double q = e * 0.25;
    const double f = t <= q ? t / q * 0.5 : 0.5 + (t - q) / (e - q) * 0.5;
    if (std::isnan(f)) return 0.0;  // both infinite
    return std::min(f, 0.96);
}

}  // namespace orvel::ConvertProgress
