#pragma once

#include <cstdint>

namespace quorrel {

// Game time, advanced in whole 10 ms steps so that it keeps pace with the
// sound, which runs on the wall clock. The part of a frame that does not fill
// a step is carried to the next frame rather than rounded away, and the same
// is done for the 0.1 s level tick.
//
// Time is kept as a count of steps, so a long run of frames never drifts
// from whole multiples of 10 ms the way a running sum of 0.01 would.
class GameClock {
public:
    static constexpr double STEP = 0.01;
    static constexpr double TICK = 0.1;
    // Slack in the step and tick comparisons, far below the clock's resolution.
    static constexpr double TOLERANCE = 1e-9;

    // Takes a frame's elapsed time (negative counts as none) and returns how
    // many whole steps are now due; the rest waits for the next frame.
    long long take_frame(double dt);

    // Moves game time on by one step and returns the new time.
    double advance_step();

    // Adds one step of level time (only while a level runs) and returns how
    // many ticks fell due: one at most when steps are taken one at a time.
    int add_level_time(double seconds = STEP);

    // A new level ticks first a whole tick after its load, as it does on
    // its own in the simulator, whatever the level before it left over.
    void restart_level_time() { tick_accumulator_ = 0.0; }

    double now() const { return static_cast<double>(steps_) * STEP; }
    std::int64_t steps() const { return steps_; }
    double carried() const { return frame_accumulator_; }

private:
    std::int64_t steps_ = 0;
    double frame_accumulator_ = 0.0;
    double tick_accumulator_ = 0.0;
};

}  // namespace quorrel
