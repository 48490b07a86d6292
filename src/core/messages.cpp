/*
 * Packs the player's state into the parameter record a message carries, giving the numeric state
 * together with its readable text.
 */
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
    p.emplace(param::position, position);
    p.emplace(param::speed, speed);
    p.emplace(param::lastFoot, last_foot);
    p.emplace(param::orientation, orientation);
    p.emplace(param::orientationVector, orientation_vector);
    // Value has no integer alternative, so the state travels as a double: state 2 is sent as 2.0,
    // with "running" beside it.
    p.emplace(param::state, static_cast<double>(state));
    p.emplace(param::stateTextValue, player_state_text(state));
    return p;
}

}  // namespace quorrel
