#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "util/geometry.h"

namespace quorrel {

// Something that kills on contact, as the route planner sees it: the stretch
// it will sweep soon (a point when it stands still) and how close is too close.
struct Hazard {
    Point from;
    Point to;
    double radius = 0.0;

    bool moving() const { return from != to; }
    friend bool operator==(const Hazard&, const Hazard&) = default;
};

// Squared distance from p to the segment a-b (to a when the segment is a point).
double squared_distance_to_segment(const Point& p, const Point& a, const Point& b);

// Everything a route is planned from, as the level is now.
struct PlanRequest {
    Rect area;  // the level's walls
    Point start;
    Point goal;
    std::vector<Hazard> hazards;
    std::vector<Point> monsters;     // monsters awake or on their way
    std::vector<Rect> alert_floors;  // floors that give the player away
};

// A* over a grid of square cells laid on the level's rectangle (of side CELL,
// or larger for a room that would need more than MAX_CELLS of them). Cells that
// would bring the player closer to a hazard's reach are closed; cells on an
// alerting floor cost more, the more the nearer a monster is, so a route
// crosses such a floor where it is farthest from them.
//
// plan searches to the end at once. A planner object can instead spread one
// search over several calls, each taking at most a given number of cells off
// the open list, so that no call takes long however large the room: the
// route it ends with is the one plan gives for the same request, only later.
struct PlannerScratch;

class RoutePlanner {
public:
    static constexpr double CELL = 10.0;
    static constexpr double MAX_CELLS = 1 << 19;
    static constexpr double GOAL_REACH = 14.0;
    static constexpr double ALERT_COST = 6.0;
    static constexpr double ALERT_NEAR = 3000.0;
    static constexpr double DIAGONAL = 1.4142;
    static constexpr double NO_MONSTER_DISTANCE = 1e9;

    // The centres of the cells from the player's cell to a cell within
    // GOAL_REACH (or one cell, when cells are larger) of the goal, then the
    // goal itself; empty when every way is closed right now.
    static std::vector<Point> plan(const PlanRequest& request);
    // The same into a route the caller keeps, so planning at every step
    // allocates nothing once its memory has grown.
    static void plan(const PlanRequest& request, std::vector<Point>& route);

    RoutePlanner();
    ~RoutePlanner();
    RoutePlanner(const RoutePlanner&) = delete;
    RoutePlanner& operator=(const RoutePlanner&) = delete;

    // Begins planning for the request (a copy is kept), dropping any search
    // still under way.
    void start(const PlanRequest& request);
    // Carries the search begun last on, taking at most `budget` cells off the
    // open list. True once it has ended, with its route put into `route`;
    // false while it goes on, with `route` left as it was. With no search
    // under way, true with the last search's route (empty when none ended).
    bool resume(std::size_t budget, std::vector<Point>& route);
    // A search has begun and not yet handed over its route.
    bool searching() const;

private:
    // Lent by the shelf the plans share, for as long as the planner lives.
    std::unique_ptr<PlannerScratch> scratch_;
};

}  // namespace quorrel
