// Cost of game time in a level-sized world: one 10 ms step (monitors, the
// 0.1 s tick every tenth step, the bus) and one foot step with its floor and
// agent reactions. The headless simulator runs these thousands of times
// faster than real time, so both must stay in the microseconds.

#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "assets/level_map.h"
#include "core/message_bus.h"
#include "core/messages.h"
#include "entities/game_agent.h"
#include "entities/player.h"
#include "sound/fake_bank.h"
#include "world/level.h"

using namespace quorrel;
using Clock = std::chrono::steady_clock;

namespace {

// Builds a synthetic level as JSON, loads it through the ordinary parser and Level::build, and
// drives it with a hand-moved clock. Each step moves the clock, advances the monitors, ticks the
// level when due and lets the bus run. The first loop times bare steps. The second adds a foot
// after every 50 steps, and the cost of a foot is what remains once the bare steps are subtracted.
// Sounds come from a FakeBank, which must know their names and lengths before the level runs.
nlohmann::json object(const std::string& type, const std::string& name, double x, double y, double w,
                      double h, nlohmann::json props) {
    return {{"type", type}, {"name", name},       {"x", x}, {"y", y}, {"width", w},
            {"height", h},  {"properties", props}};
}

// A 2000 x 2000 room, 30 floors, 60 agents (half of them moving along
// paths), and the player in the middle.
std::string level_json() {
    nlohmann::json objects = nlohmann::json::array();
    objects.push_back(
        object("Room", "room", 0, 0, 2000, 2000,
               {{"footstepsPrefix", "foot_room"}, {"inactivityTime", "30"}, {"inactivitySounds", "p"}}));
    // Floors are 80 wide but start 60 apart, so neighbours overlap by 20, and z cycles through 1,
    // 2, 3. The player at x = 1000 falls within floor14 (940 to 1020) and on the left edge of
    // floor15, so feet meet overlapping floors.
    for (int i = 0; i < 30; ++i) {
        objects.push_back(object("Surface", "floor" + std::to_string(i), 100.0 + 60 * i, 900, 80, 400,
                                 {{"z", std::to_string(1 + i % 3)},
                                  {"footstepsPrefix", "foot_f" + std::to_string(i % 4)},
                                  {"OnEnter", "Nothing:n=1"},
                                  {"OnStep", "Nothing:n=2"}}));
    }
    for (int i = 0; i < 30; ++i) {
        nlohmann::json line = {{{"x", 0}, {"y", 0}}, {{"x", 100}, {"y", 0}}, {{"x", 100}, {"y", 100}}};
        auto path =
            object("Path", "path" + std::to_string(i), 100.0 + 60 * i, 300, 0, 0, nlohmann::json::object());
        path["polyline"] = line;
        objects.push_back(path);
    }
    for (int i = 0; i < 60; ++i) {
        nlohmann::json props = {{"active", "yes"}, {"OnCollide", "Nothing:n=3"}};
        // Even agents take one path each: agent0 gets path0 and agent58 gets path29, so the 30
        // paths are used once. The odd agents get no path.
        if (i % 2 == 0) props["OnLoad"] = "FollowPathWithName:name=path" + std::to_string(i / 2);
        objects.push_back(
            object("Sound", "agent" + std::to_string(i), 50.0 + 30 * i, 500 + 20 * (i % 10), 0, 0, props));
    }
    objects.push_back(object("Player", "player", 1000, 1000, 0, 0, {{"startAngle", "90"}}));
    // The extra pair of braces makes "layers" an array holding one layer object; without it the
    // JSON library would build a plain object.
    nlohmann::json doc = {{"layers", {{{"type", "objectgroup"}, {"name", "L"}, {"objects", objects}}}}};
    return doc.dump();
}

}  // namespace

int main() {
    SimClock clock;
    Rng rng(1);
    MessageBus bus;
    FakeBank bank(clock, "", &rng);
    // Declares 5 x 2 x 2 x 3 = 60 takes, such as foot_room_s1_L_a, covering the prefixes that
    // level_json gives the room and the floors.
    for (const char* prefix : {"foot_room", "foot_f0", "foot_f1", "foot_f2", "foot_f3"}) {
        for (const char* tag : {"s1", "s3"}) {
            for (const char* foot : {"L", "R"}) {
                for (const char* take : {"a", "b", "c"}) {
                    SoundSpec spec;
                    spec.name = std::string(prefix) + "_" + tag + "_" + foot + "_" + take;
                    bank.declare(spec, 0.3);
                }
            }
        }
    }
    SoundSpec prompt;
    prompt.name = "p";
    bank.declare(prompt, 2.0);

    Level level(bus, bank, nullptr, &rng);
    // The key has to match the "Sound" type in level_json, and it is registered before build so
    // that the level can create these agents.
    level.agent_classes["Sound"] = [](MessageBus& b, const std::string& n, Point p, SoundBank* s, Level* l) {
        return std::make_unique<GameAgent>(b, n, p, s, l);
    };
    level.build(parse_level(level_json(), "bench"));
    // Runs the bus once at time 0, so start-up messages are not charged to the first timed step.
    bus.update(0.0);

    double tick_acc = 0.0;
    auto step = [&] {
        // Rounding to a millionth of a second stops the error of adding 0.01 from piling up over a
        // million steps.
        clock.now = std::round((clock.now + 0.01) * 1e6) / 1e6;
        bus.set_now(clock.now);
        level.monitors().advance(0.01);
        tick_acc += 0.01;
        // Ten additions of 0.01 give 0.09999999999999999, just short of 0.1. The tolerance lets
        // the tick fall on the tenth step instead of the eleventh, and the subtraction carries the
        // tiny remainder over.
        while (tick_acc >= Level::TICK - 1e-9) {
            tick_acc -= Level::TICK;
            level.tick();
        }
        bus.update(clock.now);
    };

    const int steps = 100000;  // 1000 s of game time
    auto t0 = Clock::now();
    for (int i = 0; i < steps; ++i) step();
    double step_us = std::chrono::duration<double, std::micro>(Clock::now() - t0).count() / steps;

    const int feet = 20000;
    double turn = 0.0;
    t0 = Clock::now();
    for (int i = 0; i < feet; ++i) {
        for (int k = 0; k < 50; ++k) step();  // a foot every half second
        Params p;
        p.emplace(param::lastFoot, std::string(i % 2 ? "R" : "L"));
        p.emplace(param::time, clock.now);
        bus.post(msg::TAV_ACTION_OneStep, p);
        // Updating at the same clock time handles the foot's reactions here, before the next step
        // moves time on.
        bus.update(clock.now);
        if (i % 40 == 0) {
            turn += 0.5;  // wander about the room
            Params r;
            r.emplace(param::angle, turn);
            // Posted after the update above, so it waits for the bus update in the next step. It
            // happens every 40 feet, 500 times in all.
            bus.post(msg::TAV_ACTION_RotatePlayerToFixedAngle, r);
        }
    }
    double walk_us = std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
    // 20,000 feet contain 1,000,000 plain steps. With 2 us a step and 2,100,000 us in total,
    // 100,000 us remain, or 5 us a foot. As a small difference of two large timings it is
    // sensitive to noise.
    double foot_us = (walk_us - feet * 50 * step_us) / feet;

    std::printf("world: %zu agents, %zu floors\n", level.agents().size(), level.floors().size());
    std::printf("one 10 ms step: %.2f us (%.0fx real time)\n", step_us, 10000.0 / step_us);
    std::printf("one foot step with its reactions: %.2f us\n", foot_us);
    level.shutdown();
    return 0;
}
