/*
 * Plays a sound as arithmetic on a shared clock: nothing runs in the background, and position and
 * state are worked out at each question from a start time, an optional pause time and the clock's
 * now. A sound that reaches its end logs nothing.
 */
#include "sound/fake_sound.h"

#include <algorithm>
#include <cmath>

namespace quorrel {

FakeSound::FakeSound(SimClock& clock, std::string name, std::string path, bool spatialized, double duration)
    : clock_(clock),
      name_(std::move(name)),
      path_(std::move(path)),
      duration_(duration),
      spatialized_(spatialized) {}

void FakeSound::play() {
    start_time_ = clock_.now;
    pause_time_.reset();
    started_ = true;
    planar_at_play_ = planar_;
    ++plays_;
    clock_.log.push_back({clock_.now, "play", name_});
}

void FakeSound::stop() {
    // Asked before the times are cleared, since playing() reads them; stopping a paused or
    // finished sound logs nothing.
    if (started_ && playing()) clock_.log.push_back({clock_.now, "stop", name_});
    start_time_.reset();
    pause_time_.reset();
    started_ = false;
}

void FakeSound::pause() {
    if (playing()) pause_time_ = clock_.now;
}

void FakeSound::resume() {
    if (pause_time_ && started_) {
        // Moves the start later by the time spent paused: started at 2, paused at 3 and resumed at
        // 5, the start becomes 4 and elapsed() is still 1.
        if (start_time_) *start_time_ += clock_.now - *pause_time_;
        pause_time_.reset();
    }
}

double FakeSound::elapsed() const {
    if (!start_time_) return 0.0;
    double until = pause_time_ ? *pause_time_ : clock_.now;
    return until - *start_time_;
}

bool FakeSound::playing() const {
    if (!start_time_ || pause_time_) return false;
    // Simulated time moves in rounded 10 ms steps; the tolerance keeps a
    // difference of two such times from ending a sound one step late.
    return looping_ || elapsed() < duration_ - 1e-9;
}

double FakeSound::offset() const {
    if (!start_time_) return 0.0;
    double t = elapsed();
    if (looping_ && duration_ > 0.0) {
        double r = std::fmod(t, duration_);
        return duration_ - r < 1e-9 ? 0.0 : r;  // same rounding tolerance as playing()
    }
    return std::min(t, duration_);
}

void FakeSound::set_planar(double x, double y, double z) {
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) return;
    planar_ = {x, y, z};
}

}  // namespace quorrel
