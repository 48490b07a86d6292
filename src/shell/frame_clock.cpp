#include "shell/frame_clock.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

namespace quorrel {

namespace {

double monotonic_seconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void sleep_seconds(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }

// A sleep may end a little early (or a test's sleep may not move the clock
// at all); a few more tries close the gap without turning into a spin.
constexpr int MAX_SLEEPS = 4;

}  // namespace

FrameClock::FrameClock(int hz, Now now, Sleep sleep)
    : now_(now ? std::move(now) : Now(monotonic_seconds)),
      sleep_(sleep ? std::move(sleep) : Sleep(sleep_seconds)) {
    if (hz <= 0)
        throw std::invalid_argument("a frame clock needs a positive rate, not " + std::to_string(hz));
    period_ = 1.0 / hz;
    restart();
}

double FrameClock::tick() {
    const double due = beat_ + period_;
    double now = now_();
    for (int i = 0; i < MAX_SLEEPS && now < due; ++i) {
        sleep_(due - now);
        now = now_();
    }
    last_ = std::max(0.0, now - last_tick_);
    last_tick_ = now;
    // Late by less than a frame (a sleep that overslept): keep the beat, so
    // the loop holds its rate on average. Later than that: start afresh.
    beat_ = now >= due && now - due < period_ ? due : now;
    return last_;
}

double FrameClock::remaining() const { return std::max(0.0, beat_ + period_ - now_()); }

void FrameClock::restart() { beat_ = last_tick_ = now_(); }

}  // namespace quorrel
