#pragma once

// A small world for tests: a real bus, level, player and agents built from a
// real Tiled map, with fake sounds that play against a test clock. Time moves
// in the game's own order: monitors, at most one 0.1 s tick, then the bus.

#include <cmath>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "assets/level_map.h"
#include "core/message_bus.h"
#include "core/messages.h"
#include "entities/game_agent.h"
#include "entities/player.h"
#include "sound/fake_bank.h"
#include "support/tiled_map.h"
#include "world/level.h"

namespace quorrel::testing {

using TiledMap = testing_support::TiledMap;

// An agent that answers the level's enemy-state message, standing in for a
// monster.
struct StateAgent : GameAgent {
    using GameAgent::GameAgent;
    bool is_monster() const override { return true; }
};

struct Delivery {
    double time;
    std::string name;
    Params params;
};

class World {
public:
    SimClock clock;
    Rng rng{1};
    MessageBus bus;
    FakeBank bank{clock, "", &rng};
    std::vector<Delivery> log;
    std::unique_ptr<Level> level;
    std::vector<std::string> lines_ended;
    // Off: the game's own agent classes are built.
    bool plain_agents = true;

    World() {
        bus.subscribe(std::nullopt, this, [this](std::string_view name, const Params& p) {
            log.push_back({clock.now, std::string(name), p});
        });
    }
    ~World() {
        if (level) level->shutdown();
        level.reset();
    }

    void sound(const std::string& name, double duration = 1.0, bool spatialized = false) {
        SoundSpec spec;
        spec.name = name;
        spec.spatialized = spatialized;
        bank.declare(spec, duration);
    }
    std::shared_ptr<FakeSound> fake(const std::string& name) {
        return std::dynamic_pointer_cast<FakeSound>(bank.sound(name));
    }

    // Builds the level the way the game does and delivers what the build queued.
    Level& load(const TiledMap& map, const std::string& name = "test_level") {
        return load_data(parse_level(map.json(), name));
    }
    Level& load_data(LevelData data) {
        level = std::make_unique<Level>(bus, bank, nullptr, &rng);
        if (plain_agents) use_plain_agents();
        level->on_line_ended = [this](const std::string& n) { lines_ended.push_back(n); };
        level->build(std::move(data));
        bus.update(clock.now);
        return *level;
    }
    // Sound objects become plain agents and monsters plain agents that take
    // the enemy state, so a test sees the base behaviour alone.
    void use_plain_agents() {
        level->agent_classes["Sound"] = [](MessageBus& b, const std::string& n, Point p, SoundBank* s,
                                           Level* l) { return std::make_unique<GameAgent>(b, n, p, s, l); };
        level->agent_classes["Monster"] = [](MessageBus& b, const std::string& n, Point p, SoundBank* s,
                                             Level* l) {
            return std::make_unique<StateAgent>(b, n, p, s, l);
        };
    }

    void step(int n = 1) {
        for (int i = 0; i < n; ++i) {
            clock.now = std::round((clock.now + 0.01) * 1e6) / 1e6;
            bus.set_now(clock.now);
            if (!level->paused) {
                level->monitors().advance(0.01);
                tick_acc_ += 0.01;
                while (tick_acc_ >= Level::TICK - 1e-9) {
                    tick_acc_ -= Level::TICK;
                    level->tick();
                }
            }
            bus.update(clock.now);
        }
    }
    void run_to(double t) {
        while (clock.now < t - 1e-9) step();
    }

    // A foot going down now, as the move interpreter reports it.
    void foot(const std::string& which) {
        bus.set_now(clock.now);
        Params p;
        p.emplace(param::lastFoot, which);
        p.emplace(param::time, clock.now);
        bus.post(msg::TAV_ACTION_OneStep, p);
        bus.update(clock.now);
    }
    // Places the player, as the level does at the start.
    void place(Point at) {
        Params p;
        p.emplace(param::position, at);
        bus.post(msg::TAV_MESSAGE_MovePlayerToPosition, p);
        bus.update(clock.now);
    }
    void send(std::string_view name, Params p = {}) {
        bus.post(name, p);
        bus.update(clock.now);
    }

    Player& player() { return *level->player(); }
    GameAgent& agent(const std::string& name) { return *level->agent(name); }

    // Names of deliveries from `from` on, optionally only those starting with
    // a prefix (the test maps name their trigger messages "TAV_MESSAGE_T_...").
    std::vector<std::string> names(std::size_t from = 0, std::string_view prefix = "") const {
        std::vector<std::string> out;
        for (std::size_t i = from; i < log.size(); ++i) {
            if (log[i].name.starts_with(prefix)) out.push_back(log[i].name);
        }
        return out;
    }
    std::vector<std::string> triggered(std::size_t from = 0) const {
        std::vector<std::string> out;
        for (const auto& n : names(from, "TAV_MESSAGE_T_")) out.push_back(n.substr(14));
        return out;
    }
    int count(std::string_view name) const {
        int n = 0;
        for (const auto& d : log) n += d.name == name;
        return n;
    }
    std::vector<std::string> played() const {
        std::vector<std::string> out;
        for (const auto& e : clock.log) {
            if (e.kind == "play") out.push_back(e.name);
        }
        return out;
    }

private:
    double tick_acc_ = 0.0;
};

}  // namespace quorrel::testing
