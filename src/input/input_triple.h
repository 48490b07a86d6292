#pragma once

#include <chrono>
#include <ostream>
#include <string>
#include <string_view>

namespace quorrel {

inline constexpr std::string_view PHASE_DOWN = "down";
inline constexpr std::string_view PHASE_UP = "up";

// The unit of everything an input source reports: an action went down or
// came up at a moment. Every triple one device event produces carries the
// same stamp, which is how a single press that made two actions is told
// apart from two presses. Stamps have an arbitrary origin and compare only
// with each other.
struct InputTriple {
    std::string action;  // the action's value
    std::string phase;   // "down" or "up"
    double stamp = 0.0;  // seconds

    bool down() const { return phase == PHASE_DOWN; }
    bool operator==(const InputTriple&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const InputTriple& t) {
    return out << '(' << t.action << ", " << t.phase << ", " << t.stamp << ')';
}

// Now on the one clock every input stamp comes from: high resolution and
// monotonic, so stamps from the keyboard and the controller compare.
inline double input_stamp() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace quorrel
