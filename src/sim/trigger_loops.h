#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "assets/level_map.h"

namespace quorrel {

// Triggers that set each other off for ever: an agent whose OnLoad sends
// LevelInited, agents that activate each other and deactivate themselves,
// one that deactivates and reactivates itself. In the game such a chain
// spends the bus's whole budget every step; the level checker finds it in
// the map before anyone plays it.
struct TriggerLoop {
    std::vector<std::size_t> agents;    // indices into the agents given, in their order
    std::vector<std::string> triggers;  // the trigger keys in the loop, sorted
    std::vector<std::string> messages;  // the messages the loop sends, short names, sorted
    // Immediate: the chain never lets a step's messages run out. Otherwise
    // delayed calls that multiply: each round starts more than one.
    bool immediate = false;
};

// agents: the objects that come alive in a level (Sound, Collectible,
// Monster), in map order. Triggers with a firing budget (count) end by
// themselves and are no loop; neither is a single delayed call that starts
// itself again, which is a clock.
//
// A level's agents cost a few passes over their edges; a map built so that
// its agents drop out of their parts one round at a time could cost a pass
// a round, so the search has a budget of edges to look at (by default
// loop_budget of the agents, plus two passes) and gives nothing when it is
// spent. `edges_walked`, when given, counts the looks.
constexpr std::size_t LOOP_BUDGET_BASE = 50'000'000;
constexpr std::size_t LOOP_BUDGET_PER_AGENT = 200;
std::size_t loop_budget(std::size_t agents);
std::optional<std::vector<TriggerLoop>> find_trigger_loops(std::span<const LevelObject* const> agents,
                                                           std::size_t* edges_walked = nullptr,
                                                           std::optional<std::size_t> budget = std::nullopt);

}  // namespace quorrel
