// How long one route decision of the automatic player takes, in rooms from
// the sample game's size to the largest the readers accept, against the
// planner as it was (the reference, run on the same requests in the same
// process). Each walk plans from a start to a goal, steps a stride along the
// route and plans again, as the autopilot does at every step, past hazards
// that move and floors that give the player away.
//
//   bench_planner [WALKS]
//
// Prints two tables. The first times whole searches: per room, the plans,
// p50/p99/max in ms for the planner and the reference, their ratio,
// processor time beside wall time, and whether every route on a fine grid
// came out the same as the reference's. The second times the planner as the
// autopilot's decisions meet it: each search spread over decisions of at
// most Autopilot::PLAN_BUDGET cells, each decision timed on the wall and in
// processor time, with the most decisions one route took and whether every
// route came out the same as the whole search's.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "autopilot/autopilot.h"
#include "autopilot/planner.h"
#include "support/reference_planner.h"

using namespace quorrel;

namespace {

struct Room {
    std::string name;
    double side;
    int hazards;
    int alert_floors;
    bool door_at_edge;  // the goal 100 units from the far wall
    bool goal_covered;  // a hazard stands on the goal, which is then known unreachable at once
    bool goal_walled;   // a ring of hazards around the goal: every cell outside is searched in vain
};

struct Figures {
    std::vector<double> ms;
    double cpu = 0.0;
};

double cpu_ms() { return 1000.0 * static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

// The requests of one walk, made as the walk goes so that the route decides
// where the next one starts; the same seed gives the same requests.
std::vector<PlanRequest> walk(const Room& room, std::mt19937_64& rng) {
    std::uniform_real_distribution<double> at(0.05 * room.side, 0.95 * room.side);
    PlanRequest r;
    r.area = {0.0, 0.0, room.side, room.side};
    r.start = {at(rng), at(rng)};
    r.goal = room.door_at_edge ? Point{room.side - 100.0, room.side - 100.0} : Point{at(rng), at(rng)};
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    for (int k = 0; k < room.hazards; ++k) {
        Hazard h;
        h.from = {at(rng), at(rng)};
        h.to = h.from + Point{unit(rng), unit(rng)} * 60.0;
        h.radius = 30.0 + 20.0 * (unit(rng) + 1.0);
        r.hazards.push_back(h);
    }
    for (int k = 0; k < room.alert_floors; ++k) {
        const double w = 0.1 * room.side * (1.5 + unit(rng));
        r.alert_floors.push_back({at(rng) - w / 2.0, at(rng) - w / 2.0, w, w});
    }
    r.monsters.push_back({at(rng), at(rng)});
    if (room.goal_covered) r.hazards.push_back({r.goal, r.goal, 40.0});
    for (int k = 0; room.goal_walled && k < 16; ++k) {
        const double a = k * std::numbers::pi / 8.0;
        const Point at_ring = r.goal + Point{std::cos(a), std::sin(a)} * 100.0;
        r.hazards.push_back({at_ring, at_ring, 40.0});
    }

    std::vector<PlanRequest> out;
    const double stride = std::max(35.0, room.side / 60.0);
    for (int step = 0; step < 60; ++step) {
        out.push_back(r);
        const auto route = reference::reference_plan(r);
        if (route.size() < 2) break;
        std::size_t k = 1;
        while (k + 1 < route.size() && distance(route[k], r.start) < stride) ++k;
        if (distance(route[k], r.goal) < 1.0) break;
        r.start = route[k];
        for (auto& h : r.hazards) {
            if (!h.moving()) continue;
            const Point d = h.to - h.from;
            h.from = h.to;
            h.to = h.to + d;
        }
    }
    return out;
}

template <typename Plan>
Figures time_all(const std::vector<PlanRequest>& requests, Plan plan,
                 std::vector<std::vector<Point>>* routes) {
    Figures f;
    const std::clock_t cpu = std::clock();
    for (const auto& r : requests) {
        const auto start = std::chrono::steady_clock::now();
        auto route = plan(r);
        f.ms.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        if (routes) routes->push_back(std::move(route));
    }
    f.cpu = static_cast<double>(std::clock() - cpu) / CLOCKS_PER_SEC;
    return f;
}

// Every search spread over decisions as the autopilot makes them.
struct Decisions {
    std::vector<double> ms, cpu_ms;
    std::size_t most = 0;  // decisions one route took at most
};

Decisions decide_all(const std::vector<PlanRequest>& requests, RoutePlanner& planner,
                     std::vector<std::vector<Point>>* routes) {
    Decisions d;
    std::vector<Point> route;
    for (const auto& r : requests) {
        std::size_t n = 0;
        bool ended = false;
        while (!ended) {
            const double cpu = cpu_ms();
            const auto start = std::chrono::steady_clock::now();
            // The first decision also sets the search up.
            if (n == 0) planner.start(r);
            ended = planner.resume(Autopilot::PLAN_BUDGET, route);
            d.ms.push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
            d.cpu_ms.push_back(cpu_ms() - cpu);
            ++n;
        }
        d.most = std::max(d.most, n);
        if (routes) routes->push_back(route);
    }
    return d;
}

double most(const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); }

}  // namespace

int main(int argc, char** argv) {
    const int walks = argc > 1 ? std::max(1, std::atoi(argv[1])) : 12;
    const Room rooms[] = {
        {"400 (sample)", 400.0, 2, 1, false, false, false},
        {"2000", 2000.0, 6, 3, false, false, false},
        {"4000", 4000.0, 10, 4, false, false, false},
        {"7000 hazards", 7000.0, 14, 6, false, false, false},
        {"7000 door at corner", 7000.0, 0, 0, true, false, false},
        {"7000 door covered", 7000.0, 14, 6, false, true, false},
        {"7000 door walled in", 7000.0, 14, 6, false, false, true},
        {"1000000 door at edge", 1e6, 0, 0, true, false, false},
    };
    struct Row {
        std::string room;
        std::size_t plans;
        Decisions d;
        std::size_t same;
        double cold_max;
        double cold_cpu;
    };
    std::vector<Row> rows;
    RoutePlanner planner;
    std::printf("whole searches\n%-21s %6s %8s %8s %8s %8s %8s %8s %6s %7s %7s %s\n", "room", "plans",
                "p50 ms", "p99 ms", "max ms", "ref p50", "ref p99", "ref max", "p99 x", "cpu s", "ref cpu",
                "routes");
    for (const Room& room : rooms) {
        std::mt19937_64 rng(7);
        std::vector<PlanRequest> requests;
        for (int w = 0; w < walks; ++w) {
            auto one = walk(room, rng);
            requests.insert(requests.end(), one.begin(), one.end());
        }
        std::vector<std::vector<Point>> ours, theirs, decided;
        // The reference first and then the planner, twice, so neither gains
        // from a cache the other warmed.
        time_all(requests, reference::reference_plan, nullptr);
        const Figures ref = time_all(requests, reference::reference_plan, &theirs);
        const auto plan = [](const PlanRequest& r) { return RoutePlanner::plan(r); };
        time_all(requests, plan, nullptr);
        const Figures now = time_all(requests, plan, &ours);
        // The first pass meets the planner's memory as the room before left it.
        const Decisions cold = decide_all(requests, planner, nullptr);
        Row row{room.name, requests.size(), decide_all(requests, planner, &decided),
                0,         most(cold.ms),   most(cold.cpu_ms)};
        std::size_t same = 0, reached = 0;
        for (std::size_t k = 0; k < ours.size(); ++k) {
            if (ours[k] == theirs[k]) ++same;
            if (!ours[k].empty()) ++reached;
            if (decided[k] == ours[k]) ++row.same;
        }
        rows.push_back(row);
        const double p99 = percentile(now.ms, 0.99), ref_p99 = percentile(ref.ms, 0.99);
        std::printf(
            "%-21s %6zu %8.3f %8.3f %8.3f %8.3f %8.3f %8.3f %6.2f %7.3f %7.3f %zu same, %zu reached\n",
            room.name.c_str(), requests.size(), percentile(now.ms, 0.5), p99, most(now.ms),
            percentile(ref.ms, 0.5), ref_p99, most(ref.ms), ref_p99 / std::max(p99, 1e-9), now.cpu, ref.cpu,
            same, reached);
    }
    std::printf(
        "\nautopilot decisions (at most %zu cells each)\n%-21s %9s %8s %8s %8s %8s %8s %8s %8s %5s %s\n",
        Autopilot::PLAN_BUDGET, "room", "decisions", "p50 ms", "p99 ms", "max ms", "cpu p99", "cpu max",
        "cold max", "cold cpu", "most", "routes");
    for (const Row& row : rows)
        std::printf("%-21s %9zu %8.3f %8.3f %8.3f %8.3f %8.3f %8.3f %8.3f %5zu %zu of %zu as one search\n",
                    row.room.c_str(), row.d.ms.size(), percentile(row.d.ms, 0.5), percentile(row.d.ms, 0.99),
                    most(row.d.ms), percentile(row.d.cpu_ms, 0.99), most(row.d.cpu_ms), row.cold_max,
                    row.cold_cpu, row.d.most, row.same, row.plans);
    std::printf(
        "goals: p99 at most 0.5 ms on 2000, no decision over 2 ms; fine-grid routes all the same.\n"
        "cold max, cold cpu: the slowest decision of a first pass, with the memory as the room before left\n"
        "it (a larger grid is new memory, mapped as the search first touches it);\n"
        "most: how many decisions (of %.2f s) the slowest route took to come\n",
        Autopilot::TICK);
    return 0;
}
