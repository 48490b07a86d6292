// The play loop in real time on the real audio engine (OpenAL Soft's silent
// output unless ALSOFT_DRIVERS says otherwise), through the game's own
// start-up. Prints, for the sample game's first level:
//   - standing idle for 20 s: CPU time of the whole process (the mixer's
//     thread included) against wall time, as a share of one core (goal at
//     most 5 %); the frame interval's p50 and p99 at 100 frames a second;
//     game time against the wall clock (goal: at most 0.02 s apart);
//   - the level played to its end by the automatic player: the same drift;
//   - with a display (DISPLAY set, e.g. under xvfb-run -a): the time from a
//     foot key's SDL event stamp to the step it makes, whose footstep is
//     played in the same call (goal: within the frame, p99 at most 10 ms).
// Writes the game's files where the game run from this tree would.

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <thread>
#include <vector>

#include "autopilot/autopilot.h"
#include "core/messages.h"
#include "game/game.h"
#include "input/scripted_input.h"
#include "shell/app.h"
#include "shell/frame_clock.h"
#include "shell/game_driver.h"
#include "shell/play.h"
#include "shell/startup.h"
#include "speech/reporter.h"

using namespace quorrel;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char* LEVEL = "quorRel_1";

double cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

double wall_seconds() { return std::chrono::duration<double>(Clock::now().time_since_epoch()).count(); }

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(p * double(v.size())))];
}

std::unique_ptr<InputSource> no_keys(KeyMap&, PadMap&) { return std::make_unique<ScriptedInput>(); }

void idle(Reporter& rep) {
    Startup startup(rep, true, no_keys);
    App& app = startup.app();
    start_level(app, LEVEL);
    Game& game = *app.game;
    std::vector<double> frames;
    const double game0 = game.now(), wall0 = wall_seconds(), cpu0 = cpu_seconds();
    while (wall_seconds() - wall0 < 20.0) frames.push_back(run_idle_frame(app));
    const double wall = wall_seconds() - wall0, cpu = cpu_seconds() - cpu0;
    std::printf("idle in %s for %.1f s: CPU %.2f s = %.1f %% of one core (goal <= 5 %%)\n", LEVEL, wall, cpu,
                100.0 * cpu / wall);
    std::printf("  frame interval: p50 %.2f ms, p99 %.2f ms, max %.2f ms over %zu frames (period 10 ms)\n",
                1000.0 * percentile(frames, 0.5), 1000.0 * percentile(frames, 0.99),
                1000.0 * percentile(frames, 1.0), frames.size());
    std::printf("  game time %.3f s against wall %.3f s: drift %.3f s (goal <= 0.02 s)\n", game.now() - game0,
                wall, game.now() - game0 - wall);
    startup.shut_down();
}

void whole_level(Reporter& rep) {
    Startup startup(rep, true, no_keys);
    App& app = startup.app();
    start_level(app, LEVEL);
    Game& game = *app.game;
    GameDriver driver(app);
    Autopilot pilot(driver);
    const double game0 = game.now(), wall0 = wall_seconds(), cpu0 = cpu_seconds();
    const bool won = pilot.run(600.0);
    const double wall = wall_seconds() - wall0, cpu = cpu_seconds() - cpu0;
    std::printf("%s played to its end (%s, %d steps) in %.1f s: drift %.3f s (goal <= 0.02 s), CPU %.1f %%\n",
                LEVEL, won ? "won" : "not won", pilot.steps(), wall, game.now() - game0 - wall,
                100.0 * cpu / wall);
    startup.shut_down();
}

// Presses the feet by pushing key events into SDL's queue from another
// thread, at moments that fall anywhere within a frame.
void key_latency(Reporter& rep) {
    if (!std::getenv("DISPLAY")) {
        std::printf("foot key to footstep: skipped, no display (run under xvfb-run -a)\n");
        return;
    }
    Startup startup(rep, true);
    App& app = startup.app();
    Game& game = *app.game;
    std::mutex lock;
    std::vector<Uint32> pushed, stepped;
    game.bus().subscribe(msg::TAV_ACTION_OneStep, &pushed, [&] {
        std::lock_guard<std::mutex> hold(lock);
        stepped.push_back(SDL_GetTicks());
    });
    std::atomic<bool> walking{false};
    game.bus().subscribe(msg::TAV_MESSAGE_EnableWalk, &stepped, [&] { walking = true; });
    constexpr int PRESSES = 40;
    std::thread keys([&] {
        while (!walking) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        for (int i = 0; i < PRESSES; ++i) {
            for (Uint32 type : {SDL_KEYDOWN, SDL_KEYUP}) {
                SDL_Event e{};
                e.type = type;
                e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
                e.key.keysym.sym = i % 2 ? SDLK_d : SDLK_a;
                e.key.keysym.scancode = i % 2 ? SDL_SCANCODE_D : SDL_SCANCODE_A;
                {
                    std::lock_guard<std::mutex> hold(lock);
                    if (type == SDL_KEYDOWN) pushed.push_back(SDL_GetTicks());
                    SDL_PushEvent(&e);
                }
            }
            // 0.6 s apart, plus a share of a frame so presses land all over it.
            std::this_thread::sleep_for(std::chrono::microseconds(600000 + (i * 3700) % 10000));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        SDL_Event quit{};
        quit.type = SDL_QUIT;
        SDL_PushEvent(&quit);
    });
    play(app, LEVEL);
    keys.join();
    game.bus().forget(&pushed);
    game.bus().forget(&stepped);
    std::vector<double> ms;
    for (std::size_t i = 0; i < std::min(pushed.size(), stepped.size()); ++i)
        ms.push_back(double(stepped[i] - pushed[i]));
    std::printf(
        "foot key to footstep over %zu of %zu presses: p50 %.0f ms, p99 %.0f ms, max %.0f ms "
        "(SDL's millisecond ticks; goal: p99 <= 10 ms)\n",
        stepped.size(), pushed.size(), percentile(ms, 0.5), percentile(ms, 0.99), percentile(ms, 1.0));
    startup.shut_down();
}

}  // namespace

int main() {
    setenv("ALSOFT_DRIVERS", std::getenv("ALSOFT_DRIVERS") ? std::getenv("ALSOFT_DRIVERS") : "null", 1);
    return run([](Reporter& rep) -> std::optional<int> {
        rep.mute();
        idle(rep);
        whole_level(rep);
        key_latency(rep);
        return 0;
    });
}
