#pragma once

#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "entities/game_agent.h"
#include "sound/sound.h"

namespace quorrel {

// An enemy in the dark: an agent whose voice follows its mood and whose
// small state machine decides where it walks. It never notices the player by
// itself; an alert (to every monster, one by name, or those near the player)
// sets it off. Alerts only set fields and the state; the 0.1 s tick does the
// entry work of a new state and the steering.
class Monster : public GameAgent {
public:
    // The numbers are what level data and the enemy-state message carry.
    enum class State : int {
        idle = 1,
        alert_player = 2,
        chase_player = 3,
        alert_position = 4,
        go_to_position = 5,
        at_position = 6,
        attack = 7,
        alert_agent = 12,
    };
    // What an alert sets a monster off towards.
    enum class Alert { player, position, agent };
    // The alert a message's text names ("player", "position", "agent").
    static std::optional<Alert> alert_named(std::string_view to);

    static constexpr double AGENT_ALERT_DELAY = 1.0;
    static constexpr const char* GIRL_PROXIMITY_SOUND = "dilemma_girl_monsterprox";
    static constexpr ReverbMix ENEMY_REVERB{true, 1.0, 100.0, 0.05, 0.3};
    // The kind of the token every delayed state change of a monster carries.
    static constexpr const char* ALERT_TOKEN = "alert";

    // Subscribes to the three alerts after the agent messages.
    Monster(MessageBus& bus, std::string name, Point position, SoundBank* bank, Level* level);

    bool apply_property(std::string_view key, const std::string& value) override;

    // One tick: the collision test, the work of the current state, then the
    // base tick that moves the monster.
    void update(double now, double dt) override;
    bool is_monster() const override { return true; }

    // Takes `name` as the monster's voice; returns its length in seconds.
    // The current voice goes on when the name is empty or already the voice.
    double play_sound(const std::string& name, bool looping = true);
    void alert(Alert to, std::optional<Point> position, bool snarl);
    void play_proximity_scream();
    // A touch counts once: it latches the monster in ATTACK.
    void collides_with_player() override;

    // The agent's state number read as a monster's.
    State monster_state() const { return static_cast<State>(state); }
    void set_monster_state(State s) { state = static_cast<int>(s); }
    std::string state_name() const;

    int state_at_previous_frame = 0;
    std::string default_sound;
    std::string aware_sound;
    std::string chase_sound;
    std::string not_there_sound;
    std::string attack_sound;
    std::string walking_pause_sound;
    double walking_speed = 10.0;
    double chase_speed = 15.0;
    double distracted_time = 10.0;
    double distracted_timer = -1.0;
    double chasing_radius = 200.0;
    Point wanted_position{-std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
    bool has_wanted_position = false;
    bool should_attack_on_wanted_position = false;
    bool within_radius = false;
    double snarl_end = -1.0;
    bool forced_snarl = false;

protected:
    double aim_speed() const override { return chase_speed != 0.0 ? chase_speed : speed; }

private:
    void on_alert(const Params& p);
    void on_proximity(const Params& p);
    void work(State s, bool entering, double now, double dt);
    void snarl_decision(double now);
    // Aims at the target; true once the distance has stopped shrinking.
    bool steer_to(Point target);
    void schedule_state(State next);
    void use_chase_speed() {
        if (chase_speed != 0.0) speed = chase_speed;
    }

    std::string voice_name_;
};

}  // namespace quorrel
