#pragma once

#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/params.h"
#include "core/subscriptions.h"
#include "core/trigger_host.h"
#include "sound/sound.h"
#include "util/geometry.h"

namespace quorrel {

class Level;
class SoundBank;

// The base of everything in a level that is not floor: sound sources and
// invisible proximity triggers, collectibles, monsters. It holds activation
// by name, the agent's own sound, the player's position and facing as last
// heard, the collision test, the facing test, walking a named path, and the
// answers to the name-addressed broadcasts. Each agent applies the
// addressing test itself, so a message naming nobody changes nothing.
//
// Derived classes replace the virtual hooks below; the message handlers call
// them, so a replacement takes effect for messages as well as direct calls.
class GameAgent : public TriggerHost {
public:
    static constexpr double DEFAULT_COLLIDE_RADIUS = 20.0;
    static constexpr double DEFAULT_SPEED = 10.0;
    static constexpr double DEFAULT_SHOOT_RANGE = std::numeric_limits<double>::infinity();
    static constexpr double FACING_DOT_THRESHOLD = 0.98;

    // Subscribes to the agent messages; bank and level may be absent.
    GameAgent(MessageBus& bus, std::string name, Point position, SoundBank* bank, Level* level);
    ~GameAgent() override;
    GameAgent(const GameAgent&) = delete;
    GameAgent& operator=(const GameAgent&) = delete;

    // Map properties, in the map's order. Keys starting with "On" and keys no
    // class knows are ignored.
    template <class Properties>
    void apply_properties(const Properties& properties) {
        for (const auto& [key, value] : properties) apply_property(key, value);
    }
    // Returns whether the key was taken. Derived classes take their own keys
    // and hand the rest to the base.
    virtual bool apply_property(std::string_view key, const std::string& value);

    // The sound list split on '&', empty entries kept; none without a list.
    std::vector<std::string> sounds() const;

    // Runs activate or deactivate only when the flag changes.
    void set_active(bool on);
    virtual void activate();
    virtual void deactivate();
    // Level unload: the sound stops, nothing fires.
    void deactivate_no_callback();

    // Holds the agent's own sound over a pause of the level.
    void pause();
    void resume();

    // One level tick.
    virtual void update(double now, double dt);

    // Points orientation_vector at the goal; returns the travel time there.
    double find_direction_to(double x, double y);
    double find_direction_to_player() { return find_direction_to(player_position.x, player_position.y); }

    // While active and the player (as last heard) is inside collide_radius,
    // calls collides_with_player and reports true. No latch: it fires on
    // every test while the player stays inside.
    bool check_collisions_with_player();
    virtual void collides_with_player();

    // Places the agent's sound at the agent and runs the facing test.
    void update_spatialized_sound();
    // A one-off positioned sound at the agent, not taken as its own.
    void play_spatial_sound(const std::string& name);

    void find_next_patrol_point();
    void trigger_on_path_end() { trigger("OnPathEnd"); }

    // Only monsters answer the level's enemy-state message.
    virtual bool is_monster() const { return false; }
    virtual void change_state_to(int new_state) { state = new_state; }

    SoundBank* bank() const { return bank_; }
    Level* level() const { return level_; }

    // What every tick reads comes first, so that in a level of thousands of
    // agents a tick touches as few cache lines per agent as it can.
    bool active = false;
    bool is_in_shooting_range = false;
    bool has_path = false;
    double collide_radius = DEFAULT_COLLIDE_RADIUS;
    double speed = DEFAULT_SPEED;
    Point orientation_vector{0.0, 0.0};
    Point player_position{0.0, 0.0};
    Point player_orientation_vector{1.0, 0.0};
    double shoot_range = DEFAULT_SHOOT_RANGE;
    SoundPtr sound;

    double squared_distance_from_goal = std::numeric_limits<double>::infinity();
    std::optional<std::string> sound_list;
    bool spatialized = false;
    double gain = 1.0;
    double player_orientation = 0.0;
    int state = 0;
    std::optional<std::vector<Point>> path;
    std::size_t path_current_point = 0;
    Point wanted_patrol_point{0.0, 0.0};
    double squared_distance_from_next_patrol_point = std::numeric_limits<double>::infinity();
    bool sound_was_paused = false;

protected:
    virtual void on_entering_shooting_range() { trigger("OnEnteringShootRange"); }
    virtual void on_leaving_shooting_range() {}
    // The answer to the player's move; sound agents move along their rails first.
    virtual void on_player_moved(const Params& params);
    // The speed travel times are worked out with (monsters chase faster).
    virtual double aim_speed() const { return speed; }

private:
    void set_in_shooting_range(bool in_range);
    void on_player_rotated(const Params& params);
    void follow_path(const std::string& path_name);
    void stop_following_path();
    void patrol_arrival_test();

    SoundBank* bank_;
    Level* level_;
    Subscriptions subscriptions_{bus(), this};  // last: goes first
};

}  // namespace quorrel
