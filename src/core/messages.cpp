#include "core/messages.h"

#include <utility>

namespace quorrel {

std::string player_state_text(int state) {
    switch (state) {
        case PLAYER_STILL:
            return "still";
        case PLAYER_WALKING:
            return "walking";
        case PLAYER_RUNNING:
            return "running";
        case PLAYER_TRIPPED:
            return "tripped";
        case PLAYER_JUMPING:
            return "jumping";
        default:
            return std::to_string(state);
    }
}

Params PlayerStateRecord::to_params() const {
    Params p;
    fill(p);
    return p;
}

// The keys in the record's own (sorted) order: a record filled before is
// refilled in one walk, a key at a time where the walk finds another.
void PlayerStateRecord::fill(Params& p) const {
    auto it = p.begin();
    bool walking = true;
    auto set = [&](std::string_view key, auto&& value) {
        if (walking && it != p.end() && it->first == key) {
            it->second = std::forward<decltype(value)>(value);
            ++it;
            return;
        }
        walking = false;
        p.put(key, std::forward<decltype(value)>(value));
    };
    set(param::lastFoot, last_foot);
    set(param::orientation, orientation);
    set(param::orientationVector, orientation_vector);
    set(param::position, position);
    set(param::speed, speed);
    set(param::state, static_cast<double>(state));
    set(param::stateTextValue, player_state_text(state));
}

}  // namespace quorrel
