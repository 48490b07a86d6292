/*
 * Recounts whole steps from the anchor on each call, so rounding errors don't build up.
 */
#include "util/grid_step.h"

#include <algorithm>
#include <cmath>

namespace quorrel {

double grid_step(double value, double step, double anchor, double lo, double hi) {
    const double size = std::fabs(step);
    // A zero step would divide by zero below.
    if (size == 0.0 || !std::isfinite(value + step)) return std::clamp(value, lo, hi);
    // Value 7, step 5, anchor 0: 2.4 rounds to 2, giving 10.
    const double points = std::round((value + step - anchor) / size);
    return std::clamp(anchor + points * size, lo, hi);
}

}  // namespace quorrel
