/*
 * Builds a simulator and an autopilot on it from one seed, then runs the level.
 */
#include "sim/play_level.h"

namespace quorrel {

LevelPlay play_level(const std::string& level_name, std::uint64_t seed, double limit,
                     std::optional<std::string> prefer, std::optional<std::string> data_root, MessageLog log,
                     SharedGameData* shared) {
    LevelPlay out;
    // The Sim is on the heap, so its address survives a move of LevelPlay.
    out.sim = std::make_unique<Sim>(level_name, seed, std::move(data_root), nullptr, log, shared);
    out.autopilot = std::make_unique<Autopilot>(*out.sim, std::move(prefer), seed);
    out.won = out.autopilot->run(limit);
    return out;
}

}  // namespace quorrel
