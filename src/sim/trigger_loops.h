#pragma once

#include <cstddef>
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
// `edges_walked`, when given, counts every look at an edge: a chain of
// agents that drop out of a loop one after another costs a few passes over
// the edges, not one pass an agent.
std::vector<TriggerLoop> find_trigger_loops(std::span<const LevelObject* const> agents,
                                            std::size_t* edges_walked = nullptr);

}  // namespace quorrel
