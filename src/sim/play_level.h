#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "autopilot/autopilot.h"
#include "sim/sim.h"

namespace quorrel {

// One level played by the autopilot in a fresh simulator.
struct LevelPlay {
    bool won = false;
    std::unique_ptr<Sim> sim;
    std::unique_ptr<Autopilot> autopilot;
};

// data_root: the game data folder (default: the one the game finds).
// log: whether the simulator keeps the messages (for a trace).
// shared: what other runs of this process read already (see Sim).
LevelPlay play_level(const std::string& level_name, std::uint64_t seed = 1, double limit = 900.0,
                     std::optional<std::string> prefer = std::nullopt,
                     std::optional<std::string> data_root = std::nullopt, MessageLog log = MessageLog::kept,
                     SharedGameData* shared = nullptr);

}  // namespace quorrel
