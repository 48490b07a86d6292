#include "entities/sound_agent.h"

#include <gtest/gtest.h>

#include <set>

#include "entities/agent_world.h"

namespace quorrel {
namespace {

using testing::AgentWorld;
using testing::grid;
using testing::named;
using testing::TiledMap;
using Names = std::vector<std::string>;

TEST(SoundAgentTrigger, WithoutASoundListItPlaysNothingAndStillCollides) {
    AgentWorld w;
    w.sound("anything", 1.0);
    TiledMap map(400, 400);
    map.player({0, -100});
    map.agent("Sound", "sensor", {0, 50},
              {{"active", "yes"},
               {"speed", "0"},
               {"OnActivate", "T_On"},
               {"OnCollide", "T_Hit"},
               {"OnSoundEnd", "T_End"}});
    w.build(map);
    w.run_to(0.5);
    w.place({0, 40});
    w.place({0, 41});  // the collision registers against where the player stood before
    w.run_to(1.5);
    EXPECT_EQ(w.triggered(), (Names{"On", "Hit"}));
    EXPECT_TRUE(w.clock.log.empty());
    EXPECT_EQ(w.agent("sensor").sound, nullptr);
}

// The activation's messages are delivered before the sound exists; the
// sound starts 0.05 s later, and a deactivation in between does not stop it.
TEST(SoundAgentStart, DelayedAfterActivationAndNotWithdrawnByADeactivation) {
    struct Row {
        const char* label;
        double deactivate_at;  // < 0: never
    };
    for (const Row& r : {Row{"stays active", -1.0}, Row{"deactivated in the delay", 1.02}}) {
        AgentWorld w;
        w.sound("line", 2.0);
        TiledMap map(400, 400);
        map.agent("Sound", "voice", {0, 50},
                  {{"soundList", "line"}, {"OnActivate", "T_On"}, {"OnDeactivate", "T_Off"}});
        w.build(map);
        w.run_to(1.0);
        w.send(msg::TAV_MESSAGE_ActivateAgentWithName, named("voice"));
        ASSERT_EQ(w.times("TAV_MESSAGE_T_On"), std::vector<double>{1.0}) << r.label;
        EXPECT_TRUE(w.clock.log.empty()) << r.label;
        if (r.deactivate_at > 0) {
            w.run_to(r.deactivate_at);
            w.send(msg::TAV_MESSAGE_DeactivateAgentWithName, named("voice"));
            EXPECT_EQ(w.times("TAV_MESSAGE_T_Off").size(), 1u);
        }
        w.run_to(1.2);
        ASSERT_EQ(w.clock.log.size(), 1u) << r.label;
        EXPECT_EQ(w.clock.log[0].name, "line");
        EXPECT_EQ(grid(w.clock.log[0].time), 1.05) << r.label;
        EXPECT_EQ(w.agent("voice").sound, w.bank.sound("line"));
    }
}

TEST(SoundAgentStart, TakesTheAgentsPlacementGainAndLooping) {
    AgentWorld w;
    w.sound("drone", 3.0, false);
    w.sound("flat", 1.0, true);  // an effect: a line would duck the drone
    TiledMap map(400, 400);
    map.agent("Sound", "placed", {30, 70},
              {{"active", "1"},
               {"soundList", "drone"},
               {"spatialized", "true"},
               {"gain", "0.25"},
               {"looping", " YES "}});
    map.agent("Sound", "flat", {-30, 70}, {{"active", "1"}, {"soundList", "flat"}});
    w.build(map);
    w.run_to(0.1);
    auto drone = w.fake("drone");
    EXPECT_TRUE(drone->playing());
    EXPECT_TRUE(drone->spatialized());
    EXPECT_EQ(drone->planar(), (Planar{30, 70, 0}));
    EXPECT_DOUBLE_EQ(drone->gain(), 0.25);
    EXPECT_TRUE(drone->looping());
    auto flat = w.fake("flat");
    EXPECT_TRUE(flat->playing());
    EXPECT_FALSE(flat->spatialized());  // declared positioned, but the agent is not
    EXPECT_DOUBLE_EQ(flat->gain(), 1.0);
    EXPECT_FALSE(flat->looping());
}

// The choice comes from the level's random source: a seed repeats it, and
// over many seeds every entry is taken.
TEST(SoundAgentChoice, PicksFromTheListWithTheLevelsRandomSource) {
    auto choose = [](std::uint64_t seed) {
        AgentWorld w;
        w.rng.seed(seed);
        for (const char* n : {"birds", "wind", "rain", "other"}) w.sound(n, 5.0);
        TiledMap map(400, 400);
        map.agent("Sound", "amb", {0, 50}, {{"active", "1"}, {"soundList", "birds&wind&rain"}});
        w.build(map);
        w.run_to(0.1);
        return w.agent("amb").sound ? w.agent("amb").sound->name() : std::string("none");
    };
    std::set<std::string> seen;
    for (std::uint64_t seed = 1; seed <= 40; ++seed) {
        std::string first = choose(seed);
        EXPECT_EQ(choose(seed), first) << seed;
        seen.insert(first);
    }
    EXPECT_EQ(seen, (std::set<std::string>{"birds", "wind", "rain"}));
}

TEST(SoundAgentChoice, AnEntryThatNamesNoSoundStandsForItsTakes) {
    struct Row {
        const char* list;
        std::set<std::string> allowed;  // empty: silent
    };
    const Row rows[] = {
        {"step", {"step_a", "step_b"}},      // a prefix of declared names
        {"step_b", {"step_b"}},              // an exact name wins
        {"", {"step_a", "step_b", "gong"}},  // one empty entry: anything declared
        {"nothing", {}},                     // neither a name nor a prefix: silent
    };
    for (const Row& r : rows) {
        std::set<std::string> seen;
        for (std::uint64_t seed = 1; seed <= 12; ++seed) {
            AgentWorld w;
            w.rng.seed(seed);
            for (const char* n : {"step_a", "step_b", "gong"}) w.sound(n, 5.0);
            TiledMap map(400, 400);
            map.agent("Sound", "a", {0, 50},
                      {{"active", "1"}, {"soundList", r.list}, {"OnSoundEnd", "T_End"}});
            w.build(map);
            w.run_to(0.1);
            const SoundPtr& s = w.agent("a").sound;
            if (r.allowed.empty()) {
                EXPECT_EQ(s, nullptr) << r.list;
                EXPECT_TRUE(w.clock.log.empty()) << r.list;
                w.run_to(6.0);
                EXPECT_EQ(w.count("TAV_MESSAGE_T_End"), 0) << r.list;
            } else {
                ASSERT_NE(s, nullptr) << r.list;
                EXPECT_TRUE(s->playing());
                seen.insert(s->name());
            }
        }
        if (!r.allowed.empty()) {
            EXPECT_EQ(seen, r.allowed) << r.list;
        }
    }
}

// The end is noticed by the monitors, before the tick of the same step; the
// end trigger runs at that step's drain, so a message the tick queued is
// delivered first and the trigger's own messages follow it.
TEST(SoundAgentEnd, FiresInTheStepItEndsBehindWhatTheStepQueued) {
    AgentWorld w;
    w.sound("line", 0.45);
    TiledMap map(400, 400);
    map.player({0, -100});
    map.agent("Sound", "voice", {0, 50}, {{"active", "1"}, {"soundList", "line"}, {"OnSoundEnd", "T_End"}});
    // Moves on every tick with the player inside its radius: queues T_Tick each tick.
    map.agent("Sound", "buzz", {0, -100},
              {{"active", "1"}, {"speed", "0.001"}, {"collideRadius", "50"}, {"OnCollide", "T_Tick"}});
    w.build(map);
    w.run_to(0.49);
    EXPECT_EQ(w.count("TAV_MESSAGE_T_End"), 0);
    EXPECT_TRUE(w.lines_ended.empty());
    std::size_t mark = w.log.size();
    w.step();  // 0.50: started at 0.05, 0.45 long
    EXPECT_EQ(w.triggered(mark), (Names{"Tick", "End"}));
    EXPECT_EQ(w.lines_ended, Names{"line"});
    EXPECT_EQ(w.sound_agent("voice").sound, w.bank.sound("line"));  // kept after the end
    w.run_to(2.0);
    EXPECT_EQ(w.count("TAV_MESSAGE_T_End"), 1);
    EXPECT_EQ(w.count(msg::TAV_MESSAGE_RemoveFullScreenImage), 1);
}

TEST(SoundAgentEnd, ALoopNeverEndsAndReportsOnlyItsFirstWrap) {
    AgentWorld w;
    w.sound("wind", 0.3);
    TiledMap map(400, 400);
    map.agent("Sound", "amb", {0, 50},
              {{"active", "1"}, {"soundList", "wind"}, {"looping", "true"}, {"OnSoundEnd", "T_End"}});
    w.build(map);
    std::vector<double> told;
    w.run_to(2.0, [&] {
        if (told.size() < w.lines_ended.size()) told.push_back(grid(w.clock.now));
    });
    EXPECT_EQ(told, std::vector<double>{0.35});  // started at 0.05: the pass at 0.35 sees the wrap
    EXPECT_EQ(w.lines_ended, Names{"wind"});
    EXPECT_EQ(w.count("TAV_MESSAGE_T_End"), 0);
    EXPECT_TRUE(w.fake("wind")->playing());
}

TEST(SoundAgentEnd, AStoppedLineReportsNothing) {
    AgentWorld w;
    w.sound("line", 1.0);
    TiledMap map(400, 400);
    map.agent("Sound", "voice", {0, 50},
              {{"active", "1"}, {"soundList", "line"}, {"OnSoundEnd", "T_End"}, {"OnDeactivate", "T_Off"}});
    w.build(map);
    w.run_to(0.5);
    w.send(msg::TAV_MESSAGE_DeactivateAgentWithName, named("voice"));
    w.run_to(3.0);
    EXPECT_EQ(w.triggered(), Names{"Off"});
    EXPECT_TRUE(w.lines_ended.empty());
    EXPECT_EQ(w.count(msg::TAV_MESSAGE_RemoveFullScreenImage), 0);
}

// One sound object per name: the later agent's end watch replaces the
// earlier one's, so only the later agent hears the end.
TEST(SoundAgentEnd, TwoAgentsSharingOneSoundOnlyTheLaterFires) {
    AgentWorld w;
    w.sound("bell", 1.0);
    TiledMap map(400, 400);
    map.agent("Sound", "first", {0, 50},
              {{"active", "1"}, {"soundList", "bell"}, {"OnSoundEnd", "T_FirstEnd"}});
    map.agent("Sound", "second", {0, 60}, {{"soundList", "bell"}, {"OnSoundEnd", "T_SecondEnd"}});
    w.build(map);
    w.run_to(0.2);
    w.send(msg::TAV_MESSAGE_ActivateAgentWithName, named("second"));
    w.run_to(3.0);
    EXPECT_EQ(w.agent("first").sound, w.agent("second").sound);
    EXPECT_EQ(w.sound_events(), (Names{"play bell", "play bell"}));  // restarted at 0.25
    EXPECT_EQ(w.triggered(), Names{"SecondEnd"});
    EXPECT_EQ(w.times("TAV_MESSAGE_T_SecondEnd"), std::vector<double>{1.25});
}

struct SkipWorld : AgentWorld {
    SkipWorld() {
        sound("intro_line", 1.0);
        sound("other_line", 1.0);
    }
    void load(bool skippable = true) {
        if (level) level->shutdown();
        level.reset();
        TiledMap map(400, 400);
        map.agent("Sound", "narrator", {0, 50},
                  {{"active", "1"},
                   {"soundList", "intro_line"},
                   {"skippable", skippable ? "true" : "no"},
                   {"OnSoundEnd", "T_End"}});
        map.agent("Sound", "plain", {0, 60}, {{"active", "1"}, {"soundList", "other_line"}});
        build(map);
    }
    void skip() { send(msg::TAV_INPUT_DoubleTap); }
};

TEST(SoundAgentSkip, OnlyALineHeardToItsEndBeforeCanBeSkipped) {
    SkipWorld w;
    w.load();
    w.run_to(0.5);
    w.skip();  // first hearing: nothing happens
    EXPECT_TRUE(w.fake("intro_line")->playing());
    EXPECT_EQ(w.count(msg::TAV_MESSAGE_ShowSkipButton), 0);
    EXPECT_EQ(w.count(msg::TAV_MESSAGE_RemoveFullScreenImage), 0);
    EXPECT_FALSE(w.progress->can_skip_sound("intro_line"));
    w.run_to(1.2);  // heard to its end: remembered
    EXPECT_EQ(w.triggered(), Names{"End"});
    EXPECT_TRUE(w.progress->can_skip_sound("intro_line"));
    EXPECT_FALSE(w.progress->can_skip_sound("other_line"));  // not skippable: never recorded

    // The next load of the level offers the skip control as the line starts.
    std::size_t mark = w.log.size();
    std::size_t sounds = w.clock.log.size();
    w.load();
    w.run_to(w.clock.now + 0.1);
    EXPECT_EQ(w.count(msg::TAV_MESSAGE_ShowSkipButton), 1);
    double started = w.clock.log[sounds].time;
    w.run_to(started + 0.3);
    w.skip();
    // Hidden once by the skip and once more by the end it runs; OnSoundEnd
    // is queued at once.
    EXPECT_EQ(w.names(mark, "TAV_MESSAGE_RemoveFullScreenImage").size(), 2u);
    EXPECT_EQ(w.triggered(mark), Names{"End"});
    EXPECT_FALSE(w.fake("intro_line")->playing());
    EXPECT_TRUE(w.fake("other_line")->playing());  // the skip reaches only skippable lines
    w.run_to(started + 3.0);                       // the stopped line never reports its own end
    EXPECT_EQ(w.triggered(mark), Names{"End"});
    EXPECT_EQ(w.lines_ended, (Names{"intro_line", "other_line", "other_line"}));
}

TEST(SoundAgentSkip, IgnoredUnlessSkippableActiveAndPlaying) {
    struct Row {
        const char* label;
        bool skippable;
        double deactivate_at;  // < 0: stays active
        double skip_at;
    };
    const Row rows[] = {
        {"not skippable", false, -1, 0.5},
        {"deactivated", true, 0.3, 0.5},
        {"already over", true, -1, 1.5},
    };
    for (const Row& r : rows) {
        SkipWorld w;
        w.progress->save_skippable_sound("intro_line");
        w.load(r.skippable);
        if (r.deactivate_at > 0) {
            w.run_to(r.deactivate_at);
            w.send(msg::TAV_MESSAGE_DeactivateAgentWithName, named("narrator"));
        }
        w.run_to(r.skip_at);
        std::size_t mark = w.log.size();
        EXPECT_FALSE(w.sound_agent("narrator").skip()) << r.label;
        w.skip();
        EXPECT_EQ(w.names(mark), Names{"TAV_INPUT_DoubleTap"}) << r.label;
    }
}

TEST(SoundAgentRails, TheAgentFollowsThePlayerAlongItsRailBeforeTesting) {
    AgentWorld w;
    w.sound("hum", 5.0, true);
    TiledMap map(400, 400);
    map.player({-100, -100});
    map.agent("Sound", "xr", {0, 50},
              {{"active", "1"},
               {"soundList", "hum"},
               {"spatialized", "1"},
               {"looping", "1"},
               {"onXrail", "1"},
               {"OnCollide", "T_X"}});
    map.agent("Sound", "yr", {80, 0}, {{"active", "1"}, {"onYrail", "true"}, {"OnCollide", "T_Y"}});
    w.build(map);
    w.run_to(0.1);
    struct Row {
        Point to;
        Point xr, yr;
        Names fired;
    };
    const Row rows[] = {
        {{-150, 40}, {-150, 50}, {80, 40}, {}},
        // Tests where the player stood, (-150, 40): 10 from xr, which the rail keeps level.
        {{-150, 45}, {-150, 50}, {80, 45}, {"X"}},
        // The rail moves xr away before the test of (-150, 45): nothing.
        {{100, 45}, {100, 50}, {80, 45}, {}},
        {{85, -60}, {85, 50}, {80, -60}, {"X"}},  // (100, 45) is 15.8 from xr at (85, 50)
        {{90, -59}, {90, 50}, {80, -59}, {"Y"}},  // (85, -60) is 5.1 from yr at (80, -59)
    };
    for (const Row& r : rows) {
        std::size_t mark = w.log.size();
        w.place(r.to);
        EXPECT_EQ(w.agent("xr").position(), r.xr) << r.to.x;
        EXPECT_EQ(w.agent("yr").position(), r.yr) << r.to.x;
        EXPECT_EQ(w.triggered(mark), r.fired) << r.to.x;
    }
    EXPECT_EQ(w.fake("hum")->planar(), (Planar{90, 50, 0}));
}

}  // namespace
}  // namespace quorrel
