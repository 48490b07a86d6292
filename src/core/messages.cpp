#include "core/messages.h"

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

void PlayerStateRecord::fill(Params& p) const {
    p.put(param::position, position);
    p.put(param::speed, speed);
    p.put(param::lastFoot, last_foot);
    p.put(param::orientation, orientation);
    p.put(param::orientationVector, orientation_vector);
    p.put(param::state, static_cast<double>(state));
    p.put(param::stateTextValue, player_state_text(state));
}

}  // namespace quorrel
