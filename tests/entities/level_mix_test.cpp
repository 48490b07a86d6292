#include "world/level_mix.h"

#include <gtest/gtest.h>

#include <cmath>

#include "entities/agent_world.h"

namespace quorrel {
namespace {

using testing::AgentWorld;
using testing::named;
using testing::TiledMap;

double db(double gain) { return 20 * std::log10(gain); }

// A room with an atmosphere, a beacon to wake and a line to speak.
struct MixWorld : AgentWorld {
    MixWorld() {
        sound("atmos", 4.0, true);
        sound("beacon", 1.0, true);
        sound("chime", 0.5);
        sound("line", 3.0);
        sound("blip", 0.5);
    }
    TiledMap map(TiledMap::Props beacon = {}) const {
        TiledMap m(400, 400);
        m.player({0, -100}, {{"startAngle", "90"}});
        m.agent("Sound", "atmos", {100, 100},
                {{"active", "1"},
                 {"soundList", "atmos"},
                 {"looping", "1"},
                 {"spatialized", "1"},
                 {"gain", "0.5"}});
        TiledMap::Props b = {{"loopSound", "beacon"}, {"collectSound", "chime"}};
        b.insert(b.end(), beacon.begin(), beacon.end());
        m.agent("Collectible", "beacon", {0, 50}, b);
        m.agent("Sound", "speaker", {0, 0}, {{"soundList", "line"}});
        m.agent("Sound", "blipper", {0, 0}, {{"soundList", "blip"}});
        return m;
    }
    void activate(const std::string& who) { send(msg::TAV_MESSAGE_ActivateAgentWithName, named(who)); }
    double atmos_db() { return db(fake("atmos")->gain() / 0.5); }
};

// The level's loops are ducked while a beacon is to be found or a line is
// spoken, by a fade, and come back the same way; a short effect ducks nothing.
TEST(LevelMix, LoopsDuckWhileABeaconIsWantedOrALinePlays) {
    struct Case {
        const char* label;
        const char* wake;
        double at;       // when it is looked at, the wake being at 1.0
        double duck_db;  // the atmosphere against its own gain
    } cases[] = {
        {"nothing to find or hear", nullptr, 3.0, 0.0},
        {"a beacon, fading down", "beacon", 1.21, 2 * -LevelMix::DUCK_STEP_DB},
        {"a beacon, down", "beacon", 3.0, LevelMix::DUCK_DB},
        {"a line, while it speaks", "speaker", 3.0, LevelMix::DUCK_DB},
        {"a line, after it", "speaker", 6.0, 0.0},
        {"a short effect", "blipper", 1.4, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        MixWorld w;
        w.build(w.map());
        w.run_to(1.0);
        EXPECT_NEAR(w.atmos_db(), 0.0, 1e-9);
        if (c.wake) w.activate(c.wake);
        w.run_to(c.at);
        EXPECT_NEAR(w.atmos_db(), c.duck_db, 1e-6);
    }
}

// The beacon keeps its own gain, and a beacon collected lets the loops back up.
TEST(LevelMix, TheBeaconIsNeverDuckedAndAFoundOneLetsTheLoopsBack) {
    MixWorld w;
    w.build(w.map());
    w.bank.sound("beacon")->set_gain(0.7);
    w.activate("beacon");
    w.run_to(2.0);
    EXPECT_DOUBLE_EQ(w.fake("beacon")->gain(), 0.7);
    EXPECT_NEAR(w.atmos_db(), LevelMix::DUCK_DB, 1e-6);
    w.place({0, 50});
    w.place({1, 50});
    w.run_to(4.0);
    EXPECT_FALSE(w.collectible("beacon").active);  // collected, its chime heard out
    EXPECT_NEAR(w.atmos_db(), 0.0, 1e-9);
}

// A beacon woken while a line speaks is not heard under it: its loop starts
// at the first tick after the line has ended, and not at all if it was
// reached or switched off meanwhile.
TEST(LevelMix, ABeaconsLoopWaitsForTheLineBeforeIt) {
    struct Case {
        const char* label;
        const char* meanwhile;  // at 2.0, during the line
        bool loops;
    } cases[] = {
        {"waits", nullptr, true},
        {"switched off meanwhile", "off", false},
        {"switched off and on again meanwhile", "off and on", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        MixWorld w;
        w.build(w.map());
        w.activate("speaker");
        w.run_to(1.0);  // the line plays from 0.1 to 3.1
        ASSERT_TRUE(w.fake("line")->playing());
        w.activate("beacon");
        w.run_to(2.0);
        EXPECT_FALSE(w.fake("beacon")->playing());
        if (c.meanwhile) {
            w.send(msg::TAV_MESSAGE_DeactivateAgentWithName, named("beacon"));
            if (std::string(c.meanwhile) == "off and on") w.activate("beacon");
        }
        w.run_to(3.05);
        EXPECT_FALSE(w.fake("beacon")->playing());
        w.run_to(3.3);
        EXPECT_EQ(w.fake("beacon")->playing(), c.loops);
        if (c.loops) {
            EXPECT_EQ(w.fake("beacon")->plays(), 1);
        }
    }
}

}  // namespace
}  // namespace quorrel
