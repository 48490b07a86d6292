#pragma once

// The test world with the game's own agent classes (sound agents,
// collectibles, monsters) and a progress kept in memory, so skippable lines
// can be heard once and skipped later.

#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "entities/collectible.h"
#include "entities/monster.h"
#include "entities/sound_agent.h"
#include "save/progress.h"
#include "world/world_harness.h"

namespace quorrel::testing {

class AgentWorld : public World {
public:
    std::shared_ptr<InMemoryProgress> progress = std::make_shared<InMemoryProgress>();

    ~AgentWorld() {
        if (level) level->shutdown();
        level.reset();
    }

    Level& build(const TiledMap& map, const std::string& name = "agents") {
        return build_data(parse_level(map.json(), name));
    }
    // Reads a map file through the data layer, as the game does.
    Level& load_file(const std::string& path, const std::string& name) {
        level = std::make_unique<Level>(bus, bank, progress.get(), &rng);
        level->on_line_ended = [this](const std::string& n) { lines_ended.push_back(n); };
        level->load(path, name);
        bus.update(clock.now);
        return *level;
    }
    Level& build_data(LevelData data) {
        level = std::make_unique<Level>(bus, bank, progress.get(), &rng);
        level->on_line_ended = [this](const std::string& n) { lines_ended.push_back(n); };
        level->build(std::move(data));
        bus.update(clock.now);
        return *level;
    }

    SoundAgent& sound_agent(const std::string& name) { return dynamic_cast<SoundAgent&>(agent(name)); }
    Collectible& collectible(const std::string& name) { return dynamic_cast<Collectible&>(agent(name)); }
    Monster& monster(const std::string& name) { return dynamic_cast<Monster&>(agent(name)); }

    // Steps until game time `t`, calling `each` after every 10 ms step.
    template <class F>
    void run_to(double t, F each) {
        while (clock.now < t - 1e-9) {
            step();
            each();
        }
    }
    using World::run_to;

    // Times of the deliveries of one message.
    std::vector<double> times(std::string_view name) const {
        std::vector<double> out;
        for (const auto& d : log) {
            if (d.name == name) out.push_back(d.time);
        }
        return out;
    }
    // Plays and stops, as "play x" / "stop x", from an index of the clock's log on.
    std::vector<std::string> sound_events(std::size_t from = 0) const {
        std::vector<std::string> out;
        for (std::size_t i = from; i < clock.log.size(); ++i) {
            out.push_back(clock.log[i].kind + " " + clock.log[i].name);
        }
        return out;
    }
};

// A time rounded to the 10 ms grid, for comparing logged times.
// Parameters addressing one agent by name.
inline Params named(const std::string& who) {
    Params p;
    p.emplace(param::name, who);
    return p;
}

inline double grid(double t) { return std::round(t * 100.0) / 100.0; }

}  // namespace quorrel::testing
