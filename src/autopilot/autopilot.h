#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "autopilot/driver.h"
#include "autopilot/planner.h"
#include "util/geometry.h"
#include "util/random.h"

namespace quorrel {

class GameAgent;
class Level;
class Surface;

// An automatic player that finishes levels on its own, playing the way a
// listener would from what the level makes audible: it waits while the
// controls are locked, faces and walks to the collectible that is sounding,
// keeps clear of anything that kills on contact, crosses floors that give it
// away where the monsters are farthest, and steps as fast as the floors
// allow without tripping when something is after it.
class Autopilot {
public:
    static constexpr double STEP_GAP = 0.55;
    static constexpr double FAST_MARGIN = 0.85;
    static constexpr double FASTEST_GAP = 0.26;
    static constexpr double FACING_TOLERANCE_DEGREES = 4.0;
    static constexpr double WALK_TOLERANCE_DEGREES = 25.0;
    static constexpr double TURN_RATE_DEGREES = 120.0;  // per second
    static constexpr double TICK = 0.05;
    static constexpr double CELL = RoutePlanner::CELL;
    static constexpr double HAZARD_MARGIN = 14.0;
    static constexpr double HAZARD_LOOKAHEAD = 2.5;
    static constexpr double HAZARD_HURRY = 60.0;
    static constexpr double ALERT_COST = RoutePlanner::ALERT_COST;
    static constexpr double ALERT_NEAR = RoutePlanner::ALERT_NEAR;
    static constexpr double GOAL_REACH = RoutePlanner::GOAL_REACH;
    static constexpr double WALK_START_SPREAD = 1.5;  // seconds of hesitation before the first step
    static constexpr double WAYPOINT_AHEAD = 2.0 * CELL;
    // The most cells one decision takes off the planner's open list: a count,
    // not a time, so that runs stay the same from machine to machine. Every
    // search in a room of the sample game's size ends well within it.
    static constexpr std::size_t PLAN_BUDGET = 8000;
    static constexpr std::array<int, 5> COMING = {2, 3, 4, 5, 12};

    Autopilot(Driver& driver, std::optional<std::string> prefer = std::nullopt, std::uint64_t seed = 1);

    // The collectible to head for (the preferred one when it is sounding),
    // else a sound waiting to be faced, else nothing.
    GameAgent* target() const;
    // A route from the player to the goal around the hazards as they are now;
    // empty when every way is closed.
    std::vector<Point> plan(Point goal);
    // The first point of the route, after its first, at least two cells from
    // the player; its last point when none is that far.
    Point waypoint(const std::vector<Point>& route) const;
    // One decision: turn towards the aim, and step when the time has come.
    void tick();
    // Decides every TICK until the level finishes or `limit` seconds of game
    // time have passed; true for a win.
    bool run(double limit = 900.0);

    // Some active monster is on its way.
    bool hunted() const;
    // The floor under the point (the topmost, the first of the highest z)
    // gives the player away.
    bool on_alert_floor(double x, double y);
    // The player is within a moving hazard's radius plus HAZARD_HURRY of its path.
    bool near_moving_hazard() const;
    // The hurried time between steps: just under the lowest trip tempo.
    double fast_gap() const;
    // Everything that kills on contact, as the planner sees it now.
    std::vector<Hazard> hazards() const;
    // The same into a list the caller keeps (emptied first).
    void hazards(std::vector<Hazard>& out) const;
    // The level finished with another level next, or ended the game.
    bool won() const;

    std::string_view foot() const { return left_foot_next_ ? "L" : "R"; }
    double next_step() const { return next_step_; }
    int steps() const { return steps_; }
    const std::vector<Point>& route() const { return route_; }
    // A search begun at an earlier decision goes on; route() is the last one found.
    bool planning() const { return planner_.searching(); }
    std::optional<double> walk_start() const { return walk_start_; }
    const std::optional<std::string>& prefer() const { return prefer_; }

private:
    const std::vector<const Surface*>& alert_floors();
    // The route followed while a search goes on was planned around the
    // hazards as they were: some point of it up to the waypoint now lies in a
    // hazard's reach, nearer to it than the player is. The step waits then.
    bool stale_way_closed() const;
    // Fills request_ with the level as it is now and the goal.
    void ask(Point goal);

    Driver& driver_;
    Rng rng_;
    std::optional<double> walk_start_;
    std::optional<std::string> prefer_;
    bool left_foot_next_ = true;
    double next_step_ = 0.0;
    int steps_ = 0;
    std::vector<Point> route_;
    // What the last plan was asked, kept so that planning at every step
    // reuses its lists' memory.
    PlanRequest request_;
    RoutePlanner planner_;
    mutable std::vector<Hazard> near_hazards_;
    std::optional<std::vector<const Surface*>> alert_floors_;
};

// The level finished with another level next (a death loads the same one
// again), or ended the game.
bool level_was_won(const Level& level);

}  // namespace quorrel
