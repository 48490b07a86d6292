// The sample game's own maps, built with the game's agent classes and walked
// (sounds are not needed: a missing sound is silent).

#include <gtest/gtest.h>

#include "world/level_corrections.h"
#include "world/world_harness.h"

namespace quorrel {
namespace {

using testing::World;

Level& load_sample(World& w, const std::string& name) {
    LevelData data = load_level(std::string(QUORREL_SOURCE_DIR) + "/content/maps/" + name + ".json", name);
    corrections::apply(data, w.bank);
    w.plain_agents = false;
    return w.load_data(std::move(data));
}

TEST(SampleLevels, EveryLevelBuildsAndCanBeWalkedToItsNorthWall) {
    for (const char* name : {"quorRel_1", "quorRel_2", "quorRel_3", "quorRel_4", "quorRel_5"}) {
        SCOPED_TRACE(name);
        World w;
        Level& level = load_sample(w, name);
        EXPECT_FALSE(level.floors().empty() && level.agents().empty());
        EXPECT_EQ(w.player().position(), (Point{0, -260}));
        EXPECT_NEAR(w.player().bearing_degrees(), 90.0, 1e-9);
        // A steady 100 steps a minute never trips anywhere; walk until the
        // wall refuses a step or the level ends.
        for (int i = 0; i < 200 && !level.finished && w.count(msg::TAV_MESSAGE_PlayerDidCollideAWall) == 0;
             ++i) {
            w.run_to(1.0 + 0.6 * i);
            w.foot(i % 2 ? "R" : "L");
            ASSERT_NE(w.player().state, PLAYER_TRIPPED) << "step " << i + 1;
        }
        EXPECT_GT(w.player().position().y, -260.0);
    }
}

TEST(SampleLevels, TheMillsMudTripsAHurriedPlayer) {
    World w;
    load_sample(w, "quorRel_3");
    Player& p = w.player();
    // 200 steps a minute: running on the open floor, too fast for the mud
    // (y -160 to -60), which trips above 160.
    int tripped_at = 0;
    for (int i = 0; i < 40 && !tripped_at; ++i) {
        w.run_to(1.0 + 0.3 * i);
        double y = p.position().y;
        w.foot(i % 2 ? "R" : "L");
        if (p.state == PLAYER_TRIPPED) {
            tripped_at = i + 1;
            EXPECT_GE(y, -160.0);  // it stood in the mud when it tripped
        }
    }
    // Twenty steps reach the mud; its own tempo starts a new history, and the
    // third step after is the first that is checked.
    EXPECT_EQ(tripped_at, 23);
    EXPECT_EQ(p.trip_sound, "trip_mud");
    EXPECT_EQ(p.footsteps_prefix, "foot_mud");
}

}  // namespace
}  // namespace quorrel
