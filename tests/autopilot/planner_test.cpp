#include "autopilot/planner.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <numbers>
#include <random>

#include "support/reference_planner.h"

namespace quorrel {
namespace {

// The sample game's room: 400 by 600 around the origin.
const Rect ROOM{-200.0, -300.0, 400.0, 600.0};

PlanRequest request(Point start, Point goal) {
    PlanRequest r;
    r.area = ROOM;
    r.start = start;
    r.goal = goal;
    return r;
}

// Every point but the last is a cell centre next to the one before.
void expect_connected(const std::vector<Point>& route) {
    for (std::size_t k = 1; k + 1 < route.size(); ++k) {
        EXPECT_LE(std::abs(route[k].x - route[k - 1].x), 10.0 + 1e-9) << k;
        EXPECT_LE(std::abs(route[k].y - route[k - 1].y), 10.0 + 1e-9) << k;
        EXPECT_FALSE(route[k] == route[k - 1]) << k;
    }
}

TEST(SegmentDistance, MeasuresToTheNearestPointOfTheSegment) {
    struct Case {
        Point p, a, b;
        double d2;
    } cases[] = {
        {{0, 5}, {-10, 0}, {10, 0}, 25.0},   // above the middle
        {{13, 4}, {-10, 0}, {10, 0}, 25.0},  // past the end: to the end point
        {{-13, -4}, {-10, 0}, {10, 0}, 25.0},
        {{3, 4}, {0, 0}, {0, 0}, 25.0},  // a point hazard
    };
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(squared_distance_to_segment(c.p, c.a, c.b), c.d2);
}

TEST(RoutePlanner, OpenRoomRunsFromThePlayersCellToTheGoal) {
    const Point goal{60.0, 240.0};
    auto route = RoutePlanner::plan(request({3.0, -260.0}, goal));
    ASSERT_GE(route.size(), 3u);
    EXPECT_EQ(route.front(), (Point{5.0, -255.0}));
    EXPECT_EQ(route.back(), goal);
    EXPECT_LE(distance(route[route.size() - 2], goal), 14.0);
    expect_connected(route);
    // Straight enough: no more cells than a diagonal-then-straight walk needs.
    EXPECT_LE(route.size(), 55u);
}

TEST(RoutePlanner, GoalBesideThePlayerIsReachedAtOnce) {
    auto route = RoutePlanner::plan(request({0.5, 0.5}, {8.0, 8.0}));
    ASSERT_EQ(route.size(), 2u);
    EXPECT_EQ(route[0], (Point{5.0, 5.0}));
    EXPECT_EQ(route[1], (Point{8.0, 8.0}));
}

TEST(RoutePlanner, PlayerOutsideTheGridStartsFromTheNearestEdgeCell) {
    auto route = RoutePlanner::plan(request({-500.0, 900.0}, {-180.0, 280.0}));
    ASSERT_FALSE(route.empty());
    EXPECT_EQ(route.front(), (Point{-195.0, 295.0}));
}

TEST(RoutePlanner, AreaSmallerThanACellHasNoRoute) {
    PlanRequest r = request({0, 0}, {1, 1});
    r.area = Rect{0.0, 0.0, 9.0, 400.0};
    EXPECT_TRUE(RoutePlanner::plan(r).empty());
}

TEST(RoutePlanner, KeepsOutOfAStandingHazardsReach) {
    PlanRequest r = request({0.0, -200.0}, {0.0, 200.0});
    r.hazards.push_back({{0.0, 0.0}, {0.0, 0.0}, 34.0});
    auto route = RoutePlanner::plan(r);
    ASSERT_FALSE(route.empty());
    expect_connected(route);
    for (const auto& p : route) EXPECT_GT(distance(p, {0.0, 0.0}), 34.0) << p.x << "," << p.y;
}

TEST(RoutePlanner, PlayerInsideAReachMayStillMoveAway) {
    // The player stands 20 from a hazard of radius 34: only cells nearer
    // than 20 are closed, so it can walk out.
    PlanRequest r = request({0.0, -20.0}, {0.0, -200.0});
    r.hazards.push_back({{0.0, 0.0}, {0.0, 0.0}, 34.0});
    auto route = RoutePlanner::plan(r);
    ASSERT_FALSE(route.empty());
    for (std::size_t k = 1; k + 1 < route.size(); ++k) EXPECT_GE(distance(route[k], {0.0, 0.0}), 20.0 - 1e-9);
}

TEST(RoutePlanner, AMovingHazardClosesTheWholeStretchItSweeps) {
    // Coming towards the player at 15 a second: 37.5 units swept.
    PlanRequest r = request({0.0, -100.0}, {0.0, 100.0});
    const Hazard h{{0.0, 20.0}, {0.0, -17.5}, 34.0};
    r.hazards.push_back(h);
    auto route = RoutePlanner::plan(r);
    ASSERT_FALSE(route.empty());
    for (const auto& p : route) EXPECT_GT(squared_distance_to_segment(p, h.from, h.to), 34.0 * 34.0);
    // The swept end lies on the straight way: the route must bend around it.
    bool bent = false;
    for (const auto& p : route) bent = bent || std::abs(p.x) > 30.0;
    EXPECT_TRUE(bent);
}

TEST(RoutePlanner, NoRouteWhileEveryWayIsClosed) {
    // A hazard sweeping from wall to wall across the room.
    PlanRequest r = request({0.0, -200.0}, {0.0, 200.0});
    r.hazards.push_back({{-200.0, 0.0}, {200.0, 0.0}, 34.0});
    EXPECT_TRUE(RoutePlanner::plan(r).empty());
    // Once it stands at one wall, a way opens along the other.
    r.hazards[0] = {{-200.0, 0.0}, {-120.0, 0.0}, 34.0};
    EXPECT_FALSE(RoutePlanner::plan(r).empty());
}

TEST(RoutePlanner, CrossesAnAlertingFloorFarthestFromTheMonster) {
    PlanRequest r = request({0.0, -200.0}, {0.0, 200.0});
    r.alert_floors.push_back({-200.0, -20.0, 400.0, 40.0});
    r.monsters.push_back({-150.0, 60.0});
    auto route = RoutePlanner::plan(r);
    ASSERT_FALSE(route.empty());
    expect_connected(route);
    int on_floor = 0;
    for (const auto& p : route) {
        if (!r.alert_floors[0].contains(p)) continue;
        ++on_floor;
        EXPECT_GT(p.x, 100.0) << "crossed at " << p.x;
    }
    EXPECT_GE(on_floor, 4);  // across, never along it
    EXPECT_LE(on_floor, 6);

    // With no monster to fear it crosses on the straight way.
    r.monsters.clear();
    route = RoutePlanner::plan(r);
    for (const auto& p : route) {
        if (!r.alert_floors[0].contains(p)) continue;
        EXPECT_LT(std::abs(p.x), 30.0);
    }
}

TEST(RoutePlanner, SameRequestSameRoute) {
    PlanRequest r = request({-37.0, -250.0}, {120.0, 230.0});
    r.hazards.push_back({{0.0, 0.0}, {30.0, 30.0}, 40.0});
    r.alert_floors.push_back({-200.0, 100.0, 400.0, 20.0});
    r.monsters.push_back({0.0, 0.0});
    EXPECT_EQ(RoutePlanner::plan(r), RoutePlanner::plan(r));
}

// The planner is the one it replaced made faster: for any request on the fine
// grid it must give the very same route, since the autopilot's wins, steps
// and traces depend on it. Rooms of several sizes, with hazards that close
// cells, floors that cost more near monsters, starts outside the room and
// goals that cannot be reached, in runs of requests like the autopilot's.
TEST(RoutePlanner, GivesTheSameRoutesAsThePlannerItReplaced) {
    std::mt19937_64 rng(11);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    int compared = 0, empty = 0;
    for (double side : {40.0, 400.0, 1000.0, 2000.0}) {
        for (int n = 0; n < 25; ++n) {
            PlanRequest r;
            r.area = {-side / 2.0, -side / 3.0, side, side * (0.5 + unit(rng))};
            auto anywhere = [&](double spill) {
                return Point{r.area.x - spill + unit(rng) * (r.area.width + 2 * spill),
                             r.area.y - spill + unit(rng) * (r.area.height + 2 * spill)};
            };
            r.start = anywhere(20.0);
            r.goal = anywhere(5.0);
            const int hazards = static_cast<int>(unit(rng) * 8.0);
            for (int k = 0; k < hazards; ++k) {
                const Point from = anywhere(0.0);
                const Point to =
                    unit(rng) < 0.5 ? from : from + Point{unit(rng) * 80 - 40, unit(rng) * 80 - 40};
                r.hazards.push_back({from, to, 20.0 + unit(rng) * side / 8.0});
            }
            for (int k = static_cast<int>(unit(rng) * 4.0); k > 0; --k) {
                const Point at = anywhere(0.0);
                r.alert_floors.push_back({at.x, at.y, unit(rng) * side / 2.0, unit(rng) * side / 2.0});
            }
            for (int k = static_cast<int>(unit(rng) * 3.0); k > 0; --k) r.monsters.push_back(anywhere(0.0));
            // The same request, then the next few steps of a walk along it.
            for (int step = 0; step < 4; ++step) {
                const auto want = reference::reference_plan(r);
                ASSERT_EQ(RoutePlanner::plan(r), want)
                    << "room " << side << " request " << n << " step " << step;
                ASSERT_EQ(RoutePlanner::plan(r), want) << "asked again";
                ++compared;
                if (want.size() < 4) {
                    empty += want.empty();
                    break;
                }
                r.start = want[3];
                for (auto& h : r.hazards) h.to = h.to + Point{3.0, -2.0};
            }
        }
    }
    // The table must have reached both ends: routes found and none possible.
    EXPECT_GT(compared, 150);
    EXPECT_GT(empty, 3);
}

// A search spread over calls of a few cells each ends with the very route
// one search gives, and leaves the caller's route alone until then: the
// autopilot follows its last route meanwhile.
TEST(RoutePlanner, ASearchSpreadOverCallsEndsWithTheRouteOfOneSearch) {
    struct Case {
        const char* what;
        PlanRequest request;
        std::size_t budget;
    };
    PlanRequest around = request({0.0, -280.0}, {0.0, 280.0});
    around.hazards.push_back({{-60.0, 0.0}, {60.0, 0.0}, 90.0});
    around.alert_floors.push_back({-200.0, 150.0, 400.0, 40.0});
    around.monsters.push_back({-150.0, 170.0});
    PlanRequest closed = request({0.0, -280.0}, {0.0, 280.0});
    closed.hazards.push_back({{-200.0, 0.0}, {200.0, 0.0}, 34.0});
    PlanRequest huge;
    huge.area = {0.0, 0.0, 1e6, 1e6};
    huge.start = {500.0, 500.0};
    huge.goal = {1e6 - 100.0, 1e6 - 100.0};
    const Case cases[] = {
        {"around a hazard", around, 7},
        {"every way closed", closed, 50},
        {"a coarse grid", huge, 5},
        {"one cell per call", request({-150.0, -150.0}, {150.0, 150.0}), 1},
    };
    for (const auto& c : cases) {
        // Made first, so that it cannot be handed the memory of the search
        // below, which knows this request's route already.
        RoutePlanner planner;
        const auto want = RoutePlanner::plan(c.request);
        if (c.request.area.width < 1e5) {
            EXPECT_EQ(want, reference::reference_plan(c.request)) << c.what;
        }
        const std::vector<Point> before{{1.0, 2.0}, {3.0, 4.0}};
        std::vector<Point> route = before;
        planner.start(c.request);
        int calls = 1;
        while (!planner.resume(c.budget, route)) {
            ASSERT_TRUE(planner.searching()) << c.what;
            ASSERT_EQ(route, before) << c.what << ": changed before the search ended";
            ASSERT_LT(++calls, 1000000) << c.what;
        }
        EXPECT_GT(calls, 3) << c.what;
        EXPECT_FALSE(planner.searching()) << c.what;
        EXPECT_EQ(route, want) << c.what;

        // The same request again is answered at once, without a cell searched.
        planner.start(c.request);
        EXPECT_TRUE(planner.searching());
        route = before;
        EXPECT_TRUE(planner.resume(0, route)) << c.what;
        EXPECT_EQ(route, want) << c.what;
    }
}

// A goal whose every cell is closed cannot be reached from anywhere but its
// own cells: that is known before a cell is searched, with the same (empty)
// route a whole search ends with after visiting every cell it can reach.
TEST(RoutePlanner, AGoalWhoseEveryCellIsClosedIsKnownUnreachableAtOnce) {
    struct Case {
        const char* what;
        Point start;
        Hazard hazard;
        bool at_once;  // ends within one cell
        bool reached;
    };
    const Point goal{5000.0, 4000.0};
    const Hazard on_goal{goal, goal, 40.0};
    const Point beside = goal + Point{30.0, 0.0};
    const Point below = goal + Point{0.0, 30.0};
    const Case cases[] = {
        {"a sleeper on the door", {300.0, 300.0}, on_goal, true, false},
        {"a sleeper beside the door", {300.0, 300.0}, {beside, beside, 30.0}, false, true},
        {"the player on a cell that reaches the door", goal + Point{3.0, 4.0}, on_goal, true, true},
        {"the player nearer the sleeper than some cells",
         goal + Point{0.0, 16.0},
         {below, below, 60.0},
         false,
         true},
    };
    for (const auto& c : cases) {
        PlanRequest r;
        r.area = {0.0, 0.0, 7000.0, 7000.0};
        r.start = c.start;
        r.goal = goal;
        r.hazards.push_back(c.hazard);
        const auto want = reference::reference_plan(r);
        EXPECT_EQ(want.empty(), !c.reached) << c.what;
        RoutePlanner planner;
        std::vector<Point> route{{1.0, 1.0}};
        planner.start(r);
        EXPECT_EQ(planner.resume(1, route), c.at_once) << c.what;
        while (!planner.resume(1000, route)) {
        }
        EXPECT_EQ(route, want) << c.what;
    }
}

// A door walled in by a ring of sleepers: a long search looks round the
// door's side and, finding it small and apart from the player, ends with the
// empty route a whole search ends with after visiting the player's side.
TEST(RoutePlanner, AGoalWalledInIsKnownUnreachableEarly) {
    struct Case {
        const char* what;
        Point start;
        bool ring;
        Hazard wall;  // radius 0: none
        int most_calls;
    };
    const Point goal{5000.0, 4000.0};
    const Case cases[] = {
        {"a ring round the door", {300.0, 300.0}, true, {}, 3},
        {"the player inside the ring", goal + Point{30.0, 20.0}, true, {}, 1},
        // The door's side is half the room: too big to look round, so the
        // player's whole side is searched.
        {"a wall from side to side", {300.0, 300.0}, false, {{0.0, 3500.0}, {7000.0, 3500.0}, 40.0}, 1000},
    };
    for (const auto& c : cases) {
        PlanRequest r;
        r.area = {0.0, 0.0, 7000.0, 7000.0};
        r.start = c.start;
        r.goal = goal;
        for (int k = 0; c.ring && k < 16; ++k) {
            const double a = k * std::numbers::pi / 8.0;
            const Point at = goal + Point{std::cos(a), std::sin(a)} * 100.0;
            r.hazards.push_back({at, at, 40.0});
        }
        if (c.wall.radius > 0.0) r.hazards.push_back(c.wall);
        const auto want = reference::reference_plan(r);
        RoutePlanner planner;
        std::vector<Point> route;
        planner.start(r);
        int calls = 1;
        while (!planner.resume(8000, route)) ++calls;
        EXPECT_LE(calls, c.most_calls) << c.what;
        EXPECT_EQ(route, want) << c.what;
    }
}

TEST(RoutePlanner, ANewRequestDropsTheSearchUnderWay) {
    RoutePlanner planner;
    std::vector<Point> route;
    planner.start(request({0.0, -280.0}, {0.0, 280.0}));
    EXPECT_FALSE(planner.resume(3, route));
    const PlanRequest next = request({100.0, 280.0}, {-150.0, -250.0});
    planner.start(next);
    while (!planner.resume(3, route)) {
    }
    EXPECT_EQ(route, reference::reference_plan(next));
}

TEST(RoutePlanner, ACoarseGridStillReachesAGoalBesideTheFarWall) {
    // A million units a side takes cells of 2560: a whole number of them
    // stops 1600 short of the far walls, where this door is.
    PlanRequest r;
    r.area = {0.0, 0.0, 1e6, 1e6};
    r.start = {500.0, 500.0};
    r.goal = {1e6 - 100.0, 1e6 - 100.0};
    const auto route = RoutePlanner::plan(r);
    ASSERT_FALSE(route.empty());
    EXPECT_EQ(route.back(), r.goal);
    for (const Point& p : route) EXPECT_TRUE(r.area.contains(p)) << p.x << "," << p.y;
    EXPECT_LE(distance(route[route.size() - 2], r.goal), 2560.0);
}

}  // namespace
}  // namespace quorrel
