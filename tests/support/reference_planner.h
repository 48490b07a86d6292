#pragma once
// The route planner as it was before it was made faster, kept word for word as
// the oracle its successor must agree with route for route, and as the
// benchmark's reference.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

#include "autopilot/planner.h"

namespace quorrel::reference {

namespace detail {

struct Open {
    double f;
    double g;
    int i;
    int j;

    // Smallest (f, g, i, j) first, so equal routes always come out the same.
    bool operator>(const Open& o) const {
        if (f != o.f) return f > o.f;
        if (g != o.g) return g > o.g;
        if (i != o.i) return i > o.i;
        return j > o.j;
    }
};

inline double squared(double v) { return v * v; }

// The side of the grid's cells: the planner's own size, doubled until the
// room fits in the cell budget, so a huge room costs coarser routes rather
// than all the machine's memory. Zero when the room has no usable size.
inline double cell_side(const Rect& area) {
    if (!std::isfinite(area.width) || !std::isfinite(area.height)) return 0.0;
    double cell = RoutePlanner::CELL;
    while ((area.width / cell) * (area.height / cell) > RoutePlanner::MAX_CELLS) cell *= 2.0;
    return cell;
}

// The cell a coordinate lies in, clamped to the grid; a point off any grid
// (not a number, or beyond what an int holds) lands on its nearest edge.
inline int cell_of(double offset, double cell, int count) {
    const double k = std::floor(offset / cell);
    if (!(k > 0.0)) return 0;
    return k >= count - 1 ? count - 1 : static_cast<int>(k);
}

}  // namespace detail

inline std::vector<Point> reference_plan(const PlanRequest& request) {
    using namespace detail;
    const Rect& area = request.area;
    const double side = cell_side(area);
    if (!(side > 0.0) || !(area.width >= side) || !(area.height >= side)) return {};
    // Both counts are at most MAX_CELLS, so they fit an int.
    const int nx = static_cast<int>(std::floor(area.width / side));
    const int ny = static_cast<int>(std::floor(area.height / side));
    // Coarse cells must still be able to reach the goal from their centre.
    const double reach = std::max(RoutePlanner::GOAL_REACH, side);

    auto centre = [&](int i, int j) { return Point{area.x + (i + 0.5) * side, area.y + (j + 0.5) * side}; };
    const Point goal = request.goal;
    auto heuristic = [&](const Point& c) {
        return std::max(0.0, std::sqrt(squared(c.x - goal.x) + squared(c.y - goal.y)) - reach) / side;
    };

    std::vector<double> player_reach;
    player_reach.reserve(request.hazards.size());
    for (const auto& h : request.hazards)
        player_reach.push_back(squared_distance_to_segment(request.start, h.from, h.to));

    // The planner runs at every step of the autopilot, so its per-cell state
    // is kept between calls and marked stale by a generation number instead
    // of being cleared.
    struct CellState {
        double cost;  // of entering; infinite when closed
        double best;  // cheapest known way here
        double h;     // the heuristic, worked out once
        std::int32_t from;
        std::uint32_t seen;  // generation the fields belong to
    };
    static thread_local std::vector<CellState> grid;
    static thread_local std::uint32_t generation = 0;
    static thread_local std::vector<Open> heap;
    const std::size_t cells = static_cast<std::size_t>(nx) * static_cast<std::size_t>(ny);
    if (grid.size() < cells || ++generation == 0) {
        grid.assign(std::max(cells, grid.size()), CellState{0.0, 0.0, 0.0, -1, 0});
        generation = 1;
    }
    const std::uint32_t gen = generation;
    constexpr double CLOSED = std::numeric_limits<double>::infinity();
    auto index = [nx](int i, int j) { return static_cast<std::size_t>(j) * nx + i; };
    auto cell = [&](int i, int j) -> CellState& {
        CellState& c = grid[index(i, j)];
        if (c.seen == gen) return c;
        c.seen = gen;
        c.best = CLOSED;
        c.from = -1;
        const Point p = centre(i, j);
        c.h = heuristic(p);
        c.cost = 1.0;
        for (std::size_t k = 0; k < request.hazards.size(); ++k) {
            const Hazard& h = request.hazards[k];
            const double d2 = squared_distance_to_segment(p, h.from, h.to);
            if (d2 <= squared(h.radius) && d2 < player_reach[k]) {
                c.cost = CLOSED;
                return c;
            }
        }
        const bool alerting = std::any_of(request.alert_floors.begin(), request.alert_floors.end(),
                                          [&](const Rect& r) { return r.contains(p); });
        if (alerting) {
            double nearest2 = squared(RoutePlanner::NO_MONSTER_DISTANCE);
            for (const auto& m : request.monsters)
                nearest2 = std::min(nearest2, squared(p.x - m.x) + squared(p.y - m.y));
            c.cost += RoutePlanner::ALERT_COST + RoutePlanner::ALERT_NEAR / (std::sqrt(nearest2) + 10.0);
        }
        return c;
    };

    const int si = cell_of(request.start.x - area.x, side, nx);
    const int sj = cell_of(request.start.y - area.y, side, ny);

    heap.clear();
    const std::greater<Open> later;
    CellState& start = cell(si, sj);
    start.best = 0.0;
    heap.push_back({start.h, 0.0, si, sj});

    std::int64_t reached = -1;
    while (!heap.empty()) {
        std::pop_heap(heap.begin(), heap.end(), later);
        const Open top = heap.back();
        heap.pop_back();
        const std::size_t here = index(top.i, top.j);
        if (top.g > grid[here].best) continue;
        const Point c = centre(top.i, top.j);
        if (squared(c.x - goal.x) + squared(c.y - goal.y) <= squared(reach)) {
            reached = static_cast<std::int64_t>(here);
            break;
        }
        for (int i = top.i - 1; i <= top.i + 1; ++i) {
            for (int j = top.j - 1; j <= top.j + 1; ++j) {
                if ((i == top.i && j == top.j) || i < 0 || j < 0 || i >= nx || j >= ny) continue;
                CellState& next = cell(i, j);
                if (next.cost == CLOSED) continue;
                const bool diagonal = i != top.i && j != top.j;
                const double g = top.g + (diagonal ? next.cost * RoutePlanner::DIAGONAL : next.cost);
                if (g < next.best) {
                    next.best = g;
                    next.from = static_cast<std::int32_t>(here);
                    heap.push_back({g + next.h, g, i, j});
                    std::push_heap(heap.begin(), heap.end(), later);
                }
            }
        }
    }
    if (reached < 0) return {};

    std::vector<Point> route;
    for (std::int64_t k = reached; k >= 0; k = grid[static_cast<std::size_t>(k)].from) {
        const int i = static_cast<int>(k % nx);
        const int j = static_cast<int>(k / nx);
        route.push_back(centre(i, j));
    }
    std::reverse(route.begin(), route.end());
    route.push_back(goal);
    return route;
}

}  // namespace quorrel::reference
