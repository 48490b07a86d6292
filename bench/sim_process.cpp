// The simulator as its user runs it: `quorrel-sim --all` started cold as a
// child process, its processor time (user + system, from wait4) against the
// game time it simulates, beside two references measured in the same run:
// the same simulation inside this process (what the simulator itself costs)
// and starting /bin/true (what any process costs). `quorrel-sim --help`
// shows what the program pays before it simulates anything at all.
//
//   bench_sim_process [QUORREL_SIM [RUNS [BASELINE_SIM]]]
//
// QUORREL_SIM defaults to the one built beside this benchmark; it reads the
// game data it finds itself (scripts/make_gamedata.sh makes it).
//
// BASELINE_SIM, another build's simulator (an older one, say), is timed in
// the same run against QUORREL_SIM, their runs taking turns so that a change
// in the machine's speed falls on both: --all over the game data folder and
// over its pack, and a level's seeds on every core and on one (--jobs 1),
// all given the data this benchmark finds (--data), each with the ratio of
// the two programs' game seconds per processor second.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "assets/hub_list.h"
#include "assets/pack.h"
#include "sim/play_level.h"
#include "sim/sim.h"
#include "stopwatch.h"
#include "util/paths.h"

using namespace quorrel;
namespace fs = std::filesystem;

namespace {

struct ChildCost {
    double cpu_ms = 0.0;
    double wall_ms = 0.0;
    int status = 0;
};

// Runs the program with its output thrown away; its own processor time.
ChildCost run_child(const std::vector<std::string>& argv) {
    const bench::Stopwatch watch;
    const pid_t pid = fork();
    if (pid < 0) {
        std::perror("fork");
        std::exit(2);
    }
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    auto ms = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3;
    };
    return {ms(usage.ru_utime) + ms(usage.ru_stime), watch.lap().wall_ms, status};
}

ChildCost median(std::vector<ChildCost> all) {
    std::sort(all.begin(), all.end(),
              [](const ChildCost& a, const ChildCost& b) { return a.cpu_ms < b.cpu_ms; });
    return all[all.size() / 2];
}

// The median of several runs, which shrugs off a neighbour's burst.
ChildCost median_of(int runs, const std::vector<std::string>& argv) {
    std::vector<ChildCost> all;
    for (int i = 0; i < runs; ++i) all.push_back(run_child(argv));
    return median(all);
}

// The same arguments to two programs, run in turns (which goes first
// alternating); the median of each.
std::pair<ChildCost, ChildCost> medians_in_turn(int runs, const std::string& a, const std::string& b,
                                                const std::vector<std::string>& args) {
    std::vector<ChildCost> of_a, of_b;
    auto with = [&](const std::string& program) {
        std::vector<std::string> argv{program};
        argv.insert(argv.end(), args.begin(), args.end());
        return argv;
    };
    for (int i = 0; i < runs; ++i) {
        if (i % 2 == 0) {
            of_a.push_back(run_child(with(a)));
            of_b.push_back(run_child(with(b)));
        } else {
            of_b.push_back(run_child(with(b)));
            of_a.push_back(run_child(with(a)));
        }
    }
    return {median(of_a), median(of_b)};
}

void compare_with(const std::string& program, const std::string& baseline, int runs, const std::string& data,
                  const std::string& first_level, double all_game_s) {
    // One level's seeds, as a maker tries a level's odds.
    const std::string seeds = "1-12";
    double seeds_game_s = 0.0;
    for (std::uint64_t seed = 1; seed <= 12; ++seed)
        seeds_game_s +=
            play_level(first_level, seed, 900.0, std::nullopt, data, MessageLog::not_kept).sim->now();

    struct Case {
        std::string what;
        std::vector<std::string> args;
        double game_s;
    };
    std::vector<Case> cases = {{"--all, folder", {"--all", "--data", data}, all_game_s}};
    const fs::path pack = fs::path(data).parent_path() / Pack::FILE_NAME;
    if (fs::is_regular_file(pack))
        cases.push_back({"--all, pack", {"--all", "--data", pack.string()}, all_game_s});
    cases.push_back(
        {first_level + " --seeds " + seeds, {first_level, "--seeds", seeds, "--data", data}, seeds_game_s});
    cases.push_back({first_level + " --seeds " + seeds + " --jobs 1",
                     {first_level, "--seeds", seeds, "--jobs", "1", "--data", data},
                     seeds_game_s});

    std::printf("\nnew: %s\nbaseline: %s\nmedian of %d runs each, in turns\n", program.c_str(),
                baseline.c_str(), runs);
    std::printf("%-36s %9s %9s %9s %9s %10s %10s %6s\n", "", "new cpu", "new wall", "base cpu", "base wall",
                "new x/cpu", "base x/cpu", "ratio");
    for (const Case& c : cases) {
        const auto [now, before] = medians_in_turn(runs, program, baseline, c.args);
        for (const ChildCost* cost : {&now, &before})
            if (!WIFEXITED(cost->status) || WEXITSTATUS(cost->status) != 0)
                std::fprintf(stderr, "warning: %s did not finish cleanly (status %d)\n", c.what.c_str(),
                             cost->status);
        const double rate_now = c.game_s / (now.cpu_ms / 1e3);
        const double rate_before = c.game_s / (before.cpu_ms / 1e3);
        std::printf("%-36s %9.1f %9.1f %9.1f %9.1f %10.0f %10.0f %6.2f\n", c.what.c_str(), now.cpu_ms,
                    now.wall_ms, before.cpu_ms, before.wall_ms, rate_now, rate_before,
                    rate_now / rate_before);
    }
    std::printf("ratio: game seconds per processor second, new / baseline (goal for --all: 1.5)\n");
}

}  // namespace

int main(int argc, char** argv) {
    const std::string program = argc > 1 ? argv[1] : QUORREL_SIM_PROGRAM;
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    const std::optional<std::string> baseline = argc > 3 ? std::optional<std::string>(argv[3]) : std::nullopt;
    const std::string data = mount_game_bundle().string();
    const auto levels = load_hub_list(data);
    if (levels.empty()) {
        std::fprintf(stderr, "no levels under %s (run scripts/make_gamedata.sh)\n", data.c_str());
        return 2;
    }

    // The same game quorrel-sim --all plays (seed 1, its 900 s limit), here
    // twice: the first pass also reads every sound's length, the second
    // finds them remembered and is the simulation alone.
    double game_s = 0.0;
    bench::Lap first, warm;
    for (int pass = 0; pass < 2; ++pass) {
        const bench::Stopwatch watch;
        double total = 0.0;
        for (const auto& level : levels)
            total +=
                play_level(level.file_name, 1, 900.0, std::nullopt, data, MessageLog::not_kept).sim->now();
        (pass == 0 ? first : warm) = watch.lap();
        game_s = total;
    }

    const ChildCost all = median_of(runs, {program, "--all"});
    const ChildCost help = median_of(runs, {program, "--help"});
    const ChildCost bare = median_of(runs, {"/bin/true"});
    if (!WIFEXITED(all.status) || WEXITSTATUS(all.status) != 0)
        std::fprintf(stderr, "warning: %s --all did not finish cleanly (status %d)\n", program.c_str(),
                     all.status);

    std::printf("%s, median of %d runs; %zu levels, %.1f game s\n", program.c_str(), runs, levels.size(),
                game_s);
    std::printf("%-40s %10s %10s %14s\n", "", "cpu ms", "wall ms", "x real time/cpu");
    auto row = [&](const char* what, double cpu, double wall, bool rate) {
        if (rate)
            std::printf("%-40s %10.1f %10.1f %14.0f\n", what, cpu, wall, game_s / (cpu / 1e3));
        else
            std::printf("%-40s %10.1f %10.1f %14s\n", what, cpu, wall, "");
    };
    row("quorrel-sim --all (whole process, cold)", all.cpu_ms, all.wall_ms, true);
    row("in this process, first pass", first.cpu_ms, first.wall_ms, true);
    row("in this process, lengths remembered", warm.cpu_ms, warm.wall_ms, true);
    row("quorrel-sim --help", help.cpu_ms, help.wall_ms, false);
    row("/bin/true", bare.cpu_ms, bare.wall_ms, false);
    std::printf("whole process: %.0f x real time per cpu second (goal 5000, stretch 10000)\n",
                game_s / (all.cpu_ms / 1e3));
    std::printf("whole process / simulation alone: %.2f; --help / /bin/true: %.1f\n",
                warm.cpu_ms / all.cpu_ms, help.cpu_ms / std::max(bare.cpu_ms, 0.001));
    if (baseline) compare_with(program, *baseline, runs, data, levels.front().file_name, game_s);
    return 0;
}
