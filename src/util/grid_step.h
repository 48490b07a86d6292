#pragma once

namespace quorrel {

// One step of a setting the player moves with left and right: `value` +
// `step`, moved to the nearest point of the grid `anchor` + k x |step|,
// then clamped to lo..hi. On the grid that is plain addition; off it (at a
// limit that is no grid point, after the rounding of a stored file, or a
// hand-edited value) the step lands back on the grid, so the default (the
// anchor) can always be reached again. A step always moves at least half
// its size unless a limit stops it.
double grid_step(double value, double step, double anchor, double lo, double hi);

}  // namespace quorrel
