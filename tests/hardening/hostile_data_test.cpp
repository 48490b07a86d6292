// Game data built to make the checker and the simulator slow or stop: each
// must end in a clear report of the level at fault, with the rest of the
// data still checked, or in the level running whole.

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "assets/pack.h"
#include "sim/level_check.h"
#include "sim/sim.h"
#include "sim/sim_fixture.h"
#include "sim/sim_tool.h"
#include "world/level.h"

namespace quorrel {
namespace {

using simtest::Map;

std::size_t count_with(const std::vector<std::string>& lines, const std::string& part) {
    return static_cast<std::size_t>(std::count_if(
        lines.begin(), lines.end(), [&](const std::string& l) { return l.find(part) != std::string::npos; }));
}

class HostileData : public ::testing::Test {
protected:
    void SetUp() override { tree.playlist("plain", {}); }
    Map room() const {
        Map map(400, 400);
        map.player({0, -100});
        return map;
    }
    simtest::GameTree tree;
};

#ifndef _WIN32
// A map whose file name no level name can match stopped the whole check.
// On Windows a backslash separates folders, so no map's file name holds one.
TEST_F(HostileData, AMapTheGameCannotNameIsReportedAndTheOthersChecked) {
    for (const char* name : {"a\\b", "back\\..\\up", "trailing\\"}) {
        SCOPED_TRACE(name);
        tree.level(name, room());
        tree.level("plain", room());
        const CheckResult result = check_levels(tree.str());
        EXPECT_EQ(result.levels_checked, 2u);
        EXPECT_EQ(
            count_with(result.problems, std::string("'") + name + "' is not a level name the game can load"),
            1u)
            << ::testing::PrintToString(result.problems);
        // The other level's own findings are there.
        EXPECT_EQ(count_with(result.problems, "plain.json: nothing loads a level"), 1u)
            << ::testing::PrintToString(result.problems);
        std::filesystem::remove(tree.root / "Exports" / "The Quorrel" / (std::string(name) + ".json"));
    }
}
#endif

#ifndef _WIN32
// --data naming a FIFO or a device looked for a pack beside it or beside the
// program and, finding one, checked that instead and said all was well.
TEST_F(HostileData, DataThatIsNeitherAFolderNorAPackIsRefusedByName) {
    tree.level("plain", room());
    const std::filesystem::path beside =
        tree.root.parent_path() / (tree.root.filename().string() + "-beside");
    std::filesystem::create_directories(beside);
    write_pack(tree.root, beside / "gamedata.pak");
    ASSERT_EQ(::mkfifo((beside / "fifo").c_str(), 0600), 0);
    std::filesystem::create_symlink("/dev/zero", beside / "zero");
    struct Case {
        std::string data;
        std::string error;
    };
    for (const Case& c :
         {Case{(beside / "fifo").string(), "is a FIFO, neither a game data folder nor a data pack"},
          Case{(beside / "zero").string(), "is a device, neither a game data folder nor a data pack"}}) {
        SCOPED_TRACE(c.data);
        std::ostringstream out, err;
        EXPECT_EQ(run_sim_tool({"--check", "--data", c.data}, out, err), SIM_BAD_INPUT);
        EXPECT_EQ(err.str(), "quorrel-sim: " + c.data + " " + c.error + "\n");
    }
    // A folder that is not there is still served by the pack beside it.
    std::ostringstream out, err;
    EXPECT_EQ(run_sim_tool({"--check", "--data", (beside / "gamedata").string()}, out, err), 1) << err.str();
    EXPECT_NE(out.str().find("plain.json: nothing loads a level"), std::string::npos) << out.str();
    unmount();
    std::filesystem::remove_all(beside);
}
#endif

// Each misspelt name was compared with every agent's name for a
// suggestion: thousands of them took most of a minute. The first get one;
// every one is reported.
TEST_F(HostileData, ThousandsOfMisspeltNamesAreAllReportedSomeWithASuggestion) {
    constexpr int AGENTS = 3000;
    Map map = room();
    auto number = [](int i) { return std::to_string(10000 + i); };
    for (int i = 0; i < AGENTS; ++i)
        map.agent("Sound", "agent" + number(i), {0, 100},
                  {{"OnLoad", "ActivateAgentWithName:count=1;name=agnet" + number(i)}});
    tree.level("plain", map);
    const CheckResult result = check_levels(tree.str(), {"plain"});
    EXPECT_EQ(count_with(result.problems, "no agent is called 'agnet1"), static_cast<std::size_t>(AGENTS));
    EXPECT_EQ(count_with(result.problems, "no agent is called 'agnet10000'; did you mean 'agent10000'?"), 1u)
        << result.problems.front();
    const std::size_t suggested = count_with(result.problems, "did you mean");
    EXPECT_GE(suggested, 10u);
    EXPECT_LT(suggested, static_cast<std::size_t>(AGENTS) / 2);
}

// Each sound agent's start waits on the bus; past 100,000 of them the bus
// took the start-up for triggers feeding themselves, dropped the rest and
// said so. Its limits now grow with the level.
TEST_F(HostileData, ALevelOfMoreSoundsThanTheBusOnceHeldPlaysThemAll) {
    constexpr std::size_t AGENTS = 101'000;
    Map map = room();
    for (std::size_t i = 0; i < AGENTS; ++i)
        map.agent("Sound", "s" + std::to_string(i), {static_cast<double>(i % 300), 0},
                  {{"soundList", "hum"}, {"active", "true"}});
    tree.level("crowd", map);
    tree.playlist("crowd", {{"hum", 5.0, true}});
    Sim sim("crowd", 1, tree.str());
    sim.step(0.2);
    EXPECT_EQ(sim.played().size(), AGENTS);
    EXPECT_FALSE(sim.level().trigger_loop.has_value()) << *sim.level().trigger_loop;
    EXPECT_EQ(sim.warnings(), std::vector<std::string>{});
}

}  // namespace
}  // namespace quorrel
