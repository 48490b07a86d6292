// The level makers' reference and the lists it is printed from: the file in
// docs/ is what the command prints now, and the lists say what the game's
// own classes read.

#include "sim/level_reference.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "core/message_bus.h"
#include "core/messages.h"
#include "entities/game_agent.h"
#include "sim/level_vocabulary.h"
#include "support/temp_dir.h"
#include "world/agent_classes.h"

namespace quorrel {
namespace {

namespace fs = std::filesystem;

TEST(LevelReference, TheFileInDocsIsCurrent) {
    const fs::path file = fs::path(QUORREL_SOURCE_DIR) / "docs" / "levels.md";
    EXPECT_EQ(testing_support::slurp(file), level_reference())
        << file << " is out of date: regenerate it with build/quorrel-sim --reference > docs/levels.md";
}

TEST(LevelReference, EveryMessageAScriptMaySendIsListedOnce) {
    std::set<std::string_view> listed;
    for (const MessageInfo& m : script_messages()) EXPECT_TRUE(listed.insert(m.name).second) << m.name;
    EXPECT_EQ(listed, std::set<std::string_view>(msg::SCRIPT.begin(), msg::SCRIPT.end()));
}

// The game's agent classes say themselves which properties they take: the
// list must hold exactly those, or the checker would pass a property the
// game ignores or flag one it reads.
TEST(LevelReference, AgentPropertiesAreExactlyThoseTheClassesRead) {
    MessageBus bus;
    for (const auto& [type, make] : default_agent_classes()) {
        SCOPED_TRACE(type);
        const ObjectTypeInfo* info = find_object_type(type);
        ASSERT_NE(info, nullptr);
        std::unique_ptr<GameAgent> agent = make(bus, "probe", Point{0, 0}, nullptr, nullptr);
        for (const PropertyInfo& p : info->properties)
            EXPECT_TRUE(agent->apply_property(p.key, "1")) << p.key << " is listed but not read";
        for (const char* stranger : {"footstepsPrefix", "nextCollectable", "loopsound", "Active"}) {
            if (!find_property(*info, stranger)) {
                EXPECT_FALSE(agent->apply_property(stranger, "1")) << stranger;
            }
        }
    }
}

TEST(LevelReference, NearestSuggestsOnlyLikelySlips) {
    const std::vector<std::string> names = {"loopSound", "collectSound", "introSound"};
    struct Case {
        const char* word;
        const char* expected;
    };
    for (const Case& c : {Case{"loopSond", "loopSound"}, Case{"LoopSound", "loopSound"},
                          Case{"colectSound", "collectSound"}, Case{"speed", ""}, Case{"loopSound", ""}}) {
        SCOPED_TRACE(c.word);
        EXPECT_EQ(nearest(c.word, names), c.expected);
    }
}

}  // namespace
}  // namespace quorrel
