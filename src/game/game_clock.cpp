#include "game/game_clock.h"

#include <algorithm>
#include <cmath>

namespace quorrel {

long long GameClock::take_frame(double dt) {
    if (std::isfinite(dt)) frame_accumulator_ += std::max(0.0, dt);
    const double whole = std::floor((frame_accumulator_ + TOLERANCE) / STEP);
    if (whole < 1.0) return 0;
    frame_accumulator_ -= whole * STEP;
    // The slack lets a frame that fills its last step to within rounding take
    // it; what it borrowed must not be carried as a debt.
    if (frame_accumulator_ < 0.0) frame_accumulator_ = 0.0;
    return static_cast<long long>(whole);
}

double GameClock::advance_step() {
    ++steps_;
    return now();
}

int GameClock::add_level_time(double seconds) {
    tick_accumulator_ += seconds;
    int ticks = 0;
    while (tick_accumulator_ >= TICK - TOLERANCE) {
        tick_accumulator_ -= TICK;
        ++ticks;
    }
    return ticks;
}

}  // namespace quorrel
