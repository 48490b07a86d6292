/*
 * Decides which movements the player may make at this moment and turns the permitted ones into
 * action messages on the bus. Bus messages switch the permission flags and report the player's
 * state, and the input methods check the flags before posting anything. For walking it also keeps
 * a view of each foot as off, on or pressed, rebuilt from the walk flag, the player's state and
 * the time of the last step, and posts it after each change. A step is made on release, not on
 * press, and the foot that made it stays off until its lockout has passed.
 */
#include "input/move_interpreter.h"

#include <cmath>

#include "core/messages.h"

namespace quorrel {

MoveInterpretor::MoveInterpretor(MessageBus& bus) : bus_(bus) {
    auto on = [this](std::string_view name, auto effect) { bus_.subscribe(name, this, effect); };
    on(msg::TAV_MESSAGE_EnableWalk, [this] { set_walk(true); });
    on(msg::TAV_MESSAGE_DisableWalk, [this] { set_walk(false); });
    // The rotation, jump and hands flags play no part in the feet view, so changing them needs no
    // rebuild.
    on(msg::TAV_MESSAGE_EnableRotation, [this] { can_rotate_ = true; });
    on(msg::TAV_MESSAGE_DisableRotation, [this] { can_rotate_ = false; });
    on(msg::TAV_MESSAGE_EnableJump, [this] { can_jump_ = true; });
    on(msg::TAV_MESSAGE_DisableJump, [this] { can_jump_ = false; });
    on(msg::TAV_MESSAGE_EnableHands, [this] { can_use_hands_ = true; });
    on(msg::TAV_MESSAGE_DisableHands, [this] { can_use_hands_ = false; });
    on(msg::TAV_MESSAGE_EnableSwim, [this] {
        can_swim_ = true;
        update_feet_view();
    });
    on(msg::TAV_MESSAGE_DisableSwim, [this] {
        can_swim_ = false;
        update_feet_view();
    });
    on(msg::TAV_MESSAGE_SetControlSettingsToDefault, [this] { set_settings_to_default(); });
    on(msg::TAV_MESSAGE_PlayerStateDidChange, [this](const Params& p) {
        // A message without a whole-number state leaves the known state as it was.
        if (auto state = p.whole(param::state)) player_state_ = *state;
        update_feet_view();
    });
    // Arrives late from refresh_after_step and carries no time, so the rebuild uses the bus clock.
    on(msg::TAV_INTERNAL_UpdateFeetView, [this] { update_feet_view(); });
}

MoveInterpretor::~MoveInterpretor() = default;

void MoveInterpretor::set_walk(bool on) {
    can_walk_ = on;
    update_feet_view();
}

// A foot with no entry yet counts as off. The result points into the stored text, so use it before
// the view is next rebuilt.
std::string_view MoveInterpretor::foot_view(std::string_view foot) const {
    auto it = feet_.find(std::string(foot));
    return it == feet_.end() ? OFF : std::string_view(it->second);
}

// Only an off foot is refused, so both on and pressed pass. A release therefore still counts when
// a rebuild since the press has turned pressed back into on.
bool MoveInterpretor::refuses(std::string_view foot) const {
    if (!can_walk_ || player_state_ == PLAYER_TRIPPED) return true;
    if (foot != foot::LEFT && foot != foot::RIGHT) return true;
    return foot_view(foot) == OFF;
}

// Sent several times a step: the record and the feet's texts are refilled,
// not built again.
void MoveInterpretor::post_view() {
    auto view = view_params_.lend();
    for (const auto& [foot, value] : feet_) view->put(foot, value);
    bus_.post(msg::TAV_MESSAGE_UpdateFeetView, *view);
}

// Works out both feet afresh, which also wipes a pressed mark. While walking is allowed and the
// player has not tripped, the foot that did not step last is on at once; the one that did must
// wait out the lockout.
void MoveInterpretor::update_feet_view(std::optional<double> now) {
    const double t = now.value_or(bus_.now());
    bool on[2] = {false, false};  // left, right
    if (can_walk_ && player_state_ != PLAYER_TRIPPED) {
        for (std::string_view foot : {foot::LEFT, foot::RIGHT}) {
            const auto& stamp = foot == foot::LEFT ? last_left_ : last_right_;
            const double gap = stamp ? std::fabs(t - *stamp) : 0.0;
            const bool last = last_foot_ && *last_foot_ == foot;
            // The slack lets a rebuild that lands a hair before the full lockout, through
            // rounding, still count as on time.
            if (last && gap < FOOT_LOCKOUT_SECONDS - TIME_SLACK) continue;  // stays off
            // The lockout is over and the other foot has not stepped, so the player is shuffling.
            // Setting the last foot to none keeps later rebuilds from posting the same shuffle
            // again. Once SHUFFLE_MAX_SECONDS has gone by, the foot simply comes on with no
            // shuffle.
            if (last && gap < SHUFFLE_MAX_SECONDS) {
                bus_.post(msg::TAV_ACTION_Shuffle);
                last_foot_ = std::string(foot::NONE);
            }
            on[foot == foot::LEFT ? 0 : 1] = true;
        }
    }
    feet_[std::string(foot::LEFT)] = on[0] ? ON : OFF;
    feet_[std::string(foot::RIGHT)] = on[1] ? ON : OFF;
    post_view();
}

// Changes only the view; no time is recorded and no step is posted until the release.
bool MoveInterpretor::foot_pressed(std::string_view foot) {
    if (refuses(foot)) return false;
    feet_[std::string(foot)] = std::string(PRESSED);
    post_view();
    return true;
}

// The stamp is stored before the step is posted and the last foot after it, so a rebuild set off
// by the step already sees the new time but still the previous foot.
bool MoveInterpretor::foot_released(std::string_view foot, double now) {
    if (refuses(foot)) return false;
    (foot == foot::LEFT ? last_left_ : last_right_) = now;
    // The player moves inside this post and may announce a trip, which
    // rebuilds the view before we carry on.
    bus_.post(msg::TAV_ACTION_OneStep,
              Params{{std::string(param::lastFoot), std::string(foot)}, {std::string(param::time), now}});
    last_foot_ = std::string(foot);
    refresh_after_step(now);
    return true;
}

// The first rebuild uses the step's own time, so the gap is zero and the stepping foot goes off.
// The later ones bring it back without any further input.
void MoveInterpretor::refresh_after_step(double now) {
    update_feet_view(now);
    // Measured from the step's own stamp, not the bus clock: the late rebuild
    // must find the full lockout elapsed, or the foot would never be released
    // while the player stands still.
    for (double offset : FEET_VIEW_DELAYS) {
        // For instance, a step stamped 10.00 handled when the bus reads 10.02, with an offset of
        // 0.50, is posted after 0.48 and so lands at 10.50.
        bus_.post_after((now - bus_.now()) + offset, std::string(msg::TAV_INTERNAL_UpdateFeetView));
    }
}

// Rebuilds already scheduled still run, but with walking off they leave both feet off.
void MoveInterpretor::lock_controls() {
    can_walk_ = can_rotate_ = can_jump_ = can_use_hands_ = can_swim_ = false;
    update_feet_view();
}

// Jumping and swimming are off by default and need their own enabling messages.
void MoveInterpretor::set_settings_to_default() {
    can_walk_ = can_rotate_ = can_use_hands_ = true;
    can_jump_ = can_swim_ = false;
    update_feet_view();
}

// Drops the lockout and any trip, but does not rebuild the view: the feet keep their present texts
// until the next rebuild.
void MoveInterpretor::forget_last_foot() {
    last_left_.reset();
    last_right_.reset();
    last_foot_.reset();
    player_state_ = PLAYER_STILL;
}

// False means the turn was refused and nothing was posted; the other input methods answer the same
// way.
bool MoveInterpretor::rotate_by(double radians) {
    if (!can_rotate_) return false;
    bus_.post(msg::TAV_ACTION_RotatePlayerFromAngle, Params{{std::string(param::angle), radians}});
    return true;
}

bool MoveInterpretor::rotate_to(double radians) {
    if (!can_rotate_) return false;
    bus_.post(msg::TAV_ACTION_RotatePlayerToFixedAngle, Params{{std::string(param::angle), radians}});
    return true;
}

// The view is rebuilt after the post, so it takes in whatever the jump's handlers changed.
bool MoveInterpretor::jump() {
    if (!can_jump_) return false;
    bus_.post(msg::TAV_ACTION_Jump);
    update_feet_view();
    return true;
}

// Strokes skip the step rules: the foot is passed on unchecked, with no lockout and no stamp.
bool MoveInterpretor::swim(std::string_view foot) {
    if (!can_swim_) return false;
    bus_.post(msg::TAV_ACTION_Swim, Params{{std::string(param::lastFoot), std::string(foot)}});
    return true;
}

bool MoveInterpretor::hand(std::string_view side) {
    if (!can_use_hands_) return false;
    bus_.post(msg::TAV_ACTION_Hands, Params{{std::string(param::hand), std::string(side)}});
    return true;
}

// Lists the permission flags only, so a tripped player can still read as able to walk. The default
// settings give "walk, turn, hands".
std::string MoveInterpretor::describe_state() const {
    std::string words;
    auto add = [&](bool allowed, const char* word) {
        if (!allowed) return;
        if (!words.empty()) words += ", ";
        words += word;
    };
    add(can_walk_, "walk");
    add(can_rotate_, "turn");
    add(can_jump_, "jump");
    add(can_use_hands_, "hands");
    add(can_swim_, "swim");
    return words.empty() ? "controls locked" : words;
}

}  // namespace quorrel
