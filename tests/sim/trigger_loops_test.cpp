// The loop finder on rings of agents that wake each other: whether the ring
// goes round for ever, and what finding out costs.

#include "sim/trigger_loops.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "assets/trigger_parser.h"

namespace quorrel {
namespace {

// n agents in a ring, each waking both neighbours and putting the next one
// to sleep, which lets the next one be woken again. `closed`: the last one
// puts the first to sleep too, so every wake-up can come round again;
// otherwise the first can be woken once only, then the second, and so on:
// nothing goes round for ever, but each agent drops out only after the one
// before it.
std::vector<LevelObject> ring(std::size_t n, bool closed) {
    std::vector<LevelObject> agents(n);
    auto name = [n](std::size_t i) { return "a" + std::to_string(i % n); };
    for (std::size_t i = 0; i < n; ++i) {
        std::string statements =
            "ActivateAgentWithName:name=" + name(i + 1) + "|ActivateAgentWithName:name=" + name(i + n - 1);
        if (closed || i + 1 < n) statements += "|DeactivateAgentWithName:name=" + name(i + 1);
        agents[i].type = "Sound";
        agents[i].name = name(i);
        agents[i].properties = {{"OnActivate", statements}};
        agents[i].triggers = parse_triggers("Sound", agents[i].properties);
    }
    return agents;
}

TEST(TriggerLoops, ARingOfWakeUpsCostsAFewPassesHoweverLong) {
    struct Case {
        std::size_t agents;
        bool closed;
    };
    for (const Case c : {Case{3, false}, Case{3, true}, Case{3000, false}, Case{3000, true}}) {
        SCOPED_TRACE(std::to_string(c.agents) + (c.closed ? " closed" : " open"));
        const std::vector<LevelObject> agents = ring(c.agents, c.closed);
        std::vector<const LevelObject*> pointers;
        for (const LevelObject& a : agents) pointers.push_back(&a);
        std::size_t walked = 0;
        const auto found = find_trigger_loops(pointers, &walked);
        ASSERT_TRUE(found.has_value());
        const std::vector<TriggerLoop>& loops = *found;
        if (c.closed) {
            ASSERT_EQ(loops.size(), 1u);
            EXPECT_EQ(loops[0].agents.size(), c.agents);
            EXPECT_TRUE(loops[0].immediate);
            EXPECT_EQ(loops[0].messages, std::vector<std::string>{"ActivateAgentWithName"});
        } else {
            EXPECT_TRUE(loops.empty());
        }
        // Three edges an agent, one more from the broadcast to its OnLoad;
        // dropping the open ring's agents one round each walked them all
        // once a round, thousands of times over.
        const std::size_t edges = 4 * c.agents;
        EXPECT_LE(walked, 20 * edges);
        // Past its budget the search gives up and says so with nothing.
        EXPECT_FALSE(find_trigger_loops(pointers, nullptr, edges).has_value());
    }
}

}  // namespace
}  // namespace quorrel
