/*
 * Drives collectibles through their whole cycle in a simulated level: woken, sounding an intro and
 * then a looping beacon, reached by the player, playing a collect sound and handing over to the
 * next agent. Each test builds a small map, advances the fake clock in 10 ms steps, moves the
 * player by hand and then reads two logs, one of messages sent and one of sounds played and
 * stopped. Expected times follow from the sound lengths registered by the world, so changing a
 * length shifts the moments at which tests look. The last test runs a map file with a monster in
 * it to a win and to a loss.
 */
#include "entities/collectible.h"

#include <gtest/gtest.h>

#include "entities/agent_world.h"
#include "entities/monster.h"

namespace quorrel {
namespace {

using testing::AgentWorld;
using testing::grid;
using testing::named;
using testing::TiledMap;
using Names = std::vector<std::string>;

// A corridor walked along +y: beacon A at y -50, then B at y 50.
struct ChainWorld : AgentWorld {
    // These lengths fix the timetable of the tests: an intro started at 0.5 gives way at 1.0, and
    // a collect sound started at 1.0 ends at 1.3.
    ChainWorld() {
        sound("a_intro", 0.5, true);
        sound("a_loop", 0.4, true);
        sound("a_collect", 0.3);
        sound("b_intro", 0.5, true);
        sound("b_loop", 0.4, true);
        sound("b_collect", 0.3);
        sound("s_line", 0.6);
    }
    // Builds every event name from the tag, so a logged "aCollide" or "bOff" tells which
    // collectible sent it. The extra properties are appended without replacing equal keys, so pass
    // only keys that are not in the base list.
    static TiledMap::Props beacon(const std::string& tag, TiledMap::Props more = {}) {
        TiledMap::Props p = {{"introSound", tag + "_intro"},        {"loopSound", tag + "_loop"},
                             {"collectSound", tag + "_collect"},    {"OnActivate", "T_" + tag + "On"},
                             {"OnCollide", "T_" + tag + "Collide"}, {"OnDeactivate", "T_" + tag + "Off"},
                             {"OnSoundEnd", "T_" + tag + "End"}};
        p.insert(p.end(), more.begin(), more.end());
        return p;
    }
    // The player starts 50 units short of beacon A, which is out of reach: nothing is collected
    // until a test moves the player.
    TiledMap map() const {
        TiledMap m(400, 400);
        m.player({0, -100}, {{"startAngle", "90"}});
        return m;
    }
    // Waking goes through the message bus, so the request itself lands in the message log and is
    // included when a test counts activation messages.
    void activate(const std::string& who) { send(msg::TAV_MESSAGE_ActivateAgentWithName, named(who)); }
    void deactivate(const std::string& who) { send(msg::TAV_MESSAGE_DeactivateAgentWithName, named(who)); }
    // Walks the player onto the point and once more beside it, so the
    // one-move-late collision test sees it there.
    void reach(Point at) {
        place(at);
        place({at.x + 1, at.y});
    }
};

TEST(CollectibleBeacon, ALoopOnlyCollectibleStartsItsBeaconAtOnceAndNeverFiresOnActivate) {
    ChainWorld w;
    TiledMap m = w.map();
    m.agent("Collectible", "a", {0, -50}, {{"loopSound", "a_loop"}, {"OnActivate", "T_aOn"}});
    w.build(m);
    // Set before the collectible is woken, so the gain check below shows that starting the beacon
    // does not reset it.
    w.bank.sound("a_loop")->set_gain(0.7);
    w.run_to(0.5);
    w.activate("a");
    auto loop = w.fake("a_loop");
    ASSERT_TRUE(loop->playing());
    // The newest entry in the sound log is the beacon's start, at the very time of the activation:
    // it does not wait for the agent's next tick.
    EXPECT_EQ(grid(w.clock.log.back().time), 0.5);
    EXPECT_TRUE(loop->looping());
    EXPECT_TRUE(loop->spatialized());
    EXPECT_TRUE(loop->send_to_reverb());
    EXPECT_EQ(loop->reverb_mix(), Collectible::LOOP_REVERB);
    EXPECT_EQ(loop->planar(), (Planar{0, -50, 0}));
    EXPECT_DOUBLE_EQ(loop->gain(), 0.7);  // the beacon keeps the sound's own gain
    w.run_to(3.0);
    EXPECT_TRUE(loop->playing());
    // The map does give this collectible an OnActivate, yet nothing has been triggered 2.5 s after
    // waking.
    EXPECT_EQ(w.triggered(), Names{});
    EXPECT_TRUE(w.agent("a").active);
}

TEST(CollectibleBeacon, AnIntroPlaysOnceThenTheBeaconInTheSameStep) {
    ChainWorld w;
    TiledMap m = w.map();
    m.agent("Collectible", "a", {0, -50}, ChainWorld::beacon("a"));
    w.build(m);
    w.run_to(0.5);
    w.activate("a");
    auto intro = w.fake("a_intro");
    ASSERT_TRUE(intro->playing());
    EXPECT_FALSE(intro->looping());
    EXPECT_TRUE(intro->send_to_reverb());
    EXPECT_EQ(intro->reverb_mix(), Collectible::INTRO_REVERB);
    // Placed before it starts, not from the head until the agent's next tick.
    EXPECT_EQ(intro->planar_at_play(), (Planar{0, -50, 0}));
    w.run_to(2.0);
    // An intro that runs out by itself leaves no "stop" entry; in these logs a "stop" means that
    // something cut the sound off.
    EXPECT_EQ(w.sound_events(), (Names{"play a_intro", "play a_loop"}));
    // Activation at 0.5 plus the 0.5 s intro gives 1.0, so the beacon follows without a gap.
    EXPECT_EQ(grid(w.clock.log[1].time), 1.0);
    EXPECT_EQ(w.agent("a").sound, w.bank.sound("a_loop"));
}

TEST(CollectibleBeacon, AShortOrRepeatedIntroIsSkippedAndAMissingOneSilencesTheBeacon) {
    struct Row {
        const char* intro;
        Names played;
    };
    const Row rows[] = {
        {"", {"play a_loop"}},
        {"x", {"play a_loop"}},       // one character: no intro
        {"a_loop", {"play a_loop"}},  // the beacon itself: no intro
        {"nothing", {}},              // not in the bank: neither intro nor beacon
    };
    // A new world for each row keeps the sound and message logs free of the previous row's
    // entries.
    for (const Row& r : rows) {
        ChainWorld w;
        TiledMap m = w.map();
        m.agent("Collectible", "a", {0, -50},
                {{"active", "1"},
                 {"introSound", r.intro},
                 {"loopSound", "a_loop"},
                 {"collectSound", "a_collect"},
                 {"OnCollide", "T_aCollide"}});
        w.build(m);
        w.run_to(1.0);
        EXPECT_EQ(w.sound_events(), r.played) << r.intro;
        // Silent or not, it is there to be reached.
        w.reach({0, -50});
        EXPECT_EQ(w.triggered(), Names{"aCollide"}) << r.intro;
        EXPECT_TRUE(w.fake("a_collect")->playing()) << r.intro;
    }
}

// The collected flag is the latch: it is set by the first collision and holds off further ones
// while the collectible stays active.
TEST(CollectibleCollect, ReachedOncePerActivationHoweverOftenThePlayerMovesInside) {
    ChainWorld w;
    TiledMap m = w.map();
    m.agent("Collectible", "a", {0, -50}, ChainWorld::beacon("a", {{"active", "1"}}));
    w.build(m);
    w.run_to(1.5);
    for (double y : {-55.0, -52.0, -50.0, -48.0, -45.0}) w.place({0, y});
    // The collect sound started at 1.5 and lasts until 1.8, so at 1.7 the collectible is still in
    // its collected state. Looking after 1.8 would find the flag cleared.
    w.run_to(1.7);  // ticks too: the collectible moves at speed 10 (standing still)
    EXPECT_EQ(w.triggered(), Names{"aCollide"});
    EXPECT_TRUE(w.collectible("a").collected);
    // The beacon went quiet and the collect sound plays flat.
    EXPECT_FALSE(w.fake("a_loop")->playing());
    auto collect = w.fake("a_collect");
    EXPECT_TRUE(collect->playing());
    EXPECT_FALSE(collect->spatialized());
    EXPECT_FALSE(collect->looping());
    // Although it plays flat, the sound is still given the collectible's position before it
    // starts.
    EXPECT_EQ(collect->planar_at_play(), (Planar{0, -50, 0}));
}

// The end of the collect sound is what deactivates a collectible and wakes the next one. With no
// such sound that end never comes, so OnDeactivate, OnSoundEnd and the link to B all stay unused.
TEST(CollectibleCollect, WithoutACollectSoundTheChainStopsAtTheCollision) {
    ChainWorld w;
    TiledMap m = w.map();
    m.agent("Collectible", "a", {0, -50},
            {{"active", "1"},
             {"loopSound", "a_loop"},
             {"nextCollectible", "b"},
             {"OnCollide", "T_aCollide"},
             {"OnDeactivate", "T_aOff"},
             {"OnSoundEnd", "T_aEnd"}});
    m.agent("Collectible", "b", {0, 50}, ChainWorld::beacon("b"));
    w.build(m);
    w.run_to(0.5);
    w.reach({0, -50});
    w.run_to(5.0);
    EXPECT_EQ(w.triggered(), Names{"aCollide"});
    // A is active from the map and not by a message, so even one activation message here would
    // mean that the chain had gone on.
    EXPECT_EQ(w.count(msg::TAV_MESSAGE_ActivateAgentWithName), 0);
    EXPECT_FALSE(w.fake("a_loop")->playing());
    // It stays active and collected for good: silent, and not to be collected a second time.
    EXPECT_TRUE(w.collectible("a").active);
    EXPECT_TRUE(w.collectible("a").collected);
    EXPECT_FALSE(w.collectible("b").active);
}

// A to B to a narration line: each link starts in the step the previous
// collect sound ended, and one collection's messages come in a fixed order.
TEST(CollectibleChain, EachLinkStartsInTheStepThePreviousCollectSoundEnds) {
    ChainWorld w;
    TiledMap m = w.map();
    m.agent("Collectible", "a", {0, -50},
            ChainWorld::beacon("a", {{"active", "1"}, {"nextCollectible", "b"}}));
    m.agent("Collectible", "b", {0, 50}, ChainWorld::beacon("b", {{"nextCollectible", "s"}}));
    m.agent("Sound", "s", {0, 100}, {{"soundList", "s_line"}, {"OnActivate", "T_sOn"}});
    w.build(m);
    w.run_to(1.0);
    // Remembers the length of the message log, so that later checks see only what was sent from
    // here on.
    std::size_t mark = w.log.size();
    w.reach({0, -50});
    EXPECT_EQ(w.triggered(mark), Names{"aCollide"});
    // One step before the end of the collect sound, to show that the handover does not come early.
    w.run_to(1.29);
    EXPECT_TRUE(w.collectible("a").active);
    mark = w.log.size();
    w.step();  // 1.30: the collect sound started at 1.00 has ended
    EXPECT_EQ(w.names(mark),
              (Names{"TAV_MESSAGE_ActivateAgentWithName", "TAV_MESSAGE_T_aOff", "TAV_MESSAGE_T_aEnd"}));
    EXPECT_EQ(w.log[mark].params.text(param::name), "b");
    EXPECT_FALSE(w.collectible("a").active);
    // The latch and the sound are cleared on deactivation, which lets the same collectible be
    // woken and reached again.
    EXPECT_FALSE(w.collectible("a").collected);
    EXPECT_EQ(w.agent("a").sound, nullptr);
    EXPECT_TRUE(w.collectible("b").active);
    EXPECT_TRUE(w.fake("b_intro")->playing());
    EXPECT_EQ(w.fake("b_intro")->planar_at_play(), (Planar{0, 50, 0}));
    EXPECT_EQ(grid(w.clock.log.back().time), 1.3);

    // B's intro runs from 1.3 to 1.8, so its beacon is sounding by 2.0.
    w.run_to(2.0);  // B's intro has given way to its beacon
    w.reach({0, 50});
    w.run_to(2.29);
    mark = w.log.size();
    w.step();  // 2.30: B's collect sound ends; the sound agent is woken
    // The woken agent queues its OnActivate between B's OnDeactivate and OnSoundEnd.
    EXPECT_EQ(w.names(mark), (Names{"TAV_MESSAGE_ActivateAgentWithName", "TAV_MESSAGE_T_bOff",
                                    "TAV_MESSAGE_T_sOn", "TAV_MESSAGE_T_bEnd"}));
    w.run_to(2.4);
    EXPECT_EQ(w.sound_events(),
              (Names{"play a_intro", "play a_loop", "stop a_loop", "play a_collect", "play b_intro",
                     "play b_loop", "stop b_loop", "play b_collect", "play s_line"}));
    EXPECT_EQ(grid(w.clock.log.back().time), 2.35);
}

TEST(CollectibleChain, DeactivationStopsWhateverPlaysAndEndsTheChainThere) {
    struct Row {
        const char* label;
        double deactivate_at;
        Names played;
    };
    // Activated at 0.5: intro until 1.0, beacon, reached at 1.5, collect sound until 1.8.
    const Row rows[] = {
        {"during the intro", 0.8, {"play a_intro", "stop a_intro"}},
        {"during the beacon", 1.2, {"play a_intro", "play a_loop", "stop a_loop"}},
        {"during the collect sound",
         1.7,
         {"play a_intro", "play a_loop", "stop a_loop", "play a_collect", "stop a_collect"}},
    };
    for (const Row& r : rows) {
        ChainWorld w;
        TiledMap m = w.map();
        m.agent("Collectible", "a", {0, -50}, ChainWorld::beacon("a", {{"nextCollectible", "b"}}));
        m.agent("Collectible", "b", {0, 50}, ChainWorld::beacon("b"));
        w.build(m);
        w.run_to(0.5);
        w.activate("a");
        // The first two rows go straight to their deactivation time. The third halts at 1.5 to
        // collect, then goes on to 1.7, when 0.1 s of the collect sound is left.
        w.run_to(r.deactivate_at < 1.5 ? r.deactivate_at : 1.5);
        if (r.deactivate_at > 1.5) {
            w.reach({0, -50});
            w.run_to(r.deactivate_at);
        }
        w.deactivate("a");
        // Long enough for any of the sounds to have run out, so a late handover to B would show up
        // in the checks.
        w.run_to(4.0);
        EXPECT_EQ(w.sound_events(), r.played) << r.label;
        // OnDeactivate fires however the collectible is switched off, but OnSoundEnd needs the
        // collect sound to finish by itself.
        EXPECT_EQ(w.count("TAV_MESSAGE_T_aEnd"), 0) << r.label;
        EXPECT_EQ(w.count("TAV_MESSAGE_T_aOff"), 1) << r.label;
        EXPECT_EQ(w.count(msg::TAV_MESSAGE_ActivateAgentWithName), 1) << r.label;  // only ours
        EXPECT_FALSE(w.collectible("b").active) << r.label;
        EXPECT_FALSE(w.collectible("a").collected) << r.label;
    }
}

TEST(CollectibleChain, AFinishedCollectibleRunsTheSameCycleWhenWokenAgain) {
    ChainWorld w;
    TiledMap m = w.map();
    m.agent("Collectible", "a", {0, -50}, ChainWorld::beacon("a"));
    w.build(m);
    // Both rounds follow the same timetable: intro over after 0.5 s, reached after 1.0 s, collect
    // sound over after 1.3 s.
    for (double start : {0.5, 3.0}) {
        w.run_to(start);
        w.activate("a");
        w.run_to(start + 1.0);
        w.reach({0, -50 + start});
        // Takes the player back to the start, so the second round does not begin with the player
        // standing at the beacon.
        w.place({0, -100});
        w.run_to(start + 2.0);
    }
    EXPECT_EQ(w.triggered(), (Names{"aCollide", "aOff", "aEnd", "aCollide", "aOff", "aEnd"}));
    EXPECT_FALSE(w.agent("a").active);
}

// The fixture level: a welcome line wakes the first lamp; reaching it gives
// the player away to the ghoul and wakes the second lamp, whose end wins
// the level. A player who stands still is caught.
TEST(CollectibleLevel, AFixtureLevelIsWonAlongTheChainOrLostToTheMonster) {
    struct Row {
        const char* label;
        bool run_for_it;
        const char* next_level;
    };
    // Winning leads to the next level, while being caught names the same level again.
    for (const Row& r : {Row{"runs for the second lamp", true, "lantern_hunt_2"},
                         Row{"stands still", false, "lantern_hunt"}}) {
        AgentWorld w;
        const std::pair<const char*, double> sounds[] = {
            {"n_welcome", 1.0}, {"lamp_intro", 0.5}, {"lamp_loop", 0.4}, {"lamp_collect", 0.3},
            {"g_idle", 2.0},    {"g_aware", 1.0},    {"g_chase", 1.0},   {"g_gone", 0.5},
        };
        for (const auto& [name, length] : sounds) w.sound(name, length, true);
        w.load_file(std::string(QUORREL_FIXTURES) + "/agents/lantern_hunt.json", "lantern_hunt");
        const Monster& ghoul = w.monster("ghoul");

        w.run_to(1.0);
        EXPECT_TRUE(w.fake("n_welcome")->playing()) << r.label;
        EXPECT_FALSE(w.agent("lamp1").active) << r.label;
        w.run_to(1.1);  // the line ended at 1.05 and its OnSoundEnd woke the lamp
        EXPECT_TRUE(w.fake("lamp_intro")->playing()) << r.label;
        // Hearing the line to its end is recorded in the progress, which is what lets it be
        // skipped later.
        EXPECT_TRUE(w.progress->can_skip_sound("n_welcome")) << r.label;
        w.run_to(2.0);
        EXPECT_TRUE(w.fake("lamp_loop")->playing()) << r.label;
        // Two moves, because the collision test runs one move late: the second move is the one
        // that finds the player at y -115.
        w.place({0, -115});
        w.place({0, -112});
        EXPECT_EQ(ghoul.monster_state(), Monster::State::alert_position) << r.label;
        EXPECT_TRUE(w.fake("lamp_collect")->playing()) << r.label;
        // The collect sound began at 2.0 and ended at 2.3, which switched the first lamp off and
        // the second on.
        w.run_to(2.35);
        EXPECT_FALSE(w.agent("lamp1").active) << r.label;
        EXPECT_TRUE(w.agent("lamp2").active) << r.label;
        // The loop had been sounding for the first lamp; its position at y 100 shows that the
        // second lamp has taken it over.
        EXPECT_EQ(w.fake("lamp_loop")->planar(), (Planar{0, 100, 0})) << r.label;

        if (r.run_for_it) {
            w.run_to(4.0);
            EXPECT_EQ(ghoul.monster_state(), Monster::State::go_to_position) << r.label;
            // The test made on the last move sees the player at y 90, ten units short of the lamp.
            for (double y : {60.0, 90.0, 95.0}) w.place({0, y});
        }
        w.run_to(12.0);
        EXPECT_TRUE(w.level->finished) << r.label;
        EXPECT_EQ(w.level->next_level, r.next_level) << r.label;
        // Exactly one load request, whichever way the level ends.
        EXPECT_EQ(w.count(msg::TAV_MESSAGE_LoadLevelWithName), 1) << r.label;
        // Compares two truth values: the ghoul must be attacking if the player stood still, and
        // must not be if the player ran.
        EXPECT_EQ(ghoul.monster_state() == Monster::State::attack, !r.run_for_it) << r.label;
    }
}

}  // namespace
}  // namespace quorrel
