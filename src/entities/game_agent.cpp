/*
 * Gives a level agent its movement, sound placement, path walking and reactions to bus messages.
 * Messages about the player refresh a cached position and facing, and collisions and shooting
 * range are worked out from that cache. On each tick update carries the agent along
 * orientation_vector, then patrol_arrival_test decides whether the next path point is due, and
 * find_direction_to sets the new heading. set_active runs the virtual activate and deactivate only
 * when the state changes, so repeated messages have no effect.
 */
#include "entities/game_agent.h"

#include "core/messages.h"
#include "sound/sound_bank.h"
#include "world/level.h"

namespace quorrel {

namespace {

double squared_distance(const Point& a, const Point& b) {
    Point d = a - b;
    return d.x * d.x + d.y * d.y;
}

}  // namespace

GameAgent::GameAgent(MessageBus& bus, std::string name, Point position, SoundBank* bank, Level* level)
    : TriggerHost(bus, std::move(name), position), bank_(bank), level_(level) {
    HandlerBlock handlers(this, 10);  // one for each subscription below
    bus.subscribe(msg::TAV_MESSAGE_PlayerMovedToPosition,
                  handlers.make([this](const Params& p) { on_player_moved(p); }));
    // Name-addressed messages reach this agent alone: the bus finds it by its
    // name (which an agent keeps for life) instead of asking every agent.
    auto to_me = [this](std::string_view message, std::string_view key = param::name) {
        return Topic::addressed(message, key, this->name());
    };
    bus.subscribe(to_me(msg::TAV_MESSAGE_ActivateAgentWithName), handlers.make([this] { set_active(true); }));
    bus.subscribe(to_me(msg::TAV_MESSAGE_DeactivateAgentWithName),
                  handlers.make([this] { set_active(false); }));
    bus.subscribe(to_me(msg::TAV_MESSAGE_ChangeSoundListOnAgentWithName),
                  handlers.make([this](const Params& p) {
                      // A playing sound goes on; the next choice uses the new list.
                      if (p.has(param::soundList)) sound_list = p.text(param::soundList);
                  }));
    bus.subscribe(to_me(msg::TAV_MESSAGE_PlaySpatialSoundOnAgentWithName, param::agentName),
                  handlers.make([this](const Params& p) { play_spatial_sound(p.text(param::soundName)); }));
    bus.subscribe(to_me(msg::TAV_MESSAGE_MoveObjectToPositionWithName),
                  handlers.make([this](const Params& p) {
                      // In a message fired by a trigger, position is the sending host's own point,
                      // so the object moves to where the sender stands. A position that is not a
                      // point is ignored.
                      if (auto to = p.point(param::position)) {
                          set_position(*to);
                          update_spatialized_sound();
                      }
                  }));
    bus.subscribe(msg::TAV_MESSAGE_PlayerDidRotateToFixedAngle,
                  handlers.make([this](const Params& p) { on_player_rotated(p); }));
    bus.subscribe(msg::TAV_MESSAGE_LevelInited, handlers.make([this] { trigger("OnLoad"); }));
    // Paths are addressed by the sender: `name` carries the path's name, so
    // the trigger has to sit on the agent that is to walk.
    bus.subscribe(to_me(msg::TAV_MESSAGE_FollowPathWithName, param::senderName),
                  handlers.make([this](const Params& p) { follow_path(p.text(param::name)); }));
    bus.subscribe(to_me(msg::TAV_MESSAGE_StopFollowingPath, param::senderName),
                  handlers.make([this] { stop_following_path(); }));
}

GameAgent::~GameAgent() = default;

bool GameAgent::apply_property(std::string_view key, const std::string& value) {
    // Keys that begin with "On" are refused before any name is compared; false tells the caller
    // the key was not taken.
    if (key.starts_with("On")) return false;
    if (key == "active") {
        // Written directly rather than through set_active, so reading this property neither runs
        // activate nor fires OnActivate.
        active = parse_flag(value);
    } else if (key == "collideRadius") {
        collide_radius = decimal_or(value, 0.0);
    } else if (key == "speed") {
        speed = decimal_or(value, 0.0);
    } else if (key == "gain") {
        gain = decimal_or(value, 0.0);
    } else if (key == "soundList") {
        sound_list = value;
    } else if (key == "spatialized") {
        spatialized = parse_flag(value);
    } else if (key == "shootRange") {
        shoot_range = decimal_or(value, 0.0);
    } else {
        return false;
    }
    return true;
}

std::vector<std::string> GameAgent::sounds() const {
    if (!sound_list) return {};
    return split_sound_list(*sound_list, true);
}

void GameAgent::set_active(bool on) {
    if (on == active) return;
    // Set before the virtual call because an override may not set it itself; Collectible's
    // activate does not.
    active = on;
    if (on) {
        activate();
    } else {
        deactivate();
    }
}

void GameAgent::activate() {
    active = true;
    trigger("OnActivate");
}

void GameAgent::deactivate() {
    // The sound and flags are cleared first, so the agent is already inactive when OnDeactivate
    // fires.
    deactivate_no_callback();
    trigger("OnDeactivate");
}

void GameAgent::deactivate_no_callback() {
    if (sound) sound->stop();
    sound = nullptr;
    // Forgets an earlier pause, so a later resume cannot act on a sound the agent takes up
    // afterwards.
    sound_was_paused = false;
    active = false;
}

void GameAgent::pause() {
    if (sound && sound->playing()) {
        sound->pause();
        // Marks only a sound that was really playing, so resume leaves one that had already ended
        // alone.
        sound_was_paused = true;
    }
}

void GameAgent::resume() {
    if (sound_was_paused && sound) sound->resume();
    sound_was_paused = false;
}

void GameAgent::update(double /*now*/, double dt) {
    if (!active) return;
    // Moves before anything is measured, so sound, collision and arrival all use the new position.
    // At speed 2 and heading (1, 0), a tick of 0.5 adds 1 to x.
    set_position(position() + orientation_vector * (speed * dt));
    // A still agent leaves collisions to the player's moves.
    if (speed > 0.0) {
        update_spatialized_sound();
        check_collisions_with_player();
    }
    patrol_arrival_test();
}

// Aims the agent at a point and returns distance divided by aim_speed. From (0, 0) to (3, 4) the
// heading becomes (0.6, 0.8) and the squared distance 25; an aim speed of 2 gives 2.5. A speed of
// zero returns 0 instead of dividing.
double GameAgent::find_direction_to(double x, double y) {
    Point to = Point{x, y} - position();
    double d = to.length();
    // Already on the goal there is no direction to normalise, so the heading becomes zero and the
    // agent stands still.
    if (d == 0.0) {
        orientation_vector = {0.0, 0.0};
        squared_distance_from_goal = 0.0;
        return 0.0;
    }
    orientation_vector = to * (1.0 / d);
    squared_distance_from_goal = d * d;
    double s = aim_speed();
    return s == 0.0 ? 0.0 : d / s;
}

bool GameAgent::check_collisions_with_player() {
    if (!active) return false;
    // Comparing squares avoids a root. The test is strict: with radius 2 a player exactly 2 away
    // does not collide, and radius 0 never does.
    if (squared_distance(player_position, position()) < collide_radius * collide_radius) {
        collides_with_player();
        return true;
    }
    return false;
}

void GameAgent::collides_with_player() { trigger("OnCollide"); }

void GameAgent::on_player_moved(const Params& p) {
    // The test uses where the player stood before this move, so a collision
    // registers one move late; (0, 0) is what every agent starts with, not a
    // position anyone reported.
    if (player_position != Point{0.0, 0.0}) check_collisions_with_player();
    // A field missing from the message keeps its last known value.
    if (auto at = p.point(param::position)) player_position = *at;
    if (auto facing = p.point(param::orientationVector)) player_orientation_vector = *facing;
    update_spatialized_sound();
}

// A turn refreshes the cache and the shooting range but tests no collision.
void GameAgent::on_player_rotated(const Params& p) {
    player_orientation = p.number(param::orientation, 0.0);
    if (auto facing = p.point(param::orientationVector)) player_orientation_vector = *facing;
    if (auto at = p.point(param::position)) player_position = *at;
    update_spatialized_sound();
}

void GameAgent::update_spatialized_sound() {
    // Done before the active test, so the sound of an inactive agent is still placed.
    if (sound && sound->spatialized()) sound->set_planar(position().x, position().y, 0.0);
    if (!active) return;
    Point to_agent = position() - player_position;
    double d = to_agent.length();
    // With both at the same spot there is no direction to compare, and the division below would be
    // by zero.
    if (d <= 0.0) {
        set_in_shooting_range(false);
        return;
    }
    // The cosine of the angle between the player's facing and the agent, given a facing of length
    // 1. Facing (1, 0) with the agent at offset (3, 4) gives 3 / 5 = 0.6, and the range must then
    // exceed 5.
    double dot = (player_orientation_vector.x * to_agent.x + player_orientation_vector.y * to_agent.y) / d;
    set_in_shooting_range(dot > FACING_DOT_THRESHOLD && d < shoot_range);
}

void GameAgent::set_in_shooting_range(bool in_range) {
    bool was = is_in_shooting_range;
    is_in_shooting_range = in_range;
    // The hooks run on a change only, not on each update spent in range.
    if (was == in_range || !active) return;
    if (in_range) {
        on_entering_shooting_range();
    } else {
        on_leaving_shooting_range();
    }
}

// The sound is not kept in `sound`, so the agent's later moves, pause and deactivate do not reach
// it through that member.
void GameAgent::play_spatial_sound(const std::string& name) {
    if (!bank_) return;
    SoundPtr s = bank_->sound(name);
    if (!s) return;
    s->set_spatialized(true);
    s->set_planar(position().x, position().y, 0.0);
    s->set_looping(false);
    s->play();
}

void GameAgent::follow_path(const std::string& path_name) {
    path.reset();
    const std::vector<Point>* found = level_ ? level_->path_with_name(path_name) : nullptr;
    if (!found || found->empty()) return;
    // The agent walks its own copy of the points.
    path = *found;
    has_path = true;
    state = 1;
    find_next_patrol_point();
}

void GameAgent::stop_following_path() {
    // has_path stays set, so arrival is still tested, but state 0 makes find_next_patrol_point
    // return without choosing a point. The zero heading is what halts the agent, as its speed is
    // untouched.
    state = 0;
    path.reset();
    orientation_vector = {0.0, 0.0};
}

void GameAgent::find_next_patrol_point() {
    if (state != 1 || !path || path->empty()) return;
    // The index carries over from an earlier path and may be past this one's end.
    if (path_current_point >= path->size()) path_current_point = 0;
    wanted_patrol_point = (*path)[path_current_point];
    find_direction_to(wanted_patrol_point.x, wanted_patrol_point.y);
    ++path_current_point;
    // On a three-point path the index reaches 3 as the agent leaves for point 2; the path end
    // fires and the index wraps to 0.
    if (path_current_point >= path->size()) {
        // Fired as the agent sets off towards the last point; the route then loops.
        trigger_on_path_end();
        path_current_point = 0;
    }
}

void GameAgent::patrol_arrival_test() {
    if (!has_path) return;
    double d2 = squared_distance(position(), wanted_patrol_point);
    // Arrival is the moment the distance stops shrinking: at most one tick's
    // travel past the point.
    if (d2 == 0.0 || d2 > squared_distance_from_next_patrol_point) {
        // The next point is usually farther away than the one just reached. Infinity keeps its
        // first measurement from counting as growth. Squared distances of 4, 1, 0.25, 1 mean
        // arrival on the fourth tick.
        squared_distance_from_next_patrol_point = std::numeric_limits<double>::infinity();
        find_next_patrol_point();
    } else {
        squared_distance_from_next_patrol_point = d2;
    }
}

}  // namespace quorrel
