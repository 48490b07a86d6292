#pragma once

#include <functional>

namespace quorrel {

// Paces a frame loop and measures it. Each `tick` sleeps out whatever is
// left of the current frame (never spinning: the machine's other work and
// the sound mixer need the core) and returns how long the frame really took,
// so callers advance time by what passed rather than by what was planned.
//
// The time source and the sleep are injectable, so tests can drive the
// clock exactly; by default they are the monotonic clock and a real sleep.
class FrameClock {
public:
    using Now = std::function<double()>;        // seconds, monotonic
    using Sleep = std::function<void(double)>;  // waits about that many seconds

    explicit FrameClock(int hz, Now now = {}, Sleep sleep = {});

    // Waits until the frame begun at the previous tick (or at the start) has
    // lasted 1/hz, then starts the next one; returns the finished frame's
    // real duration in seconds. The durations add up to the time that
    // passed. A frame that already overran is not waited for; after a stall
    // of more than a frame the beat starts afresh, so the stall is not paid
    // back with a burst of short frames.
    double tick();
    // The next frame is measured from now: after a long pause outside the
    // loop (loading a level, a blocking capture) so that it does not count
    // as one huge frame.
    void restart();

    // What is left of the current frame, in seconds; 0 once it is due.
    double remaining() const;

    double last_seconds() const { return last_; }
    double last_milliseconds() const { return last_ * 1000.0; }
    double period() const { return period_; }

private:
    Now now_;
    Sleep sleep_;
    double period_ = 0.0;
    double beat_ = 0.0;       // when the current frame was due to begin
    double last_tick_ = 0.0;  // when the current frame really began
    double last_ = 0.0;
};

}  // namespace quorrel
