#include "autopilot/planner.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <queue>

namespace quorrel {

double squared_distance_to_segment(const Point& p, const Point& a, const Point& b) {
    const Point ab = b - a;
    const double len2 = ab.x * ab.x + ab.y * ab.y;
    double t = 0.0;
    if (len2 > 0.0) t = std::clamp(((p.x - a.x) * ab.x + (p.y - a.y) * ab.y) / len2, 0.0, 1.0);
    const Point q = a + ab * t;
    const double dx = p.x - q.x;
    const double dy = p.y - q.y;
    return dx * dx + dy * dy;
}

namespace {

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

double squared(double v) { return v * v; }

}  // namespace

std::vector<Point> RoutePlanner::plan(const PlanRequest& request) {
    const Rect& area = request.area;
    const int nx = static_cast<int>(std::floor(area.width / CELL));
    const int ny = static_cast<int>(std::floor(area.height / CELL));
    if (nx <= 0 || ny <= 0) return {};

    auto centre = [&](int i, int j) { return Point{area.x + (i + 0.5) * CELL, area.y + (j + 0.5) * CELL}; };
    const Point goal = request.goal;
    auto heuristic = [&](const Point& c) { return std::max(0.0, distance(c, goal) - GOAL_REACH) / CELL; };

    std::vector<double> player_reach;
    player_reach.reserve(request.hazards.size());
    for (const auto& h : request.hazards)
        player_reach.push_back(squared_distance_to_segment(request.start, h.from, h.to));

    // Entering cost of each cell, worked out when first needed; negative
    // while unknown, infinite when closed.
    constexpr double UNKNOWN = -1.0;
    constexpr double CLOSED = std::numeric_limits<double>::infinity();
    const std::size_t cells = static_cast<std::size_t>(nx) * static_cast<std::size_t>(ny);
    std::vector<double> cost(cells, UNKNOWN);
    auto index = [nx](int i, int j) { return static_cast<std::size_t>(j) * nx + i; };
    auto enter_cost = [&](int i, int j) {
        double& c = cost[index(i, j)];
        if (c != UNKNOWN) return c;
        const Point p = centre(i, j);
        for (std::size_t k = 0; k < request.hazards.size(); ++k) {
            const Hazard& h = request.hazards[k];
            const double d2 = squared_distance_to_segment(p, h.from, h.to);
            if (d2 <= squared(h.radius) && d2 < player_reach[k]) return c = CLOSED;
        }
        c = 1.0;
        const bool alerting = std::any_of(request.alert_floors.begin(), request.alert_floors.end(),
                                          [&](const Rect& r) { return r.contains(p); });
        if (alerting) {
            double nearest = NO_MONSTER_DISTANCE;
            for (const auto& m : request.monsters) nearest = std::min(nearest, distance(p, m));
            c += ALERT_COST + ALERT_NEAR / (nearest + 10.0);
        }
        return c;
    };

    const int si = std::clamp(static_cast<int>(std::floor((request.start.x - area.x) / CELL)), 0, nx - 1);
    const int sj = std::clamp(static_cast<int>(std::floor((request.start.y - area.y) / CELL)), 0, ny - 1);

    std::vector<double> best(cells, std::numeric_limits<double>::infinity());
    std::vector<std::int32_t> came_from(cells, -1);
    std::priority_queue<Open, std::vector<Open>, std::greater<Open>> open;
    best[index(si, sj)] = 0.0;
    open.push({heuristic(centre(si, sj)), 0.0, si, sj});

    std::int64_t reached = -1;
    while (!open.empty()) {
        const Open top = open.top();
        open.pop();
        const std::size_t here = index(top.i, top.j);
        if (top.g > best[here]) continue;
        const Point c = centre(top.i, top.j);
        if (squared(c.x - goal.x) + squared(c.y - goal.y) <= squared(GOAL_REACH)) {
            reached = static_cast<std::int64_t>(here);
            break;
        }
        for (int i = top.i - 1; i <= top.i + 1; ++i) {
            for (int j = top.j - 1; j <= top.j + 1; ++j) {
                if ((i == top.i && j == top.j) || i < 0 || j < 0 || i >= nx || j >= ny) continue;
                const double step = enter_cost(i, j);
                if (step == CLOSED) continue;
                const bool diagonal = i != top.i && j != top.j;
                const double g = top.g + (diagonal ? step * DIAGONAL : step);
                const std::size_t there = index(i, j);
                if (g < best[there]) {
                    best[there] = g;
                    came_from[there] = static_cast<std::int32_t>(here);
                    open.push({g + heuristic(centre(i, j)), g, i, j});
                }
            }
        }
    }
    if (reached < 0) return {};

    std::vector<Point> route;
    for (std::int64_t k = reached; k >= 0; k = came_from[static_cast<std::size_t>(k)]) {
        const int i = static_cast<int>(k % nx);
        const int j = static_cast<int>(k / nx);
        route.push_back(centre(i, j));
    }
    std::reverse(route.begin(), route.end());
    route.push_back(goal);
    return route;
}

}  // namespace quorrel
