/*
 * Plays a level through a Driver, one decision per tick: pick a target, plan a route to it, turn,
 * and post a step when one is due. ask gathers the level's present state into request_, planner_
 * searches it over one or more ticks, and waypoint picks the point of route_ to aim at. Hazards,
 * alerting floors and coming monsters shape the request and also decide whether a step is hurried.
 * tick does not advance the clock; run does so between decisions.
 */
#include "autopilot/autopilot.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <numbers>
#include <string_view>

#include "core/messages.h"
#include "entities/collectible.h"
#include "entities/game_agent.h"
#include "entities/player.h"
#include "input/move_interpreter.h"
#include "world/level.h"
#include "world/surface.h"

namespace quorrel {

namespace {

constexpr double DEGREE = std::numbers::pi / 180.0;
// The most one decision may turn: 120 degrees a second over 0.05 s is 6 degrees, held in radians.
constexpr double MAX_TURN = Autopilot::TURN_RATE_DEGREES * Autopilot::TICK * DEGREE;

// The size test comes first because std::equal reads as many characters from b as a has. The casts
// keep negative chars out of std::tolower, where they are undefined.
bool same_word(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

bool has_trigger(const TriggerHost& host, std::string_view type) {
    const auto& ts = host.triggers();
    return std::any_of(ts.begin(), ts.end(),
                       [&](const Trigger& t) { return same_word(t.trigger_type, type); });
}

bool is_collectible(const GameAgent& a) { return dynamic_cast<const Collectible*>(&a) != nullptr; }

bool coming(const GameAgent& a) {
    return std::find(Autopilot::COMING.begin(), Autopilot::COMING.end(), a.state) != Autopilot::COMING.end();
}

// Touching it ends the level: an OnCollide that shuts the level down.
// Asked of every agent at every plan: the cast comes last, for the few whose
// touch would end the level.
bool deadly(const GameAgent& a) {
    if (!a.active && !a.is_monster()) return false;
    const auto& ts = a.triggers();
    const bool ends_level = std::any_of(ts.begin(), ts.end(), [](const Trigger& t) {
        return same_word(t.trigger_type, "OnCollide") && t.notification_name.ends_with("ShutDownLevel");
    });
    return ends_level && !is_collectible(a);
}

bool alerting(const Surface& floor) {
    const auto& ts = floor.triggers();
    return std::any_of(ts.begin(), ts.end(), [](const Trigger& t) {
        return (same_word(t.trigger_type, "OnStep") || same_word(t.trigger_type, "OnEnter")) &&
               (t.notification_name == msg::TAV_MESSAGE_AlertAllEnemies ||
                t.notification_name == msg::TAV_MESSAGE_AlertEnemyWithName);
    });
}

// Into [-pi, pi).
double wrap_angle(double a) {
    // std::fmod keeps the sign of its first argument, so a negative remainder is lifted by one
    // turn. 3*pi/2 becomes -pi/2: a long left turn turns into a short right one.
    const double turn = 2.0 * std::numbers::pi;
    a = std::fmod(a + std::numbers::pi, turn);
    if (a < 0.0) a += turn;
    return a - std::numbers::pi;
}

}  // namespace

Autopilot::Autopilot(Driver& driver, std::optional<std::string> prefer, std::uint64_t seed)
    : driver_(driver), rng_(seed * 7919), prefer_(std::move(prefer)) {}

// The preferred collectible wins wherever it stands in the list; otherwise the first active,
// uncollected one does. Agents with an OnEnteringShootRange trigger are looked at once no such
// collectible is left.
GameAgent* Autopilot::target() const {
    Level& level = driver_.level();
    GameAgent* first = nullptr;
    for (Collectible* c : level.collectibles()) {
        if (!c->active || c->collected) continue;
        if (prefer_ && c->name() == *prefer_) return c;
        if (!first) first = c;
    }
    if (first) return first;
    for (const auto& a : level.agents())
        if (a->active && has_trigger(*a, "OnEnteringShootRange")) return a.get();
    return nullptr;
}

std::vector<Hazard> Autopilot::hazards() const {
    std::vector<Hazard> out;
    hazards(out);
    return out;
}

void Autopilot::hazards(std::vector<Hazard>& out) const {
    out.clear();
    for (const auto& a : driver_.level().agents()) {
        if (!deadly(*a)) continue;
        Hazard h;
        h.from = a->position();
        h.to = h.from;
        h.radius = a->collide_radius + HAZARD_MARGIN;
        const double length = a->orientation_vector.length();
        // Stretches the hazard from a point to the path ahead. Dividing by the length makes the
        // orientation a unit vector, hence the test for zero: speed 20 along (0, 2) reaches 20 *
        // 2.5 = 50 units along y.
        if (a->active && length > 0.0 && a->speed > 0.0)
            h.to = h.from + a->orientation_vector * (a->speed * HAZARD_LOOKAHEAD / length);
        out.push_back(h);
    }
}

// Searched once and then kept, even when nothing is found. The pointers belong to the level's
// floors, so this object relies on the driver keeping the same level.
const std::vector<const Surface*>& Autopilot::alert_floors() {
    if (!alert_floors_) {
        alert_floors_.emplace();
        for (const auto& f : driver_.level().floors())
            if (alerting(*f)) alert_floors_->push_back(f.get());
    }
    return *alert_floors_;
}

std::vector<Point> Autopilot::plan(Point goal) {
    ask(goal);
    return RoutePlanner::plan(request_);
}

void Autopilot::ask(Point goal) {
    Level& level = driver_.level();
    PlanRequest& r = request_;
    r.area = level.rect;
    r.start = driver_.player().position();
    r.goal = goal;
    hazards(r.hazards);
    r.monsters.clear();
    // A monster whose state is among COMING counts here even while inactive; hunted() asks for
    // both.
    for (const auto& a : level.agents())
        if (a->is_monster() && (a->active || coming(*a))) r.monsters.push_back(a->position());
    r.alert_floors.clear();
    for (const Surface* f : alert_floors()) r.alert_floors.push_back(f->rect);
}

// The route must not be empty, since back() is taken when no point is far enough. Distances are
// from where the player stands now, not from where the route began.
Point Autopilot::waypoint(const std::vector<Point>& route) const {
    const Point at = driver_.player().position();
    for (std::size_t k = 1; k < route.size(); ++k)
        if (distance(route[k], at) >= WAYPOINT_AHEAD) return route[k];
    return route.back();
}

bool Autopilot::hunted() const {
    const auto& agents = driver_.level().agents();
    return std::any_of(agents.begin(), agents.end(),
                       [](const auto& a) { return a->is_monster() && a->active && coming(*a); });
}

bool Autopilot::on_alert_floor(double x, double y) {
    const Surface* top = nullptr;
    for (const auto& f : driver_.level().floors())
        if (f->contains(x, y) && (!top || f->z > top->z)) top = f.get();
    if (!top) return false;
    const auto& alerting_floors = alert_floors();
    return std::find(alerting_floors.begin(), alerting_floors.end(), top) != alerting_floors.end();
}

bool Autopilot::near_moving_hazard() const {
    const Point at = driver_.player().position();
    hazards(near_hazards_);
    for (const Hazard& h : near_hazards_) {
        if (!h.moving()) continue;
        const double reach = h.radius + HAZARD_HURRY;
        if (squared_distance_to_segment(at, h.from, h.to) <= reach * reach) return true;
    }
    return false;
}

bool Autopilot::stale_way_closed() const {
    const Point at = driver_.player().position();
    hazards(near_hazards_);
    for (std::size_t k = 1; k < route_.size(); ++k) {
        for (const Hazard& h : near_hazards_) {
            const double d2 = squared_distance_to_segment(route_[k], h.from, h.to);
            // Comparing with the player's own distance lets a player already within reach walk
            // out: points no nearer to the hazard than the player do not close the way.
            if (d2 <= h.radius * h.radius && d2 < squared_distance_to_segment(at, h.from, h.to)) return true;
        }
        if (distance(route_[k], at) >= WAYPOINT_AHEAD) break;
    }
    return false;
}

double Autopilot::fast_gap() const {
    Level& level = driver_.level();
    double lowest = level.trip_bpm > 0.0 ? level.trip_bpm : 0.0;
    for (const auto& f : level.floors())
        if (f->trip_bpm > 0.0 && (lowest == 0.0 || f->trip_bpm < lowest)) lowest = f->trip_bpm;
    // With no tempo limit anywhere nothing can trip the player: step as fast as
    // ever.
    if (lowest <= 0.0) return FASTEST_GAP;
    // A tempo of 200 gives 60 / 170, about 0.35 s; 300 would give 0.24 and is held at 0.26. The
    // lowest limit of the whole level applies, wherever the player stands.
    return std::max(FASTEST_GAP, 60.0 / (lowest * FAST_MARGIN));
}

void Autopilot::tick() {
    GameAgent* goal = target();
    if (!goal) return;
    const double now = driver_.now();
    MoveInterpretor& interpreter = driver_.interpreter();

    bool walking = interpreter.player_can_walk();
    if (!walking) {
        walk_start_.reset();
    } else if (!walk_start_) {
        // Drawn anew each time walking is unlocked. Until that moment the code below aims at the
        // goal itself, so the player can turn to face it without stepping.
        walk_start_ = now + WALK_START_SPREAD * uniform01(rng_);
    }
    if (walk_start_ && now < *walk_start_) walking = false;

    std::optional<Point> aim;
    if (walking) {
        // A search too long for one decision goes on over the next ones
        // before another begins, and the last route is followed meanwhile.
        if (!planner_.searching() && (now >= next_step_ || route_.empty())) {
            ask(goal->position());
            planner_.start(request_);
        }
        if (planner_.searching()) planner_.resume(PLAN_BUDGET, route_);
        if (!route_.empty()) aim = waypoint(route_);
    } else {
        aim = goal->position();
    }

    if (aim && interpreter.player_can_rotate()) {
        const Player& player = driver_.player();
        const Point d = *aim - player.position();
        const double diff = wrap_angle(std::atan2(d.y, d.x) - player.player_angle);
        if (std::abs(diff) > FACING_TOLERANCE_DEGREES * DEGREE)
            driver_.turn(std::clamp(diff, -MAX_TURN, MAX_TURN));
        const double tolerance = (walking ? WALK_TOLERANCE_DEGREES : FACING_TOLERANCE_DEGREES) * DEGREE;
        // Judged by the angle before this turn. While walking, 40 degrees off turns by 6 and
        // returns, as do 34 and 28; at 22 the player turns and may step as well.
        if (std::abs(diff) > tolerance) return;
    }

    if (walking && aim && now >= next_step_ && !(planner_.searching() && stale_way_closed())) {
        const Point at = driver_.player().position();
        const bool hurry = hunted() || on_alert_floor(at.x, at.y) || near_moving_hazard();
        // The feet swap only when a step was posted; after a refused one the same foot is tried
        // again once the gap has passed.
        if (driver_.foot(foot())) {
            ++steps_;
            left_foot_next_ = !left_foot_next_;
        }
        // The hurried spread only lengthens the gap, so the pace stays within the tempo fast_gap
        // allows. The calm gap runs from about 0.47 to 0.63 s.
        const double gap =
            hurry ? fast_gap() * (1.0 + 0.15 * uniform01(rng_)) : STEP_GAP * (0.85 + 0.3 * uniform01(rng_));
        next_step_ = now + gap;
    }
}

bool Autopilot::won() const { return level_was_won(driver_.level()); }

bool level_was_won(const Level& level) {
    if (!level.finished) return false;
    if (level.game_complete) return true;
    return level.next_level && *level.next_level != level.name();
}

bool Autopilot::run(double limit) {
    const double start = driver_.now();
    // The limit counts from this call and is checked before each decision, so 900 s allows about
    // 18000 of them.
    while (!driver_.level().finished && driver_.now() - start < limit) {
        tick();
        driver_.step(TICK);
    }
    return won();
}

}  // namespace quorrel
