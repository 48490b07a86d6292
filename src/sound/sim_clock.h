#pragma once

#include <string>
#include <vector>

namespace quorrel {

// One start or stop of a simulated sound, as the simulator logs it.
struct SoundEvent {
    double time = 0.0;
    std::string kind;  // "play" or "stop"
    std::string name;

    friend bool operator==(const SoundEvent&, const SoundEvent&) = default;
};

// The simulator's time, which fake sounds play against, and the log of what
// they did. The simulator advances `now` itself.
struct SimClock {
    double now = 0.0;
    std::vector<SoundEvent> log;
};

}  // namespace quorrel
