#pragma once

// Turns foot presses and turn requests into action messages, and decides at
// every moment which foot may step next.
//
// The walking mechanic: the foot used last stays "off" for two seconds after
// its step, so only alternating feet walk. Two seconds after the last step
// that foot is released, a shuffle is posted and the foot is forgotten, so
// the next step may start on either foot. Nothing moves while walking is
// disabled or while the player is tripped.
//
// Every message goes out with the bus's immediate post, so receivers (the
// player) run before the calling operation continues. The interpreter lives
// as long as its bus' owner and subscribes outside any level scope; the bus
// must outlive it.

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "core/message_bus.h"
#include "core/params.h"
#include "core/subscriptions.h"

namespace quorrel {

class MoveInterpretor {
public:
    static constexpr double FOOT_LOCKOUT_SECONDS = 2.0;
    static constexpr double SHUFFLE_MAX_SECONDS = 99.0;
    static constexpr std::array<double, 2> FEET_VIEW_DELAYS = {0.1, 2.0};
    // Game time is a sum of 10 ms steps, so a rebuild due exactly two seconds
    // after a step can measure a gap a rounding error short of 2.0. Gaps are
    // compared with this much slack, far below the clock's resolution.
    static constexpr double TIME_SLACK = 1e-6;

    // Feet view values.
    static constexpr std::string_view OFF = "off";
    static constexpr std::string_view ON = "on";
    static constexpr std::string_view PRESSED = "pressed";

    explicit MoveInterpretor(MessageBus& bus);
    ~MoveInterpretor();
    MoveInterpretor(const MoveInterpretor&) = delete;
    MoveInterpretor& operator=(const MoveInterpretor&) = delete;

    // A foot ("L" or "R") goes down; true when it was accepted.
    bool foot_pressed(std::string_view foot);
    // The foot comes up: the step, stamped with `now` (game time). True when
    // a step was posted (whether the player moved is not reported back).
    bool foot_released(std::string_view foot, double now);

    // Rebuilds the feet view at `now` (the bus's now when absent); may post
    // the shuffle and release the last foot.
    void update_feet_view(std::optional<double> now = std::nullopt);

    // Every permission off; both feet off.
    void lock_controls();
    // Walk, turn and hands on; jump and swim off.
    void set_settings_to_default();
    // Forgets both stamps, the last foot and the player's state, without
    // rebuilding the view: a new level starts from a clean slate.
    void forget_last_foot();

    // Gated actions: each returns false and posts nothing when not allowed.
    bool rotate_by(double radians);  // positive turns left
    bool rotate_to(double radians);
    bool jump();
    bool swim(std::string_view foot);
    bool hand(std::string_view side);

    // "walk, turn, hands"... or "controls locked".
    std::string describe_state() const;

    bool player_can_walk() const { return can_walk_; }
    bool player_can_rotate() const { return can_rotate_; }
    bool player_can_jump() const { return can_jump_; }
    bool player_can_use_hands() const { return can_use_hands_; }
    bool player_can_swim() const { return can_swim_; }
    int player_state() const { return player_state_; }
    std::optional<double> last_left_foot_time() const { return last_left_; }
    std::optional<double> last_right_foot_time() const { return last_right_; }
    const std::optional<std::string>& last_foot_button_pressed() const { return last_foot_; }
    // "off", "on" or "pressed" for "L" and "R".
    const StringMap& feet() const { return feet_; }
    std::string_view foot_view(std::string_view foot) const;

private:
    bool refuses(std::string_view foot) const;
    void post_view();
    void refresh_after_step(double now);
    void set_walk(bool on);

    MessageBus& bus_;
    bool can_walk_ = false;
    bool can_rotate_ = false;
    bool can_jump_ = false;
    bool can_use_hands_ = false;
    bool can_swim_ = false;
    int player_state_ = 0;
    std::optional<double> last_left_;
    std::optional<double> last_right_;
    std::optional<std::string> last_foot_;
    StringMap feet_{{"L", "off"}, {"R", "off"}};
    ReusedParams view_params_;
    Subscriptions subscriptions_{bus_, this};  // last: goes first
};

}  // namespace quorrel
