#pragma once

#include <deque>
#include <map>
#include <optional>
#include <string>

#include "core/messages.h"
#include "core/subscriptions.h"
#include "core/trigger_host.h"
#include "sound/sound.h"
#include "util/geometry.h"
#include "util/random.h"

namespace quorrel {

class Level;
class SoundBank;

// The listener's body: position, bearing, the tempo of its steps and the
// sounds of its feet. It takes the move interpreter's actions, steps along
// its bearing, decides from the tempo whether the user walks, runs or trips,
// and announces every move, turn and change of state on the bus, where the
// level, its floors and the agents react.
//
// A step re-enters through its own posts: the tempo check may trip the
// player before it moves, and the level rewrites the floor fields (prefix,
// tempo limits, trip and shuffle sounds) while the move is announced; the
// footstep and the tempo counter come after and see those changes.
class Player : public TriggerHost {
public:
    static constexpr int MAX_WALK_TIMES = 5;
    static constexpr double SPEED_THRESHOLD_BPM = 200.0;
    static constexpr double RUN_RESET_BPM = 30.0;
    static constexpr double TRIP_RECOVERY_SECONDS = 2.0;
    static constexpr double FOOTSTEP_GAIN = 0.5;
    static constexpr double FOOTSTEP_WET_GAIN = 0.5;
    static constexpr double SHUFFLE_WET_GAIN = 0.75;
    static constexpr const char* DEFAULT_FOOTSTEPS_PREFIX = "foot_racetrack";

    // Subscribes to the player's actions. Bank and level may be absent (no
    // sounds; no walls). Without a random source the player makes its own.
    Player(MessageBus& bus, SoundBank* bank, Level* level, Rng* rng = nullptr);
    ~Player() override;
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    // One step with the given foot at the given game time; true when the
    // player moved (a wall refuses the step).
    bool move_forward_one_step(const std::string& foot, double time);
    // Always announces, even when the state stays the same.
    void change_state(int new_state);
    void trip();
    void shuffle();

    void rotate_player_from_angle(double delta);
    void rotate_to_fixed_rotation(double radians);
    void set_start_angle(double degrees);
    double bearing_degrees() const;

    // Placement without a wall test, footstep or tempo update.
    void move_player_to_position(double x, double y);

    // One of the '&'-separated names, chosen at random, played flat; a name
    // ending in "_a" stands for a random take of its stem.
    SoundPtr play_sound(const std::string& names, std::optional<double> gain, bool loop);

    // Trip tempo setter: refused once a tempo constraint is in place; a new
    // value clears the tempo history.
    void set_trip_bpm(double value);
    // The trip tempo is set through the setter first, since the setter
    // refuses once a constraint is in place.
    void apply_bpm_constraint(double value);

    void pause() { paused = true; }
    void resume() { paused = false; }

    // Spoken readouts of the walking machine and of where the player is.
    std::string describe_movement() const;
    std::string describe() const;

    PlayerStateRecord state_record() const;

    double player_angle = 0.0;
    Point orientation_vector{1.0, 0.0};
    int state = PLAYER_STILL;
    std::deque<double> walk_times;
    double walk_bpm = 0.0;
    double bpm_constraint = 0.0;
    double proximity_radius = 0.0;
    std::string last_foot = "N";
    std::string speed;  // "", "s1" (walking footsteps) or "s3" (running footsteps)
    double pixels_per_step = 1.0;
    std::string footsteps_prefix;
    double trip_bpm = 10000.0;  // written through set_trip_bpm
    double run_bpm = 180.0;
    std::string trip_sound;
    std::string shuffle_sound;
    double footstep_gain = FOOTSTEP_GAIN;
    std::map<std::string, double> footstep_gains;
    int current_surface_id = -1;
    bool paused = false;

    SoundBank* playlist() const { return bank_; }
    Level* level() const { return level_; }

private:
    void check_tempo();
    void update_bpm_counter(double time);
    void play_footstep();
    void set_angle(double radians);
    std::string footstep_prefix() const;
    void post_with_state(std::string_view name);

    SoundBank* bank_;
    Level* level_;
    Rng own_rng_;
    Rng* rng_;
    ReusedParams state_params_;
    Subscriptions subscriptions_{bus(), this};  // last: goes first
};

}  // namespace quorrel
