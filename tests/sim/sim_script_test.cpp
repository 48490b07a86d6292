/*
 * Covers timed input scripts in two stages: parse_script turns text into commands or throws a
 * DataError naming the line, and play_script feeds those commands to a Sim until a time limit or
 * the end of the level. The run tests share one small level, written to disk before each Sim is
 * built, and read the outcome from the recorded messages, the clock and the level's state.
 */
#include "sim/sim_script.h"

#include <gtest/gtest.h>

#include "core/messages.h"
#include "entities/player.h"
#include "sim/sim.h"
#include "sim/sim_fixture.h"
#include "util/errors.h"
#include "world/level.h"

namespace quorrel {
namespace {

using Kind = ScriptCommand::Kind;

TEST(SimScript, ReadsEveryCommandAndSkipsCommentsAndBlankLines) {
    const auto cmds = parse_script(
        "# warm-up\n"
        "\n"
        "0.6 foot L\n"
        "1.2   foot R   # second step\r\n"
        "1.2 turn -0.25\n"
        "   \n"
        "3 skip\n");
    ASSERT_EQ(cmds.size(), 4u);
    // The last field is the line number in the text, counted from 1 with comments and blank lines
    // included, so the first command carries 3.
    EXPECT_EQ(cmds[0], (ScriptCommand{0.6, Kind::foot, "L", 0.0, 3}));
    EXPECT_EQ(cmds[1], (ScriptCommand{1.2, Kind::foot, "R", 0.0, 4}));
    EXPECT_EQ(cmds[2], (ScriptCommand{1.2, Kind::turn, "", -0.25, 5}));
    EXPECT_EQ(cmds[3], (ScriptCommand{3.0, Kind::skip, "", 0.0, 7}));
    EXPECT_TRUE(parse_script("").empty());
}

TEST(SimScript, RejectsWhatItCannotRunNamingTheLine) {
    struct Case {
        const char* text;
        const char* where;
    } cases[] = {
        {"soon foot L", "walk.txt:1:"},
        {"-1 foot L", "walk.txt:1:"},
        {"nan foot L", "walk.txt:1:"},
        {"1 foot X", "walk.txt:1:"},
        {"1 foot", "walk.txt:1:"},
        {"1 turn", "walk.txt:1:"},
        {"1 turn left", "walk.txt:1:"},
        {"1 skip now", "walk.txt:1:"},
        {"1 jump", "walk.txt:1:"},
        {"1", "walk.txt:1:"},
        {"2 foot L\n# ok\n1 foot R", "walk.txt:3:"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            parse_script(c.text, "walk.txt");
            ADD_FAILURE() << "accepted";
        } catch (const DataError& e) {
            EXPECT_TRUE(std::string(e.what()).starts_with(c.where)) << e.what();
        }
    }
}

class SimScriptRun : public ::testing::Test {
protected:
    void SetUp() override {
        // The player starts at y = -200 facing up the y axis and moves 5 units a step, so the
        // exit's edge at -170 is 30 units, or six steps, away.
        simtest::Map map(400, 600);
        map.player({0, -200}, {{"startAngle", "90"}, {"pixelsPerStep", "5"}});
        map.surface("exit", {-200, -170, 400, 10}, {{"z", "1"}, {"OnEnter", "LoadLevelWithName:name=next"}});
        tree.level("walk", map);
        tree.playlist("walk", {});
    }
    simtest::GameTree tree;
};

TEST_F(SimScriptRun, AppliesEachCommandAtItsTime) {
    Sim sim("walk", 1, tree.str());
    const int steps =
        play_script(sim, parse_script("0.5 foot L\n0.5 foot L\n0.555 turn 0.1\n1.1 foot R\n"), 2.0);
    EXPECT_EQ(steps, 2);  // the repeated left foot was refused
    auto moves = sim.sent(msg::TAV_ACTION_OneStep);
    ASSERT_EQ(moves.size(), 2u);
    std::vector<double> times;
    for (const auto& m : sim.messages())
        if (m.name == msg::TAV_ACTION_OneStep || m.name == msg::TAV_ACTION_RotatePlayerFromAngle)
            times.push_back(m.time);
    // The turn asked for at 0.555 falls between two 10 ms steps and is applied at the later one,
    // 0.56. The refused foot leaves no second entry at 0.5.
    EXPECT_EQ(times, (std::vector<double>{0.5, 0.56, 1.1}));
    EXPECT_DOUBLE_EQ(sim.now(), 2.0);
}

TEST_F(SimScriptRun, StopsWhenTheLevelFinishes) {
    Sim sim("walk", 1, tree.str());
    std::string text;
    // The feet must alternate, since a repeated foot can be refused. Ten steps are written so that
    // four are left over when the exit is reached.
    for (int k = 1; k <= 10; ++k) text += std::to_string(k * 0.6) + " foot " + (k % 2 ? "L" : "R") + "\n";
    play_script(sim, parse_script(text), 100.0);
    EXPECT_TRUE(sim.level().finished);
    EXPECT_EQ(sim.level().next_level, "next");
    EXPECT_DOUBLE_EQ(sim.now(), 3.6);  // the sixth step reaches the exit
    EXPECT_EQ(sim.sent(msg::TAV_ACTION_OneStep).size(), 6u);
}

TEST_F(SimScriptRun, CommandsPastTheLimitAreNotReached) {
    Sim sim("walk", 1, tree.str());
    play_script(sim, parse_script("0.5 foot L\n5 foot R\n"), 1.0);
    EXPECT_EQ(sim.sent(msg::TAV_ACTION_OneStep).size(), 1u);
    EXPECT_DOUBLE_EQ(sim.now(), 1.0);
}

}  // namespace
}  // namespace quorrel
