#include "entities/monster.h"

#include <limits>
#include <variant>

#include "core/messages.h"
#include "sound/sound_bank.h"
#include "world/level.h"

namespace quorrel {

namespace {

double squared_distance(const Point& a, const Point& b) {
    Point d = a - b;
    return d.x * d.x + d.y * d.y;
}

// A snarl is asked for by any value but false, zero or empty; a text says
// yes whatever it says, since level data writes it as "snarl=...".
bool snarl_set(const Params& p) {
    const Value* v = p.get(param::snarl);
    if (!v) return false;
    if (auto b = std::get_if<bool>(v)) return *b;
    if (auto d = std::get_if<double>(v)) return *d != 0.0;
    if (auto s = std::get_if<std::string>(v)) return !s->empty();
    if (auto m = std::get_if<StringMap>(v)) return !m->empty();
    return true;
}

}  // namespace

Monster::Monster(MessageBus& bus, std::string name, Point position, SoundBank* bank, Level* level)
    : GameAgent(bus, std::move(name), position, bank, level) {
    set_monster_state(State::idle);
    bus.subscribe(msg::TAV_MESSAGE_AlertAllEnemies, this, [this](const Params& p) { on_alert(p); });
    bus.subscribe(Topic::addressed(msg::TAV_MESSAGE_AlertEnemyWithName, param::name, this->name()), this,
                  [this](const Params& p) { on_alert(p); });
    bus.subscribe(msg::TAV_MESSAGE_AlertEnemiesWithinRadius, this,
                  [this](const Params& p) { on_proximity(p); });
}

bool Monster::apply_property(std::string_view key, const std::string& value) {
    if (key == "defaultSound") {
        default_sound = value;
    } else if (key == "awareSound") {
        aware_sound = value;
    } else if (key == "chaseSound") {
        chase_sound = value;
    } else if (key == "notThereSound") {
        not_there_sound = value;
    } else if (key == "attackSound") {
        attack_sound = value;
    } else if (key == "walkingPauseSound") {
        walking_pause_sound = value;
    } else if (key == "walkingSpeed") {
        walking_speed = decimal_or(value, 0.0);
    } else if (key == "chaseSpeed") {
        chase_speed = decimal_or(value, 0.0);
    } else if (key == "distractedTime") {
        distracted_time = decimal_or(value, 0.0);
    } else if (key == "chasingRadius") {
        chasing_radius = decimal_or(value, 0.0);
    } else {
        return GameAgent::apply_property(key, value);
    }
    return true;
}

std::string Monster::state_name() const {
    switch (monster_state()) {
        case State::idle:
            return "idle";
        case State::alert_player:
            return "alerted to player";
        case State::chase_player:
            return "chasing";
        case State::alert_position:
            return "alerted to position";
        case State::go_to_position:
            return "going to position";
        case State::at_position:
            return "searching";
        case State::attack:
            return "attacking";
        case State::alert_agent:
            return "alerted to agent";
        default:
            return std::to_string(state);  // a number level data set
    }
}

double Monster::play_sound(const std::string& name, bool looping) {
    SoundBank* b = bank();
    if (!b || name.empty()) return 0.0;
    if (name == voice_name_) return sound ? sound->duration() : 0.0;
    if (sound) sound->stop();
    // The name is taken even when the bank lacks it: the monster goes silent.
    sound = b->sound(name);
    voice_name_ = name;
    if (!sound) return 0.0;
    update_spatialized_sound();
    sound->set_reverb_mix(ENEMY_REVERB);
    sound->set_send_to_reverb(true);
    sound->set_looping(looping);
    sound->play();
    return sound->duration();
}

std::optional<Monster::Alert> Monster::alert_named(std::string_view to) {
    if (to == "player") return Alert::player;
    if (to == "position") return Alert::position;
    if (to == "agent") return Alert::agent;
    return std::nullopt;
}

void Monster::on_alert(const Params& p) {
    // Any other kind of alert is not for monsters.
    if (auto to = alert_named(p.text(param::to, "player")))
        alert(*to, p.point(param::position), snarl_set(p));
}

void Monster::alert(Alert to, std::optional<Point> position, bool snarl) {
    // No test of `active`: a sleeping monster wakes up already alerted.
    if ((monster_state() == State::go_to_position || monster_state() == State::at_position) &&
        should_attack_on_wanted_position)
        return;
    if (monster_state() == State::alert_player || monster_state() == State::chase_player) return;
    if (to == Alert::player) {
        set_monster_state(State::alert_player);
    } else if (to == Alert::position) {
        if (distracted_timer != -1.0) return;
        if (snarl) forced_snarl = true;
        // The destination is read from the player tick by tick, not from the message.
        set_monster_state(State::alert_position);
    } else if (to == Alert::agent) {
        distracted_timer = 0.0;
        set_monster_state(State::alert_agent);
        if (position) {
            wanted_position = *position;
            find_direction_to(position->x, position->y);
        }
    }
}

void Monster::on_proximity(const Params& p) {
    double radius = p.number(param::radius, 0.0);
    // Measured from where the player stood before the step that sent this.
    bool inside = distance(position(), player_position) < radius;
    bool was_inside = within_radius;
    within_radius = inside;
    if (!inside) return;
    if (!was_inside) play_proximity_scream();
    if (auto to = alert_named(p.text(param::to, "player"))) alert(*to, player_position, false);
}

void Monster::play_proximity_scream() {
    if (!bank()) return;
    // Not the monster's voice: that goes on under the scream.
    SoundPtr s = bank()->sound(GIRL_PROXIMITY_SOUND);
    if (!s) return;
    s->set_spatialized(false);
    s->set_looping(false);
    s->play();
}

void Monster::collides_with_player() {
    if (monster_state() == State::attack) return;
    // Speed 0 also ends the base tick's own collision tests.
    speed = 0.0;
    set_monster_state(State::attack);
    GameAgent::collides_with_player();
}

void Monster::update(double now, double dt) {
    if (!active) return;
    check_collisions_with_player();
    const int s = state;
    work(static_cast<State>(s), s != state_at_previous_frame, now, dt);
    // A change made by the work is entered at the next tick.
    state_at_previous_frame = s;
    GameAgent::update(now, dt);
}

void Monster::schedule_state(State next) {
    Params p;
    p.emplace(param::name, name());
    p.emplace(param::state, static_cast<double>(static_cast<int>(next)));
    bus().post_after(AGENT_ALERT_DELAY, std::string(msg::TAV_INTERNAL_EnemyState), p,
                     Token(this, ALERT_TOKEN));
}

bool Monster::steer_to(Point target) {
    double d2 = squared_distance(position(), target);
    // Arrived once the distance stops shrinking. Standing exactly on the
    // target counts too: aiming from there leaves no direction to follow.
    bool arrived = d2 > squared_distance_from_goal || d2 == 0.0;
    find_direction_to(target.x, target.y);
    if (arrived) squared_distance_from_goal = std::numeric_limits<double>::infinity();
    return arrived;
}

void Monster::snarl_decision(double now) {
    bool forced = forced_snarl;
    forced_snarl = false;
    if (has_wanted_position && !forced && now < snarl_end) return;
    if (has_wanted_position && !forced) {
        // Already heading somewhere: turn at once towards the new noise.
        snarl_end = -1.0;
        find_direction_to_player();
        set_monster_state(State::go_to_position);
        return;
    }
    snarl_end = now + AGENT_ALERT_DELAY;
    play_sound(aware_sound);
    bus().cancel(Token(this, ALERT_TOKEN));
    schedule_state(State::go_to_position);
    find_direction_to_player();
}

void Monster::work(State s, bool entering, double now, double dt) {
    switch (s) {
        case State::idle:
            if (entering) play_sound(default_sound);
            break;
        case State::alert_player:
            // Keeps going along its previous direction while it snarls.
            if (entering) {
                play_sound(aware_sound);
                use_chase_speed();
                schedule_state(State::chase_player);
                should_attack_on_wanted_position = false;
            }
            break;
        case State::chase_player:
            if (entering) {
                use_chase_speed();
                play_sound(chase_sound);
            }
            steer_to(player_position);  // a chase never arrives
            break;
        case State::alert_position:
            snarl_decision(now);
            wanted_position = player_position;
            if (entering) {
                should_attack_on_wanted_position = false;
                has_wanted_position = true;
                speed = chase_speed;
            }
            break;
        case State::go_to_position:
            play_sound(chase_sound);
            use_chase_speed();
            if (steer_to(wanted_position)) set_monster_state(State::at_position);
            break;
        case State::at_position:
            if (entering) {
                distracted_timer = 0.0;
                speed = 0.0;
                if (should_attack_on_wanted_position) {
                    if (attack_sound.empty()) attack_sound = chase_sound;
                    play_sound(attack_sound);
                } else {
                    // The search lasts as long as the not-there sound.
                    distracted_time = play_sound(not_there_sound, false);
                }
            }
            has_wanted_position = false;
            distracted_timer += dt;
            if (distracted_time > 0.0 && distracted_timer > distracted_time) {
                distracted_timer = -1.0;
                set_monster_state(State::idle);
                if (path && !path->empty()) {
                    find_next_patrol_point();
                    speed = walking_speed;
                }
            }
            break;
        case State::attack:
            speed = 0.0;
            // The attack voice, once it is the voice, keeps sounding; any
            // other voice is silenced.
            if (attack_sound.empty() || voice_name_ != attack_sound || !sound) {
                if (sound) sound->stop();
                if (!attack_sound.empty()) play_sound(attack_sound);
            }
            break;
        case State::alert_agent:
            // Moves along the direction the alert aimed it.
            if (entering) {
                play_sound(aware_sound);
                use_chase_speed();
                schedule_state(State::go_to_position);
                should_attack_on_wanted_position = true;
            }
            break;
        default:
            break;
    }
}

}  // namespace quorrel
