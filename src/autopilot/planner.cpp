#include "autopilot/planner.h"

#include "autopilot/open_list.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <vector>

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

double squared(double v) { return v * v; }

// The side of the grid's cells: the planner's own size, doubled until the
// room fits in the cell budget, so a huge room costs coarser routes rather
// than all the machine's memory. Zero when the room has no usable size.
double cell_side(const Rect& area) {
    if (!std::isfinite(area.width) || !std::isfinite(area.height)) return 0.0;
    double cell = RoutePlanner::CELL;
    while ((area.width / cell) * (area.height / cell) > RoutePlanner::MAX_CELLS) cell *= 2.0;
    return cell;
}

// How many cells of the given side lie along a wall. On the fine grid only
// whole cells count; a coarse grid also takes the strip a whole number of its
// cells leaves at the far wall, so that goals near that wall stay in reach.
int cell_count(double length, double side) {
    if (side == RoutePlanner::CELL) return static_cast<int>(std::floor(length / side));
    return static_cast<int>(std::ceil(length / side - 1e-9));
}

// The cell a coordinate lies in, clamped to the grid; a point off any grid
// (not a number, or beyond what an int holds) lands on its nearest edge.
int cell_of(double offset, double cell, int count) {
    const double k = std::floor(offset / cell);
    if (!(k > 0.0)) return 0;
    return k >= count - 1 ? count - 1 : static_cast<int>(k);
}

bool finite(const Point& p) { return std::isfinite(p.x) && std::isfinite(p.y); }
bool finite(const Rect& r) {
    return std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.width) && std::isfinite(r.height);
}

// Whether every number the search adds up is finite and small enough for
// the open list's buckets; otherwise the open list stays one heap.
bool orderly(const PlanRequest& r, double side) {
    if (!finite(r.area) || !finite(r.start) || !finite(r.goal)) return false;
    for (const auto& h : r.hazards)
        if (!finite(h.from) || !finite(h.to) || !std::isfinite(h.radius)) return false;
    for (const auto& m : r.monsters)
        if (!finite(m)) return false;
    for (const auto& f : r.alert_floors)
        if (!finite(f)) return false;
    // The heuristic at its largest, from the room's far corner.
    const double far =
        std::abs(r.goal.x - r.area.x) + std::abs(r.goal.y - r.area.y) + r.area.width + r.area.height;
    return far / side < 1e15;
}

// What the last search was asked and found. A request exactly like the one
// before has the same route: the autopilot asks again at every decision while
// every way is closed, and nothing but the request decides the route.
struct LastPlan {
    bool valid = false;
    PlanRequest request;
    std::vector<Point> route;
};

struct Reach {
    const Hazard* hazard;
    double player;  // the player's squared distance to its segment
    double x0, y0, x1, y1;
};

// The planner runs at every step of the autopilot, so its per-cell state is
// kept between calls and marked stale by a generation number instead of
// being cleared.
struct CellState {
    double cost;  // of entering; infinite when closed
    double best;  // cheapest known way here
    double h;     // the heuristic, worked out once
    std::int32_t from;
    std::uint32_t seen;  // generation the fields belong to
};

}  // namespace

struct PlannerScratch {
    LastPlan last;
    std::vector<Reach> reaches;
    std::vector<CellState> grid;
    std::uint32_t generation = 0;
    OpenList open;
};

namespace {

// The memory one plan at a time works in, lent out from a shelf and put back
// when the plan is made, so a thread that plans again (the game's, each of
// the simulator's seed threads) finds what it grew last time. It is not kept
// in thread_local objects: MinGW frees a thread's thread_local storage
// before it runs their destructors, so a seed thread's end wrote into freed
// memory and a run with several threads crashed on Windows.
class ScratchShelf {
public:
    std::unique_ptr<PlannerScratch> take() {
        std::lock_guard guard(lock_);
        if (shelf_.empty()) return std::make_unique<PlannerScratch>();
        std::unique_ptr<PlannerScratch> s = std::move(shelf_.back());
        shelf_.pop_back();
        return s;
    }
    void give(std::unique_ptr<PlannerScratch> s) {
        std::lock_guard guard(lock_);
        shelf_.push_back(std::move(s));
    }

private:
    std::mutex lock_;
    std::vector<std::unique_ptr<PlannerScratch>> shelf_;
};

ScratchShelf& shelf() {
    static ScratchShelf s;
    return s;
}

struct Borrowed {
    Borrowed() : scratch(shelf().take()) {}
    ~Borrowed() { shelf().give(std::move(scratch)); }
    Borrowed(const Borrowed&) = delete;
    Borrowed& operator=(const Borrowed&) = delete;
    std::unique_ptr<PlannerScratch> scratch;
};

bool same_request(const PlanRequest& a, const PlanRequest& b) {
    return a.area == b.area && a.start == b.start && a.goal == b.goal && a.hazards == b.hazards &&
           a.monsters == b.monsters && a.alert_floors == b.alert_floors;
}

}  // namespace

std::vector<Point> RoutePlanner::plan(const PlanRequest& request) {
    std::vector<Point> route;
    plan(request, route);
    return route;
}

void RoutePlanner::plan(const PlanRequest& request, std::vector<Point>& route) {
    route.clear();
    const Borrowed borrowed;
    LastPlan& last = borrowed.scratch->last;
    if (last.valid && same_request(request, last.request)) {
        route = last.route;
        return;
    }
    search(request, route, *borrowed.scratch);
    // Copying into the last request's lists reuses their memory.
    last.request = request;
    last.route = route;
    last.valid = true;
}

void RoutePlanner::search(const PlanRequest& request, std::vector<Point>& route, PlannerScratch& scratch) {
    const Rect& area = request.area;
    const double side = cell_side(area);
    if (!(side > 0.0) || !(area.width >= side) || !(area.height >= side)) return;
    // Both counts are at most MAX_CELLS, so they fit an int.
    const int nx = cell_count(area.width, side);
    const int ny = cell_count(area.height, side);
    // Coarse cells must still be able to reach the goal from their centre.
    const double reach = std::max(GOAL_REACH, side);

    // A coarse grid's last cell along a wall may be cut short by it; its
    // centre is then the middle of what is left, inside the room.
    auto centre_along = [side](double from, double length, int k) {
        const double lo = k * side;
        const double hi = std::min(lo + side, length);
        return side == CELL ? from + (k + 0.5) * side : from + (lo + std::max(hi, lo)) / 2.0;
    };
    auto centre = [&](int i, int j) {
        return Point{centre_along(area.x, area.width, i), centre_along(area.y, area.height, j)};
    };
    const Point goal = request.goal;
    auto heuristic = [&](const Point& c) {
        return std::max(0.0, std::sqrt(squared(c.x - goal.x) + squared(c.y - goal.y)) - reach) / side;
    };

    // Each hazard with the player's distance to it now, and a box around its
    // reach a little larger than the reach: a cell outside the box cannot be
    // within the reach, so only cells inside are measured. A hazard the
    // player stands on (distance 0) closes nothing.
    std::vector<Reach>& reaches = scratch.reaches;
    reaches.clear();
    for (const auto& h : request.hazards) {
        const double player = squared_distance_to_segment(request.start, h.from, h.to);
        if (player == 0.0) continue;
        const double r = std::abs(h.radius) * (1.0 + 1e-6) + 1e-6;
        reaches.push_back({&h, player, std::min(h.from.x, h.to.x) - r, std::min(h.from.y, h.to.y) - r,
                           std::max(h.from.x, h.to.x) + r, std::max(h.from.y, h.to.y) + r});
    }

    std::vector<CellState>& grid = scratch.grid;
    std::uint32_t& generation = scratch.generation;
    OpenList& open = scratch.open;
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
        for (const Reach& r : reaches) {
            // Written so that a box of numbers that are not numbers skips nothing.
            if (p.x < r.x0 || p.y < r.y0 || p.x > r.x1 || p.y > r.y1) continue;
            const Hazard& h = *r.hazard;
            const double d2 = squared_distance_to_segment(p, h.from, h.to);
            if (d2 <= squared(h.radius) && d2 < r.player) {
                c.cost = CLOSED;
                return c;
            }
        }
        const bool alerting = std::any_of(request.alert_floors.begin(), request.alert_floors.end(),
                                          [&](const Rect& r) { return r.contains(p); });
        if (alerting) {
            double nearest2 = squared(NO_MONSTER_DISTANCE);
            for (const auto& m : request.monsters)
                nearest2 = std::min(nearest2, squared(p.x - m.x) + squared(p.y - m.y));
            c.cost += ALERT_COST + ALERT_NEAR / (std::sqrt(nearest2) + 10.0);
        }
        return c;
    };

    const int si = cell_of(request.start.x - area.x, side, nx);
    const int sj = cell_of(request.start.y - area.y, side, ny);

    open.clear(orderly(request, side));
    CellState& start = cell(si, sj);
    start.best = 0.0;
    open.push({start.h, 0.0, si, sj});

    std::int64_t reached = -1;
    while (!open.empty()) {
        const OpenEntry top = open.pop();
        const std::size_t here = index(top.i, top.j);
        if (top.g > grid[here].best) continue;
        const Point c = centre(top.i, top.j);
        if (squared(c.x - goal.x) + squared(c.y - goal.y) <= squared(reach)) {
            reached = static_cast<std::int64_t>(here);
            break;
        }
        // The order neighbours are tried in does not matter: each gets one
        // try per visit, and the open list's order alone decides which way
        // to a cell is found first.
        auto relax = [&](int i, int j, bool diagonal) {
            CellState& next = cell(i, j);
            if (next.cost == CLOSED) return;
            const double g = top.g + (diagonal ? next.cost * DIAGONAL : next.cost);
            if (g < next.best) {
                next.best = g;
                next.from = static_cast<std::int32_t>(here);
                open.push({g + next.h, g, i, j});
            }
        };
        if (top.i > 0 && top.j > 0 && top.i + 1 < nx && top.j + 1 < ny) {
            relax(top.i - 1, top.j - 1, true);
            relax(top.i - 1, top.j, false);
            relax(top.i - 1, top.j + 1, true);
            relax(top.i, top.j - 1, false);
            relax(top.i, top.j + 1, false);
            relax(top.i + 1, top.j - 1, true);
            relax(top.i + 1, top.j, false);
            relax(top.i + 1, top.j + 1, true);
            continue;
        }
        for (int i = top.i - 1; i <= top.i + 1; ++i) {
            for (int j = top.j - 1; j <= top.j + 1; ++j) {
                if ((i == top.i && j == top.j) || i < 0 || j < 0 || i >= nx || j >= ny) continue;
                relax(i, j, i != top.i && j != top.j);
            }
        }
    }
    if (reached < 0) return;

    for (std::int64_t k = reached; k >= 0; k = grid[static_cast<std::size_t>(k)].from) {
        const int i = static_cast<int>(k % nx);
        const int j = static_cast<int>(k / nx);
        route.push_back(centre(i, j));
    }
    std::reverse(route.begin(), route.end());
    route.push_back(goal);
}

}  // namespace quorrel
