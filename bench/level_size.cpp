// Cost of a level as it grows: generated levels of 500, 2000 and 8000 agents
// and as many floors. Each is built, run for 10 s of game time (10 ms steps,
// and, as a level's triggers do, messages addressed to agents by name: one
// per hundred agents each step, each also looked up with Level::agent), and
// torn down. Every cost is divided by the number of agents and floors; at
// 8000 it should stay within 1.5 times its value at 500 (printed as a ratio
// measured in this run). Processor time beside wall time; each size is
// measured several times and each figure is the median, since a small
// level's run takes a millisecond or two that any other work on the machine
// can stretch. Each measurement runs in a child process of its own, and the
// sizes take turns: every level starts from a fresh heap, none inherits what
// a larger one left behind, and a machine whose speed changes under other
// work slows every size alike instead of whichever came last.

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "assets/level_map.h"
#include "core/message_bus.h"
#include "core/messages.h"
#include "entities/game_agent.h"
#include "sound/fake_bank.h"
#include "stopwatch.h"
#include "world/level.h"

using namespace quorrel;

namespace {

constexpr int STEPS = 1000;
constexpr int AGENTS_PER_MESSAGE = 100;

nlohmann::json object(const std::string& type, const std::string& name, double x, double y, double w,
                      double h, nlohmann::json props) {
    return {{"type", type}, {"name", name},       {"x", x}, {"y", y}, {"width", w},
            {"height", h},  {"properties", props}};
}

// `count` agents and `count` floors spread over a square room.
std::string level_json(int count) {
    const double side = 100.0 * std::ceil(std::sqrt(static_cast<double>(count)));
    nlohmann::json objects = nlohmann::json::array();
    objects.push_back(object("Room", "room", 0, 0, side, side, {{"footstepsPrefix", "foot"}}));
    for (int i = 0; i < count; ++i) {
        const double x = 100.0 * (i % static_cast<int>(side / 100)),
                     y = 100.0 * (i / static_cast<int>(side / 100));
        objects.push_back(object("Surface", "floor" + std::to_string(i), x, y, 90, 90,
                                 {{"z", "1"}, {"OnEnter", "Nothing:n=1"}}));
        objects.push_back(object("Sound", "agent" + std::to_string(i), x + 50, y + 50, 0, 0,
                                 {{"active", "yes"}, {"OnCollide", "Nothing:n=3"}}));
    }
    objects.push_back(object("Player", "player", side / 2, side / 2, 0, 0, {{"startAngle", "90"}}));
    nlohmann::json doc = {{"layers", {{{"type", "objectgroup"}, {"name", "L"}, {"objects", objects}}}}};
    return doc.dump();
}

struct Costs {
    bench::Lap build, steps, teardown;
};

Costs measure(int count) {
    const std::string json = level_json(count);
    SimClock clock;
    Rng rng(1);
    MessageBus bus;
    FakeBank bank(clock, "", &rng);
    Costs c;

    bench::Stopwatch watch;
    auto level = std::make_unique<Level>(bus, bank, nullptr, &rng);
    level->agent_classes["Sound"] = [](MessageBus& b, const std::string& n, Point p, SoundBank* s, Level* l) {
        return std::make_unique<GameAgent>(b, n, p, s, l);
    };
    level->build(parse_level(json, "bench"));
    bus.update(0.0);
    c.build = watch.lap();

    watch.restart();
    double tick_acc = 0.0;
    long long addressed = 0;  // times 7919 past what an int holds on the larger levels
    for (int i = 0; i < STEPS; ++i) {
        clock.now = std::round((clock.now + 0.01) * 1e6) / 1e6;
        bus.set_now(clock.now);
        level->monitors().advance(0.01);
        tick_acc += 0.01;
        while (tick_acc >= Level::TICK - 1e-9) {
            tick_acc -= Level::TICK;
            level->tick();
        }
        for (int m = 0; m < count / AGENTS_PER_MESSAGE; ++m) {
            const std::string name = "agent" + std::to_string((addressed++ * 7919) % count);
            Params p;
            p.emplace(param::name, name);
            p.emplace(param::soundList, std::string("list"));
            bus.post(msg::TAV_MESSAGE_ChangeSoundListOnAgentWithName, p);
            if (!level->agent(name)) std::abort();
        }
        bus.update(clock.now);
    }
    c.steps = watch.lap();

    watch.restart();
    level->shutdown();
    level.reset();
    c.teardown = watch.lap();
    return c;
}

constexpr int RUNS = 5;

// One measurement of `count`, made in a child process.
Costs measure_apart(int count) {
    int fds[2];
    if (pipe(fds) != 0) std::abort();
    const pid_t pid = fork();
    if (pid < 0) std::abort();
    if (pid == 0) {
        close(fds[0]);
        const Costs c = measure(count);
        const bool sent = write(fds[1], &c, sizeof c) == static_cast<ssize_t>(sizeof c);
        _exit(sent ? 0 : 1);
    }
    close(fds[1]);
    Costs c;
    const bool got = read(fds[0], &c, sizeof c) == static_cast<ssize_t>(sizeof c);
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!got || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "the measurement of %d agents failed\n", count);
        std::exit(1);
    }
    return c;
}

// Each phase's median over the runs, taken phase by phase.
Costs median_of(std::vector<Costs> runs) {
    Costs m;
    for (bench::Lap Costs::*phase : {&Costs::build, &Costs::steps, &Costs::teardown}) {
        std::sort(runs.begin(), runs.end(),
                  [&](const Costs& a, const Costs& b) { return (a.*phase).cpu_ms < (b.*phase).cpu_ms; });
        m.*phase = runs[runs.size() / 2].*phase;
    }
    return m;
}

}  // namespace

int main(int argc, char** argv) {
    // `bench_level_size N` measures one size alone in this process, for a profiler.
    if (argc > 1) {
        const int n = std::atoi(argv[1]);
        if (n <= 0) return 2;
        std::vector<Costs> runs;
        for (int i = 0; i < RUNS; ++i) runs.push_back(measure(n));
        const Costs c = median_of(runs);
        std::printf("%d: build %.3f, run %.3f, teardown %.3f us/object (cpu)\n", n, c.build.cpu_ms * 5e2 / n,
                    c.steps.cpu_ms * 5e2 / n, c.teardown.cpu_ms * 5e2 / n);
        return 0;
    }
    const int sizes[] = {500, 2000, 8000};
    std::vector<Costs> runs[std::size(sizes)];
    for (int i = 0; i < RUNS; ++i)
        for (std::size_t k = 0; k < std::size(sizes); ++k) runs[k].push_back(measure_apart(sizes[k]));
    Costs base;
    std::printf("%6s %8s | %-24s | %-24s | %-24s\n", "agents", "+floors", "build us/object (cpu wall)",
                "10 s run us/object", "teardown us/object");
    for (std::size_t k = 0; k < std::size(sizes); ++k) {
        const int n = sizes[k];
        const Costs c = median_of(runs[k]);
        const double objects = 2.0 * n;
        if (k == 0) base = c;
        auto per = [&](const bench::Lap& lap) { return lap.cpu_ms * 1e3 / objects; };
        auto ratio = [&](const bench::Lap& lap, const bench::Lap& b) {
            return (lap.cpu_ms / objects) / (b.cpu_ms / (2.0 * sizes[0]));
        };
        std::printf("%6d %8d | %8.3f %7.3f x%5.2f | %8.3f %7.3f x%5.2f | %8.3f %7.3f x%5.2f\n", n, n,
                    per(c.build), c.build.wall_ms * 1e3 / objects, ratio(c.build, base.build), per(c.steps),
                    c.steps.wall_ms * 1e3 / objects, ratio(c.steps, base.steps), per(c.teardown),
                    c.teardown.wall_ms * 1e3 / objects, ratio(c.teardown, base.teardown));
    }
    std::printf(
        "medians of %d runs, each in a process of its own, the sizes in turn; xN: cost per object as a ratio "
        "to its value at %d (goal: at most 1.5 at 8000)\n",
        RUNS, sizes[0]);
    return 0;
}
