#include "autopilot/planner.h"

#include "autopilot/open_list.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <type_traits>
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

// A coarse grid's last cell along a wall may be cut short by it; its centre
// is then the middle of what is left, inside the room.
double centre_along(double side, double from, double length, int k) {
    if (side == RoutePlanner::CELL) return from + (k + 0.5) * side;
    const double lo = k * side;
    const double hi = std::min(lo + side, length);
    return from + (lo + std::max(hi, lo)) / 2.0;
}

// For each row of cells, which of a list of things the row's centres can lie
// in, found once a search, so that a cell first reached looks at those only.
struct RowLists {
    std::vector<std::uint32_t> first;  // row j's items are items[first[j]] up to items[first[j + 1]]
    std::vector<std::uint32_t> items;

    template <typename Covers>
    void fill(int rows, std::size_t things, Covers covers) {
        first.clear();
        items.clear();
        for (int j = 0; j < rows; ++j) {
            first.push_back(static_cast<std::uint32_t>(items.size()));
            for (std::size_t k = 0; k < things; ++k)
                if (covers(k, j)) items.push_back(static_cast<std::uint32_t>(k));
        }
        first.push_back(static_cast<std::uint32_t>(items.size()));
    }
};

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

// How long a search goes before it looks whether the goal is walled in, and
// how many cells that look takes at most: a quarter of what the search has
// done by then at the most, and the few of a small room round the goal.
constexpr std::size_t WALLED_LOOK_AFTER = 16000;
constexpr std::size_t WALLED_LOOK = 4000;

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
static_assert(std::is_trivial_v<CellState>, "lives in memory from calloc");

}  // namespace

// One search and what it was asked, kept from call to call: a search may be
// carried on over several calls, and a request exactly like the last one
// has the same route, found at once (the autopilot asks again at every
// decision while every way is closed, and nothing but the request decides
// the route).
struct PlannerScratch {
    PlanRequest request;       // what the search under way, or the last one, was asked
    std::vector<Point> route;  // what it found, once it has ended
    bool ended = false;        // route is the answer to request
    bool pending = false;      // begun and its route not yet handed over

    // The grid of the search under way.
    double side = 0.0;
    int nx = 0;
    int ny = 0;
    double reach = 0.0;
    bool fresh = false;  // the start cell is still to be opened
    std::vector<Reach> reaches;
    RowLists row_reaches;
    RowLists row_floors;
    // Zeroed memory from calloc: a large grid's pages are then mapped only
    // as the search first touches them, spread over its decisions, rather
    // than all written by the decision that grows it.
    std::unique_ptr<CellState[], decltype(&std::free)> grid{nullptr, &std::free};
    std::size_t grid_cells = 0;
    std::uint32_t generation = 0;
    OpenList open;
    int si = 0;  // the start cell
    int sj = 0;
    std::size_t popped = 0;      // entries the search has taken off the open list
    bool looked_walled = false;  // whether the goal's side was looked at
    // Cells the look round the goal's side has reached, by generation, and
    // the cells still to look round; memory only a long search needs.
    std::unique_ptr<std::uint32_t[], decltype(&std::free)> marks{nullptr, &std::free};
    std::size_t mark_cells = 0;
    std::vector<std::uint32_t> to_look;

    void start(const PlanRequest& r);
    void begin();
    bool resume(std::size_t budget, std::vector<Point>& out);
};

namespace {

// The memory one plan at a time works in, lent out from a shelf and put back
// when the plan is made, so a thread that plans again (the game's, each of
// the simulator's seed threads) finds what it grew last time. It is not kept
// in thread_local objects: MinGW frees a thread's thread_local storage
// before it runs their destructors, so a seed thread's end wrote into freed
// memory and a run with several threads crashed on Windows.
//
// A thread is lent back what it gave last when that is still there: memory
// another thread worked in last is cold in this one's cache, and with a seed
// thread on every core the searches paid for it over and over.
class ScratchShelf {
public:
    std::unique_ptr<PlannerScratch> take() {
        const std::thread::id me = std::this_thread::get_id();
        std::lock_guard guard(lock_);
        if (shelf_.empty()) return std::make_unique<PlannerScratch>();
        auto it = std::find_if(shelf_.rbegin(), shelf_.rend(), [&](const Lent& l) { return l.last == me; });
        const auto at = it == shelf_.rend() ? shelf_.end() - 1 : std::prev(it.base());
        std::unique_ptr<PlannerScratch> s = std::move(at->scratch);
        shelf_.erase(at);
        return s;
    }
    void give(std::unique_ptr<PlannerScratch> s) {
        const std::thread::id me = std::this_thread::get_id();
        std::lock_guard guard(lock_);
        shelf_.push_back({me, std::move(s)});
    }

private:
    struct Lent {
        std::thread::id last;  // the thread that gave it back
        std::unique_ptr<PlannerScratch> scratch;
    };
    std::mutex lock_;
    std::vector<Lent> shelf_;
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

// Takes at most `budget` entries off the open list; true once the search has
// ended, with the route found (if any) in its `route`.
bool search(PlannerScratch& s, std::size_t budget) {
    // Everything the loop reads is copied out first, so that writing the
    // grid's numbers cannot be taken to change them.
    const Rect area = s.request.area;
    const double side = s.side;
    const int nx = s.nx;
    const int ny = s.ny;
    const double reach = s.reach;
    const std::uint32_t gen = s.generation;
    const Point goal = s.request.goal;
    const PlanRequest& request = s.request;
    const std::vector<Reach>& reaches = s.reaches;
    CellState* const grid = s.grid.get();
    OpenList& open = s.open;

    auto centre = [&](int i, int j) {
        return Point{centre_along(side, area.x, area.width, i), centre_along(side, area.y, area.height, j)};
    };
    const std::uint32_t* const reach_first = s.row_reaches.first.data();
    const std::uint32_t* const reach_items = s.row_reaches.items.data();
    const std::uint32_t* const floor_first = s.row_floors.first.data();
    const std::uint32_t* const floor_items = s.row_floors.items.data();
    const Rect* const floors = request.alert_floors.data();
    auto heuristic = [&](const Point& c) {
        return std::max(0.0, std::sqrt(squared(c.x - goal.x) + squared(c.y - goal.y)) - reach) / side;
    };

    constexpr double CLOSED = std::numeric_limits<double>::infinity();
    auto index = [nx](int i, int j) { return static_cast<std::size_t>(j) * nx + i; };
    // A cell's fields as a search first reaches it. Kept out of line: most
    // tries meet a cell already reached, and the loop over neighbours stays
    // small enough to be one function.
    auto first_reached = [&](CellState & c, int i, int j) __attribute__((noinline)) {
        c.seen = gen;
        c.best = CLOSED;
        c.from = -1;
        const Point p = centre(i, j);
        c.h = heuristic(p);
        c.cost = 1.0;
        for (std::uint32_t k = reach_first[j]; k < reach_first[j + 1]; ++k) {
            const Reach& r = reaches[reach_items[k]];
            // Written so that a box of numbers that are not numbers skips nothing.
            if (p.x < r.x0 || p.x > r.x1) continue;
            const Hazard& h = *r.hazard;
            const double d2 = squared_distance_to_segment(p, h.from, h.to);
            if (d2 <= squared(h.radius) && d2 < r.player) {
                c.cost = CLOSED;
                return;
            }
        }
        bool alerting = false;
        for (std::uint32_t k = floor_first[j]; k < floor_first[j + 1] && !alerting; ++k)
            alerting = floors[floor_items[k]].contains(p);
        if (alerting) {
            double nearest2 = squared(RoutePlanner::NO_MONSTER_DISTANCE);
            for (const auto& m : request.monsters)
                nearest2 = std::min(nearest2, squared(p.x - m.x) + squared(p.y - m.y));
            c.cost += RoutePlanner::ALERT_COST + RoutePlanner::ALERT_NEAR / (std::sqrt(nearest2) + 10.0);
        }
    };
    auto cell = [&](int i, int j) -> CellState& {
        CellState& c = grid[index(i, j)];
        if (c.seen != gen) first_reached(c, i, j);
        return c;
    };

    auto reaches_goal = [&](int i, int j) {
        const Point c = centre(i, j);
        return squared(c.x - goal.x) + squared(c.y - goal.y) <= squared(reach);
    };
    // Calls visit(i, j) for every cell that reaches the goal; false when the
    // cells near the goal cannot be worked out.
    auto for_goal_cells = [&](auto visit) {
        const double x = goal.x - area.x;
        const double y = goal.y - area.y;
        const double bounds[] = {std::floor((x - reach) / side) - 1.0, std::ceil((x + reach) / side) + 1.0,
                                 std::floor((y - reach) / side) - 1.0, std::ceil((y + reach) / side) + 1.0};
        for (double b : bounds)
            if (!std::isfinite(b)) return false;
        const int i0 = static_cast<int>(std::clamp(bounds[0], 0.0, nx - 1.0));
        const int i1 = static_cast<int>(std::clamp(bounds[1], 0.0, nx - 1.0));
        const int j0 = static_cast<int>(std::clamp(bounds[2], 0.0, ny - 1.0));
        const int j1 = static_cast<int>(std::clamp(bounds[3], 0.0, ny - 1.0));
        for (int j = j0; j <= j1; ++j)
            for (int i = i0; i <= i1; ++i)
                if (reaches_goal(i, j)) visit(i, j);
        return true;
    };
    // Every cell that reaches the goal is closed (or there is none).
    auto goal_closed = [&] {
        bool open_one = false;
        const bool known =
            for_goal_cells([&](int i, int j) { open_one = open_one || cell(i, j).cost != CLOSED; });
        return known && !open_one;
    };
    // Whether the open cells joined to the goal's own (moving as the search
    // does, to any of eight neighbours) are a walled-in few, none of them the
    // start or beside it: then no cell the search can reach reaches the goal,
    // and it could only end empty after visiting them all. Looks at no more
    // than WALLED_LOOK cells, counted into `looked`.
    auto walled_in = [&](std::size_t& looked) {
        const std::size_t cells = static_cast<std::size_t>(nx) * static_cast<std::size_t>(ny);
        if (s.mark_cells < cells) {
            s.marks.reset(static_cast<std::uint32_t*>(std::calloc(s.grid_cells, sizeof(std::uint32_t))));
            if (!s.marks) throw std::bad_alloc();
            s.mark_cells = s.grid_cells;
        }
        std::uint32_t* const marks = s.marks.get();
        std::vector<std::uint32_t>& to_look = s.to_look;
        to_look.clear();
        auto look = [&](int i, int j) {
            const std::size_t k = index(i, j);
            if (marks[k] == gen || cell(i, j).cost == CLOSED) return;
            marks[k] = gen;
            to_look.push_back(static_cast<std::uint32_t>(k));
        };
        looked = 0;
        if (!for_goal_cells(look)) return false;
        for (; looked < to_look.size(); ++looked) {
            if (to_look.size() > WALLED_LOOK) return false;
            const int i = static_cast<int>(to_look[looked] % static_cast<std::uint32_t>(nx));
            const int j = static_cast<int>(to_look[looked] / static_cast<std::uint32_t>(nx));
            for (int ni = std::max(i - 1, 0); ni <= std::min(i + 1, nx - 1); ++ni)
                for (int nj = std::max(j - 1, 0); nj <= std::min(j + 1, ny - 1); ++nj) look(ni, nj);
        }
        for (int ni = std::max(s.si - 1, 0); ni <= std::min(s.si + 1, nx - 1); ++ni)
            for (int nj = std::max(s.sj - 1, 0); nj <= std::min(s.sj + 1, ny - 1); ++nj)
                if (marks[index(ni, nj)] == gen) return false;
        return !reaches_goal(s.si, s.sj);
    };

    if (s.fresh) {
        s.fresh = false;
        const int si = s.si = cell_of(request.start.x - area.x, side, nx);
        const int sj = s.sj = cell_of(request.start.y - area.y, side, ny);
        // The start is the only cell taken off the open list without being
        // open itself. Unless it reaches the goal, a goal whose every cell is
        // closed would be found unreachable only after every cell the player
        // can reach was visited: it is known at once.
        if (!reaches_goal(si, sj) && goal_closed()) {
            s.route.clear();
            return true;
        }
        CellState& start = cell(si, sj);
        start.best = 0.0;
        open.push({start.h, 0.0, si, sj});
    }

    std::int64_t reached = -1;
    while (!open.empty()) {
        if (budget == 0) return false;
        if (!s.looked_walled && s.popped >= WALLED_LOOK_AFTER) {
            // A long search: most are long because the room is large, but
            // some because the goal is walled in and every cell on the
            // player's side is being visited in vain.
            s.looked_walled = true;
            std::size_t looked = 0;
            if (walled_in(looked)) {
                s.route.clear();
                return true;
            }
            budget -= std::min(budget, looked);
            continue;
        }
        --budget;
        ++s.popped;
        const OpenEntry top = open.pop();
        const std::size_t here = index(top.i, top.j);
        if (top.g > grid[here].best) continue;
        if (reaches_goal(top.i, top.j)) {
            reached = static_cast<std::int64_t>(here);
            break;
        }
        // The order neighbours are tried in does not matter: each gets one
        // try per visit, and the open list's order alone decides which way
        // to a cell is found first.
        // A closed cell's infinite cost makes g infinite, never below its best.
        // A straight step's factor of 1 leaves the cost as it is.
        auto relax = [&](CellState & next, int i, int j, double step) __attribute__((always_inline)) {
            if (next.seen != gen) first_reached(next, i, j);
            const double g = top.g + next.cost * step;
            if (g < next.best) {
                next.best = g;
                next.from = static_cast<std::int32_t>(here);
                open.push({g + next.h, g, i, j});
            }
        };
        constexpr double D = RoutePlanner::DIAGONAL;
        if (top.i > 0 && top.j > 0 && top.i + 1 < nx && top.j + 1 < ny) {
            CellState* const at = grid + here;
            relax(at[-nx - 1], top.i - 1, top.j - 1, D);
            relax(at[-1], top.i - 1, top.j, 1.0);
            relax(at[nx - 1], top.i - 1, top.j + 1, D);
            relax(at[-nx], top.i, top.j - 1, 1.0);
            relax(at[nx], top.i, top.j + 1, 1.0);
            relax(at[-nx + 1], top.i + 1, top.j - 1, D);
            relax(at[1], top.i + 1, top.j, 1.0);
            relax(at[nx + 1], top.i + 1, top.j + 1, D);
            continue;
        }
        for (int i = top.i - 1; i <= top.i + 1; ++i) {
            for (int j = top.j - 1; j <= top.j + 1; ++j) {
                if ((i == top.i && j == top.j) || i < 0 || j < 0 || i >= nx || j >= ny) continue;
                relax(grid[index(i, j)], i, j, i != top.i && j != top.j ? D : 1.0);
            }
        }
    }
    std::vector<Point>& route = s.route;
    route.clear();
    if (reached < 0) return true;

    for (std::int64_t k = reached; k >= 0; k = grid[static_cast<std::size_t>(k)].from) {
        const int i = static_cast<int>(k % nx);
        const int j = static_cast<int>(k / nx);
        route.push_back(centre(i, j));
    }
    std::reverse(route.begin(), route.end());
    route.push_back(goal);
    return true;
}

}  // namespace

std::vector<Point> RoutePlanner::plan(const PlanRequest& request) {
    std::vector<Point> route;
    plan(request, route);
    return route;
}

void RoutePlanner::plan(const PlanRequest& request, std::vector<Point>& route) {
    const Borrowed borrowed;
    borrowed.scratch->start(request);
    borrowed.scratch->resume(std::numeric_limits<std::size_t>::max(), route);
}

RoutePlanner::RoutePlanner() : scratch_(shelf().take()) { scratch_->pending = false; }

RoutePlanner::~RoutePlanner() { shelf().give(std::move(scratch_)); }

void RoutePlanner::start(const PlanRequest& request) { scratch_->start(request); }

bool RoutePlanner::resume(std::size_t budget, std::vector<Point>& route) {
    return scratch_->resume(budget, route);
}

bool RoutePlanner::searching() const { return scratch_->pending; }

void PlannerScratch::start(const PlanRequest& r) {
    if (ended && same_request(r, request)) {
        pending = true;
        return;
    }
    // Marked begun only once the grid is ready, should growing it fail.
    pending = false;
    ended = false;
    // Copying into the last request's lists reuses their memory.
    request = r;
    route.clear();
    begin();
    pending = true;
}

bool PlannerScratch::resume(std::size_t budget, std::vector<Point>& out) {
    if (pending && !ended) {
        if (!search(*this, budget)) return false;
        ended = true;
    }
    pending = false;
    if (ended) {
        out = route;
    } else {
        out.clear();
    }
    return true;
}

void PlannerScratch::begin() {
    const Rect& area = request.area;
    side = cell_side(area);
    if (!(side > 0.0) || !(area.width >= side) || !(area.height >= side)) {
        ended = true;
        return;
    }
    // Both counts are at most MAX_CELLS, so they fit an int.
    nx = cell_count(area.width, side);
    ny = cell_count(area.height, side);
    // Coarse cells must still be able to reach the goal from their centre.
    reach = std::max(RoutePlanner::GOAL_REACH, side);

    // Each hazard with the player's distance to it now, and a box around its
    // reach a little larger than the reach: a cell outside the box cannot be
    // within the reach, so only cells inside are measured. A hazard the
    // player stands on (distance 0) closes nothing.
    reaches.clear();
    for (const auto& h : request.hazards) {
        const double player = squared_distance_to_segment(request.start, h.from, h.to);
        if (player == 0.0) continue;
        const double r = std::abs(h.radius) * (1.0 + 1e-6) + 1e-6;
        reaches.push_back({&h, player, std::min(h.from.x, h.to.x) - r, std::min(h.from.y, h.to.y) - r,
                           std::max(h.from.x, h.to.x) + r, std::max(h.from.y, h.to.y) + r});
    }

    // A reach's box and a floor, row by row, as the cells measure them.
    auto row_y = [this](int j) { return centre_along(side, request.area.y, request.area.height, j); };
    row_reaches.fill(ny, reaches.size(), [&](std::size_t k, int j) {
        const double y = row_y(j);
        return !(y < reaches[k].y0 || y > reaches[k].y1);
    });
    row_floors.fill(ny, request.alert_floors.size(), [&](std::size_t k, int j) {
        const Rect& f = request.alert_floors[k];
        const double y = row_y(j);
        return f.y <= y && y < f.y + f.height;
    });

    const std::size_t cells = static_cast<std::size_t>(nx) * static_cast<std::size_t>(ny);
    // A cell's fields are made anew when it is first reached in a search, so
    // zeroed memory (generation 0) is a grid no search has reached.
    if (grid_cells < cells || ++generation == 0) {
        const std::size_t n = std::max(cells, grid_cells);
        grid.reset();
        grid.reset(static_cast<CellState*>(std::calloc(n, sizeof(CellState))));
        if (!grid) {
            grid_cells = 0;
            throw std::bad_alloc();
        }
        grid_cells = n;
        generation = 1;
        // Marks of generations gone would read as this one's.
        marks.reset();
        mark_cells = 0;
    }
    open.clear(orderly(request, side));
    fresh = true;
    popped = 0;
    looked_walled = false;
}

}  // namespace quorrel
