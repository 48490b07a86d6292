/*
 * Turns bus messages into steps, turns, falls and sounds of the player, and answers with messages
 * that carry a snapshot of its state. A step runs in a fixed order: proximity alert, tempo check,
 * wall test, move, announcement, footstep, and last the new time stamp, so each step is judged by
 * the tempo measured up to the one before. The stamps in walk_times and the walk_bpm worked out
 * from them link the steps: check_tempo() reads them, while a fall, a standstill or a new trip
 * limit empties the stamps. Turns all end in set_angle(), which keeps the angle and the step
 * direction in agreement.
 */
#include "entities/player.h"

#include <cmath>
#include <numbers>
#include <vector>

#include "sound/sound_bank.h"
#include "world/level.h"

namespace quorrel {

namespace {

// Whole numbers for the spoken readouts; an infinite reading (one stamp)
// is said as a word rather than a number.
std::string whole(double v) {
    if (!std::isfinite(v)) return v > 0 ? "infinite" : "minus infinite";
    // With the default rounding mode halves go to the even number, so 182.5 is spoken as 182.
    return number_text(std::nearbyint(v));
}

}  // namespace

// rng_ may point at own_rng_ inside this same object, so own_rng_ has to stay declared before it.
// The random device is read only when the caller passes no generator; a caller's generator must
// outlive the player.
Player::Player(MessageBus& bus, SoundBank* bank, Level* level, Rng* rng)
    : TriggerHost(bus, "player"),
      bank_(bank),
      level_(level),
      own_rng_(rng ? Rng() : Rng(std::random_device{}())),
      rng_(rng ? rng : &own_rng_) {
    // A step without a time is stamped with the bus clock. The member bus() is used because the
    // constructor's parameter of the same name is not captured by the lambda.
    bus.subscribe(msg::TAV_ACTION_OneStep, this, [this](const Params& p) {
        move_forward_one_step(p.text(param::lastFoot, foot::NONE), p.number(param::time, this->bus().now()));
    });
    bus.subscribe(msg::TAV_ACTION_Shuffle, this, [this] { shuffle(); });
    bus.subscribe(msg::TAV_ACTION_RotatePlayerFromAngle, this,
                  [this](const Params& p) { rotate_player_from_angle(p.number(param::angle, 0.0)); });
    bus.subscribe(msg::TAV_ACTION_RotatePlayerToFixedAngle, this,
                  [this](const Params& p) { rotate_to_fixed_rotation(p.number(param::angle, 0.0)); });
    bus.subscribe(msg::TAV_MESSAGE_ApplyBpmConstraint, this,
                  [this](const Params& p) { apply_bpm_constraint(p.number(param::value, 0.0)); });
    // A radius of 0, also the result of a message without a value, turns off the proximity alert
    // of later steps.
    bus.subscribe(msg::TAV_MESSAGE_ApplyProximityRadiusToPlayer, this,
                  [this](const Params& p) { proximity_radius = p.number(param::value, 0.0); });
    bus.subscribe(msg::TAV_MESSAGE_MovePlayerToPosition, this, [this](const Params& p) {
        if (auto at = p.point(param::position)) move_player_to_position(at->x, at->y);
    });
    bus.subscribe(msg::TAV_MESSAGE_PlaySound, this, [this](const Params& p) {
        play_sound(p.text(param::soundName), p.maybe_number(param::gain), parse_flag(p.text(param::loop)));
    });
    // The delayed recovery from a fall arrives here; a message without a usable state counts as
    // state 0.
    bus.subscribe(msg::TAV_INTERNAL_ChangeState, this,
                  [this](const Params& p) { change_state(p.whole(param::state).value_or(0)); });
}

Player::~Player() {
    // The idle reminder is a message, not the player's own code: cancel it by name.
    bus().cancel(Token{this, "idle", std::nullopt});
}

PlayerStateRecord Player::state_record() const {
    PlayerStateRecord r;
    r.position = position();
    r.speed = speed;
    r.last_foot = last_foot;
    r.orientation = player_angle;
    r.orientation_vector = orientation_vector;
    r.state = state;
    return r;
}

// Every step and turn sends the player's state, to every agent.
void Player::post_with_state(std::string_view name) {
    // The record is filled at the moment of the call, so a caller must set its fields before
    // posting if listeners are to see the new values.
    auto params = state_params_.lend();
    state_record().fill(*params);
    bus().post(name, *params);
}

bool Player::move_forward_one_step(const std::string& foot, double time) {
    if (state == PLAYER_JUMPING) return false;
    if (proximity_radius != 0.0) {
        // Before the move, so the monsters measure from where the player stood.
        Params alert;
        alert.emplace(param::radius, number_text(proximity_radius));
        alert.emplace(param::to, std::string("player"));
        bus().post(msg::TAV_MESSAGE_AlertEnemiesWithinRadius, alert);
    }
    check_tempo();  // a tripping step still moves
    // The direction has unit length, so a step covers pixels_per_step: at angle 0 with the default
    // of 1, (5, 5) becomes (6, 5).
    Point target = position() + orientation_vector * pixels_per_step;
    last_foot = foot;
    // The foot is stored before this test, so the collision message names it. A refused step
    // leaves no time stamp and plays no footstep.
    if (level_ && !level_->contains(target.x, target.y)) {
        post_with_state(msg::TAV_MESSAGE_PlayerDidCollideAWall);
        return false;
    }
    set_position(target);
    post_with_state(msg::TAV_MESSAGE_PlayerMovedToPosition);
    // The tempo counter first sets this at the end of a step, yet the first footstep already needs
    // it to build its sound name.
    if (speed.empty()) speed = "s1";
    if (last_foot != foot::NONE) play_footstep();
    update_bpm_counter(time);
    return true;
}

void Player::check_tempo() {
    // Either limit at 0 switches the tempo machine off and leaves the state as it is.
    if (trip_bpm == 0.0 || run_bpm == 0.0) return;
    // Fewer than three stamps cannot tell a tempo: the first steps walk.
    if (walk_times.size() < 3) {
        change_state(PLAYER_WALKING);
        return;
    }
    // The trip limit is tested first and includes its own value; the run limit does not. With the
    // defaults of 180 and 10000, a tempo of 180 walks and 181 runs.
    if (walk_bpm >= trip_bpm) {
        if (state != PLAYER_TRIPPED) trip();
    } else if (walk_bpm > run_bpm) {
        if (state == PLAYER_RUNNING) return;
        // Sent before the state changes, so this record still holds the old state; change_state()
        // then announces the new one.
        post_with_state(msg::TAV_MESSAGE_PlayerStartsToRun);
        change_state(PLAYER_RUNNING);
        // Holds only until this step's stamp recomputes the tempo. If a wall refuses the step, the
        // 30 remains and the next check normally falls back to walking.
        walk_bpm = RUN_RESET_BPM;
    } else if (state != PLAYER_WALKING) {
        change_state(PLAYER_WALKING);
    }
}

void Player::update_bpm_counter(double time) {
    walk_times.push_back(time);
    while (walk_times.size() > static_cast<std::size_t>(MAX_WALK_TIMES)) walk_times.pop_front();
    std::size_t n = walk_times.size() - 1;
    // Five stamps make four intervals: 0, 0.5, 1, 1.5 and 2 seconds give a mean of 0.5 and 120
    // beats per minute. One stamp, or equal stamps, give a mean of 0 and an infinite tempo instead
    // of a division by zero.
    double mean = n >= 1 ? (walk_times.back() - walk_times.front()) / static_cast<double>(n) : 0.0;
    walk_bpm = mean == 0.0 ? std::numeric_limits<double>::infinity() : 60.0 / mean;
    // The footstep sound has its own threshold, apart from run_bpm: without a constraint, 190
    // beats under the default run limit mean the running state with walking footsteps.
    speed = walk_bpm >= SPEED_THRESHOLD_BPM - bpm_constraint ? "s3" : "s1";
}

void Player::change_state(int new_state) {
    state = new_state;
    // The history is dropped before the announcement, so a tempo from before the stop cannot count
    // towards the next run or fall.
    if (new_state == PLAYER_STILL) {
        walk_bpm = 0.0;
        walk_times.clear();
    }
    post_with_state(msg::TAV_MESSAGE_PlayerStateDidChange);
}

void Player::trip() {
    walk_times.clear();
    change_state(PLAYER_TRIPPED);
    post_with_state(msg::TAV_MESSAGE_PlayerDidTrip);
    Token recovery{this, "idle", std::nullopt};
    // Cancelling first leaves one pending recovery, so a new fall starts the two seconds afresh.
    // The destructor cancels with an equal token; change both together.
    bus().cancel(recovery);
    Params back;
    back.emplace(param::state, 0.0);
    bus().post_after(TRIP_RECOVERY_SECONDS, std::string(msg::TAV_INTERNAL_ChangeState), back, recovery);
    if (bank_) {
        SoundPtr s = trip_sound.empty() ? bank_->any_sound_containing("trip") : bank_->sound(trip_sound);
        if (s) {
            s->set_spatialized(false);
            s->play();
        }
    }
    trigger("OnTrip");
    Params alert;
    alert.emplace(param::position, position());
    alert.emplace(param::to, std::string("position"));
    // Forces the aware sound even from a monster already walking to an earlier noise. Monsters
    // that are alerted to the player or chasing ignore this alert.
    alert.emplace(param::snarl, true);
    bus().post(msg::TAV_MESSAGE_AlertAllEnemies, alert);
}

std::string Player::footstep_prefix() const {
    return footsteps_prefix.empty() ? std::string(DEFAULT_FOOTSTEPS_PREFIX) : footsteps_prefix;
}

void Player::play_footstep() {
    if (!bank_) return;
    std::string prefix = footstep_prefix();
    // The name is built as prefix, speed and foot, for example "foot_racetrack_s1_" and then the
    // foot; a floor without such a take falls back to a sound starting with the prefix and "_s".
    SoundPtr s = bank_->any_sound_with_prefix(prefix + "_" + speed + "_" + last_foot);
    if (!s) s = bank_->any_sound_with_prefix(prefix + "_s");
    if (!s) return;
    // A gain listed for this floor's prefix wins over the general footstep_gain.
    auto g = footstep_gains.find(prefix);
    s->set_gain(g != footstep_gains.end() ? g->second : footstep_gain);
    s->set_send_to_reverb(true);
    s->set_wet_gain(FOOTSTEP_WET_GAIN);
    s->play();
}

void Player::shuffle() {
    if (paused || !bank_) return;
    // The level sets the floor's own shuffle sound again at the next move.
    if (shuffle_sound.empty()) shuffle_sound = footstep_prefix() + "_shuffle";
    SoundPtr s = bank_->sound(shuffle_sound);
    if (!s) return;
    s->set_spatialized(false);
    s->set_send_to_reverb(true);
    s->set_wet_gain(SHUFFLE_WET_GAIN);
    s->play();
}

void Player::rotate_player_from_angle(double delta) {
    double a = player_angle + delta;
    // One correction only: a turn of more than a full circle stays outside
    // 0..2 pi, which the vector and the bearing do not mind.
    constexpr double TWO_PI = 2.0 * std::numbers::pi;
    // From 0, a turn of -0.5 gives about 5.78; from 6.2, a turn of 0.2 gives about 0.12.
    if (a < 0.0) {
        a += TWO_PI;
    } else if (a > TWO_PI) {
        a -= TWO_PI;
    }
    set_angle(a);
}

void Player::rotate_to_fixed_rotation(double radians) { set_angle(radians); }

void Player::set_start_angle(double degrees) { rotate_to_fixed_rotation(degrees * std::numbers::pi / 180.0); }

void Player::set_angle(double radians) {
    player_angle = radians;
    Point v{std::cos(radians), std::sin(radians)};
    double len = v.length();
    // Dividing by the length removes the rounding error of sine and cosine, which would otherwise
    // stretch or shorten steps slightly.
    orientation_vector = len > 0.0 ? v * (1.0 / len) : v;
    post_with_state(msg::TAV_MESSAGE_PlayerDidRotateToFixedAngle);
}

double Player::bearing_degrees() const {
    // fmod keeps the sign, so -90 needs the added 360 to become 270. A tiny negative angle can
    // round up to exactly 360 there, which the last line turns into 0.
    double deg = std::fmod(player_angle * 180.0 / std::numbers::pi, 360.0);
    if (deg < 0.0) deg += 360.0;
    return deg >= 360.0 ? 0.0 : deg;
}

void Player::move_player_to_position(double x, double y) {
    set_position({x, y});
    post_with_state(msg::TAV_MESSAGE_PlayerMovedToPosition);
}

SoundPtr Player::play_sound(const std::string& names, std::optional<double> gain, bool loop) {
    if (!bank_ || names.empty()) return nullptr;
    std::vector<std::string> pieces = split_sound_list(names, false);
    if (pieces.empty()) return nullptr;
    const std::string& chosen = pieces[pick_index(*rng_, pieces.size())];
    // "door_a" asks for a random sound whose name begins with "door"; other names must match
    // exactly.
    SoundPtr s = chosen.ends_with("_a") ? bank_->any_sound_with_prefix(chosen.substr(0, chosen.size() - 2))
                                        : bank_->sound(chosen);
    if (!s) return nullptr;
    s->set_spatialized(false);
    // Without a gain in the request, the sound keeps the one it came with.
    if (gain) s->set_gain(*gain);
    s->set_looping(loop);
    s->play();
    if (level_) level_->mix().add_line(s);
    return s;
}

void Player::set_trip_bpm(double value) {
    // Setting the same value again must leave the stamps alone: the level rewrites the limits
    // while a move is announced, and clearing them each time would never let three stamps gather.
    if (value == trip_bpm || bpm_constraint != 0.0) return;
    trip_bpm = value;
    walk_times.clear();
}

// With no constraint in place, 60 makes the player trip at 60 and lowers the running footstep
// threshold from 200 to 140.
void Player::apply_bpm_constraint(double value) {
    set_trip_bpm(value);
    bpm_constraint = value;
}

std::string Player::describe_movement() const {
    std::string out = whole(walk_bpm) + " beats per minute";
    out += ", " + player_state_text(state);
    out += speed == "s3" ? ", running footsteps" : ", walking footsteps";
    // Limits from 9999 up are spoken as no limit, which covers the default of 10000.
    out += trip_bpm >= 9999.0 ? ", this level cannot trip you" : ", you fall above " + whole(trip_bpm);
    out += ", you break into a run above " + whole(run_bpm);
    return out + ".";
}

std::string Player::describe() const {
    // The bearing is below 360 but is rounded for speech, so 359.6 is read out as 360.
    return player_state_text(state) + ", facing " + whole(bearing_degrees()) + " degrees, at " +
           whole(position().x) + ", " + whole(position().y);
}

}  // namespace quorrel
