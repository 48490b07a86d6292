#pragma once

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

private:
    static void search(const PlanRequest& request, std::vector<Point>& route, PlannerScratch& scratch);
};

}  // namespace quorrel
