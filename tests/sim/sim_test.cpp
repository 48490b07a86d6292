/*
 * Exercises the simulator as a whole: its fixed 10 ms clock, the level ticks and sounds that
 * depend on it, the bank filled from playlists, and player input sent over the message bus. Each
 * test builds its own Sim from a level and playlists that SetUp writes to disk, then steps time by
 * hand. Results are read from the Sim's records of messages, sounds and log entries, so time moves
 * only when a test asks for it.
 */
#include "sim/sim.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "core/messages.h"
#include "entities/player.h"
#include "sim/sim_fixture.h"
#include "util/errors.h"
#include "world/level.h"

namespace quorrel {
namespace {

using simtest::GameTree;
using simtest::Map;
using simtest::SoundFile;

// A stone room with three footstep takes and one line that lasts 2.5 s.
class SimTest : public ::testing::Test {
protected:
    void SetUp() override {
        Map map(400, 600, {{"footstepsPrefix", "foot_stone"}});
        map.player({0, -100}, {{"startAngle", "90"}, {"pixelsPerStep", "5"}});
        tree.level("yard", map);
        tree.playlist(
            "yard",
            {{"foot_stone_s_1", 0.3}, {"foot_stone_s_2", 0.3}, {"foot_stone_s_3", 0.3}, {"line", 2.5}},
            {"_shared"});
        // The include names "yard" back, so loading has to cope with a ring. Its "line" lasts 9.0
        // s rather than 2.5 s, which lets the duration show which declaration was used.
        tree.playlist("_shared", {{"line", 9.0, false, "quorrel_sounds/other"}, {"bell", 0.75}}, {"yard"});
    }

    GameTree tree;
};

TEST_F(SimTest, LevelTicksComeEveryTenthStep) {
    Sim sim("yard", 1, tree.str());
    EXPECT_EQ(sim.ticks(), 0);
    // 25 steps of 10 ms pass the tenths at 0.1 and 0.2, hence two ticks. The next 0.04 stops at
    // 0.29, and one more step reaches 0.3 and the third tick.
    sim.step(0.25);
    EXPECT_DOUBLE_EQ(sim.now(), 0.25);
    EXPECT_EQ(sim.ticks(), 2);
    sim.step(0.04);
    EXPECT_EQ(sim.ticks(), 2);
    sim.step();
    EXPECT_EQ(sim.ticks(), 3);
    EXPECT_DOUBLE_EQ(sim.now(), 0.3);
    // No drift over a long run: still whole 10 ms steps and one tick per tenth.
    sim.step(1000.0);
    // The comparison is exact on purpose: a clock that added 0.01 a hundred thousand times would
    // gather rounding error and fail here.
    EXPECT_EQ(sim.now(), 1000.3);
    EXPECT_EQ(sim.ticks(), 10003);
}

TEST_F(SimTest, StepRoundsToWholeTenMillisecondSteps) {
    Sim sim("yard", 1, tree.str());
    sim.step(0.004);  // at least one step
    EXPECT_DOUBLE_EQ(sim.now(), 0.01);
    // 0.026 is 2.6 steps and rounds to 3, so the clock goes from 0.01 to 0.04.
    sim.step(0.026);
    EXPECT_DOUBLE_EQ(sim.now(), 0.04);
    EXPECT_EQ(sim.bus().now(), sim.now());
}

TEST_F(SimTest, ASoundEndsInTheStepThatReachesItsLength) {
    Sim sim("yard", 1, tree.str());
    SoundSpec spec;
    spec.name = "exact";
    sim.bank().declare(spec, 2.5);
    // Starting the sound at 1.0 rather than 0 tells its end time, 1.0 + 2.5 = 3.5, from its bare
    // length.
    sim.step(1.0);
    SoundPtr s = sim.bank().sound("exact");
    s->play();
    double ended_at = -1.0;
    sim.level().monitors().add(s, [&](double pos, double dur) {
        if (pos < dur) return false;
        ended_at = sim.now();
        return true;
    });
    // run_until stops one step short of the end. The 1e-9 keeps a rounding error in the clock from
    // costing an extra step, which would already end the sound.
    sim.run_until([&] { return sim.now() >= 3.49 - 1e-9; });
    EXPECT_TRUE(s->playing());
    EXPECT_EQ(ended_at, -1.0);
    sim.step();
    EXPECT_DOUBLE_EQ(sim.now(), 3.5);
    EXPECT_FALSE(s->playing());
    EXPECT_TRUE(s->ended());
    EXPECT_DOUBLE_EQ(ended_at, 3.5);
    EXPECT_EQ(sim.played().back(), "exact");
}

TEST_F(SimTest, BankDeclaresThePlaylistsWithTheFilesLengths) {
    Sim sim("yard", 1, tree.str());
    FakeBank& bank = sim.bank();
    EXPECT_EQ(bank.name(), "yard");
    // The level's own declaration comes first and wins over the include's.
    ASSERT_TRUE(bank.has("line"));
    EXPECT_NEAR(bank.sound("line")->duration(), 2.5, 0.001);
    EXPECT_TRUE(bank.has("bell"));
    // The tolerance is needed because a file holds whole frames: 0.75 s at 22050 Hz is 16537.5
    // frames, written as 16538, or about 0.75002 s.
    EXPECT_NEAR(bank.sound("bell")->duration(), 0.75, 0.001);
    EXPECT_EQ(bank.names_with_prefix("foot_stone_s").size(), 3u);
}

TEST_F(SimTest, SoundsWhoseFilesAreMissingAreNotDeclared) {
    // This overwrites the "_shared" playlist from SetUp and must come before the Sim, which reads
    // the playlists when it is built.
    tree.playlist("_shared", {{"ghost", 1.0}}, {}, /*write_files=*/false);
    Sim sim("yard", 1, tree.str());
    EXPECT_FALSE(sim.bank().has("ghost"));
    EXPECT_EQ(sim.bank().sound("ghost"), nullptr);
}

TEST_F(SimTest, RecordsEveryDeliveredMessageWithItsTime) {
    Sim sim("yard", 1, tree.str());
    auto inited = sim.sent(msg::TAV_MESSAGE_LevelInited);
    ASSERT_EQ(inited.size(), 1u);
    EXPECT_EQ(inited[0].text("name"), "yard");
    EXPECT_EQ(sim.messages().front().time, 0.0);

    sim.step(1.0);
    ASSERT_TRUE(sim.foot("L"));
    auto moved = sim.sent(msg::TAV_MESSAGE_PlayerMovedToPosition);
    ASSERT_FALSE(moved.empty());
    auto at = moved.back().point("position");
    ASSERT_TRUE(at);
    EXPECT_NEAR(at->y, -95.0, 1e-9);
    // No step follows the foot, so its messages are delivered within the call and carry the
    // current time.
    EXPECT_DOUBLE_EQ(sim.messages().back().time, 1.0);
}

TEST_F(SimTest, TheSameFootTwiceAtOnceStepsOnlyOnce) {
    Sim sim("yard", 1, tree.str());
    ASSERT_TRUE(sim.interpreter().player_can_walk());
    EXPECT_TRUE(sim.foot("L"));
    EXPECT_FALSE(sim.foot("L"));
    EXPECT_TRUE(sim.foot("R"));
    EXPECT_EQ(sim.sent(msg::TAV_ACTION_OneStep).size(), 2u);
    // Only the two accepted feet move the player: -100 + 5 + 5 = -90. The other foot needs no time
    // to pass in between.
    EXPECT_NEAR(sim.player().position().y, -90.0, 1e-9);
}

TEST_F(SimTest, TurnAndSkipGoThroughTheBus) {
    Sim sim("yard", 1, tree.str());
    const double before = sim.player().player_angle;
    EXPECT_TRUE(sim.turn(0.5));
    EXPECT_NEAR(sim.player().player_angle, before + 0.5, 1e-9);
    sim.bus().post(msg::TAV_MESSAGE_DisableRotation);
    // The post takes effect at once, without a step. A refused turn returns false and leaves the
    // angle alone.
    EXPECT_FALSE(sim.turn(0.5));
    EXPECT_NEAR(sim.player().player_angle, before + 0.5, 1e-9);
    sim.skip();
    EXPECT_EQ(sim.sent(msg::TAV_INPUT_DoubleTap).size(), 1u);
}

TEST_F(SimTest, OneSeedOneRun) {
    // Every walk gets a fresh Sim, so the seed is the only thing that differs between runs.
    auto walk = [&](std::uint64_t seed) {
        Sim sim("yard", seed, tree.str());
        for (int k = 0; k < 30; ++k) {
            sim.foot(k % 2 ? "R" : "L");
            sim.step(0.6);
        }
        return sim.played();
    };
    const auto first = walk(7);
    EXPECT_GE(first.size(), 30u);
    EXPECT_EQ(first, walk(7));
    EXPECT_NE(first, walk(8));  // three takes over 30 steps: the seed shows
}

TEST_F(SimTest, PlayingListsTheSoundsPlayingNowSorted) {
    Sim sim("yard", 1, tree.str());
    sim.bank().sound("line")->play();
    sim.bank().sound("bell")->play();
    EXPECT_EQ(sim.playing(), (std::vector<std::string>{"bell", "line"}));
    sim.step(1.0);
    EXPECT_EQ(sim.playing(), (std::vector<std::string>{"line"}));
    sim.bank().sound("line")->stop();
    EXPECT_TRUE(sim.playing().empty());
    // Two plays and one stop make three entries: the bell, 0.75 s long, ran out by itself during
    // the step and added none.
    ASSERT_EQ(sim.log().size(), 3u);
    EXPECT_EQ(sim.log().back().kind, "stop");
    EXPECT_DOUBLE_EQ(sim.log().back().time, 1.0);
}

TEST_F(SimTest, RunUntilChecksBeforeEveryStepAndGivesUpAtTheLimit) {
    Sim sim("yard", 1, tree.str());
    EXPECT_TRUE(sim.run_until([] { return true; }));
    EXPECT_EQ(sim.now(), 0.0);
    EXPECT_TRUE(sim.run_until([&] { return sim.now() >= 0.5 - 1e-9; }));
    EXPECT_DOUBLE_EQ(sim.now(), 0.5);
    EXPECT_FALSE(sim.run_until([] { return false; }, 2.0));
    // The limit counts from the time of the call, not from zero: 0.5 + 2.0 = 2.5.
    EXPECT_DOUBLE_EQ(sim.now(), 2.5);
}

TEST_F(SimTest, AMissingLevelIsADataError) { EXPECT_THROW(Sim("nowhere", 1, tree.str()), FileNotFound); }

}  // namespace
}  // namespace quorrel
