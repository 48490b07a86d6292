// How much faster than real time the automatic player finishes the sample
// game in the headless simulator, on one core: game seconds simulated per
// wall second, per level and over all of them.
//
//   bench_autopilot_speed [DATA_DIR] [SEEDS]
//
// DATA_DIR defaults to the game data the game finds (in a development tree,
// the build folder's gamedata/ that scripts/make_gamedata.sh makes).

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>

#include "assets/hub_list.h"
#include "assets/pack.h"
#include "autopilot/autopilot.h"
#include "sim/play_level.h"
#include "sim/sim.h"
#include "util/paths.h"

using namespace quorrel;

int main(int argc, char** argv) {
    const std::string data = argc > 1 ? argv[1] : mount_game_bundle().string();
    const int seeds = argc > 2 ? std::atoi(argv[2]) : 3;
    const auto levels = load_hub_list(data);
    if (levels.empty()) {
        std::fprintf(stderr, "no levels under %s (run scripts/make_gamedata.sh)\n", data.c_str());
        return 2;
    }
    double game_total = 0.0, wall_total = 0.0;
    // Other work on the machine stretches wall time; processor time is what
    // one core spends on the simulation itself.
    const std::clock_t cpu_start = std::clock();
    int lost = 0;
    std::printf("%-12s %5s %4s %10s %10s %12s\n", "level", "seed", "won", "game s", "wall s", "x real time");
    for (const auto& level : levels) {
        for (int seed = 1; seed <= seeds; ++seed) {
            const auto start = std::chrono::steady_clock::now();
            LevelPlay play = play_level(level.file_name, static_cast<std::uint64_t>(seed), 900.0,
                                        std::nullopt, data, MessageLog::not_kept);
            const double wall =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            const double game = play.sim->now();
            game_total += game;
            wall_total += wall;
            if (!play.won) ++lost;
            std::printf("%-12s %5d %4s %10.2f %10.4f %12.0f\n", level.file_name.c_str(), seed,
                        play.won ? "yes" : "no", game, wall, game / wall);
        }
    }
    std::printf("all levels: %.1f game s in %.3f wall s: %.0f times real time (goal: 5000); %d lost\n",
                game_total, wall_total, game_total / wall_total, lost);
    const double cpu = static_cast<double>(std::clock() - cpu_start) / CLOCKS_PER_SEC;
    std::printf("processor time: %.3f s: %.0f times real time\n", cpu, game_total / cpu);
    return 0;
}
