/*
 * Builds levels from small Tiled maps, drives them by messages and by time, and checks what the
 * level sends, plays and leaves behind. World::load parses the map, builds the level and delivers
 * what the build queued, so it comes before a call that reaches the player or an agent. After that
 * a test moves the player with place or foot, sends messages, or lets the clock run with run_to.
 * Trigger messages are read back from the bus log, usually from a mark taken just before the
 * action, while sounds are read from the clock's own log. The lifecycle tests at the end watch the
 * order in which a level takes its agents apart.
 */
#include "world/level.h"

#include <gtest/gtest.h>
#include <algorithm>

#include "support/fast_bins.h"
#include "world/world_harness.h"

namespace quorrel {
namespace {

using testing::TiledMap;
using testing::World;
using Names = std::vector<std::string>;

// A room with floors stacked by z: "low" (z 1) under "high" (z 2), "flat"
// without z, and two equal-z twins overlapping side by side.
TiledMap stacked_floors() {
    TiledMap map(400, 400, {{"footstepsPrefix", "foot_room"}, {"OnEnter", "T_RoomIn"}});
    map.player({0, -100});
    map.surface("low", {-50, -50, 100, 100},
                {{"z", "1"},
                 {"footstepsPrefix", "foot_low"},
                 {"OnEnter", "T_LowIn"},
                 {"OnExit", "T_LowOut"},
                 {"OnStep", "T_LowStep"},
                 {"OnExitNotJumping", "T_LowOffFoot"}});
    // Shares y 0 to 50 with "low", so (0, 10) lies in both and (0, 60) in this one alone.
    map.surface("high", {-50, 0, 100, 80},
                {{"z", "2"}, {"footstepsPrefix", "foot_high"}, {"OnEnter", "T_HighIn"}});
    // The player's start (0, -100) lies inside this rectangle, y -120 to -80. Without that the
    // test could not show that z 0 fails to beat the room.
    map.surface("flat", {-50, -120, 100, 40}, {{"footstepsPrefix", "foot_flat"}, {"OnEnter", "T_FlatIn"}});
    // The twins share x 130 to 160: (140, 0) is in both, (170, 0) only in twinB.
    map.surface("twinA", {100, -10, 60, 60}, {{"z", "3"}, {"footstepsPrefix", "foot_twinA"}});
    map.surface("twinB", {130, -10, 60, 60}, {{"z", "3"}, {"footstepsPrefix", "foot_twinB"}},
                "ActionSurface");
    return map;
}

TEST(LevelFloors, HighestZUnderThePlayerIsTheFloorAndEnterAndExitAreLatched) {
    World w;
    w.load(stacked_floors());
    // The first placement enters the room: no surface with a higher z covers
    // the start ("flat" has z 0, the room's own).
    EXPECT_EQ(w.triggered(), Names{"RoomIn"});
    EXPECT_EQ(w.player().footsteps_prefix, "foot_room");

    struct Row {
        Point at;
        const char* prefix;
        Names fired;
    };
    // The rows form one walk and their order matters, since what fires depends on the floor left
    // behind and on what has fired before. LowStep needs the player already on "low", and the
    // later visits to "low" are silent because LowIn was spent in the first row. OnExitNotJumping
    // has no such latch: LowOffFoot comes each time "low" is left.
    const Row rows[] = {
        {{0, -40}, "foot_low", {"LowIn"}},
        {{0, -30}, "foot_low", {"LowStep"}},
        {{0, 10}, "foot_high", {"LowOut", "LowOffFoot", "HighIn"}},  // inside both: z 2 wins
        {{0, 60}, "foot_high", {}},
        {{0, -40}, "foot_low", {}},  // OnEnter and OnExit fire once per level
        {{0, -100}, "foot_room", {"LowOffFoot"}},
        {{-50, -50}, "foot_low", {}},            // lowest edges belong to the rectangle
        {{50, 0}, "foot_room", {"LowOffFoot"}},  // highest x edge does not
        {{140, 0}, "foot_twinA", {}},            // equal z: the earlier in the map wins
        {{170, 0}, "foot_twinB", {}},
        {{0, -100}, "foot_room", {}},
    };
    for (const Row& r : rows) {
        // Cuts the log here, so that the row is compared only with what its own placement fired.
        std::size_t mark = w.log.size();
        w.place(r.at);
        EXPECT_EQ(w.player().footsteps_prefix, r.prefix) << r.at.x << "," << r.at.y;
        EXPECT_EQ(w.triggered(mark), r.fired) << r.at.x << "," << r.at.y;
    }
    // Counted over the whole log, start included: the player stood within "flat" three times and
    // it never became the floor.
    EXPECT_EQ(w.count("TAV_MESSAGE_T_FlatIn"), 0);
}

TEST(LevelFloors, MultipleOnEnterUnlatchesAndASharedIdOnlySteps) {
    World w;
    TiledMap map(400, 400, {{"OnEnter", "T_RoomIn"}});
    map.player({0, -150});
    // The flag is read without regard to capitals or the spaces around it. It frees OnExit as well
    // as OnEnter, so both fire again on the second visit.
    map.surface(
        "again", {-50, -50, 100, 100},
        {{"z", "1"}, {"multipleOnEnter", " Yes "}, {"OnEnter", "T_AgainIn"}, {"OnExit", "T_AgainOut"}});
    map.surface("sharedA", {100, 0, 50, 50},
                {{"z", "1"}, {"surfaceId", "7"}, {"OnEnter", "T_EnterA"}, {"OnStep", "T_StepA"}});
    // The id "7.9" is read as 7, the same as sharedA's. Crossing from A to B is therefore a step
    // on one floor: StepB fires and EnterB does not.
    map.surface("sharedB", {150, 0, 50, 50},
                {{"z", "1"}, {"surfaceId", "7.9"}, {"OnEnter", "T_EnterB"}, {"OnStep", "T_StepB"}});
    w.load(map);
    // Taken after the load, which leaves out the room's first RoomIn. Coming back to the room
    // later adds none, as the room has no multipleOnEnter.
    std::size_t mark = w.log.size();
    for (Point p :
         {Point{0, 0}, Point{0, -150}, Point{0, 0}, Point{0, -150}, Point{120, 10}, Point{170, 10}}) {
        w.place(p);
    }
    EXPECT_EQ(w.triggered(mark), (Names{"AgainIn", "AgainOut", "AgainIn", "AgainOut", "EnterA", "StepB"}));
    EXPECT_EQ(w.player().current_surface_id, 7);
}

TEST(LevelFloors, TempoLimitsAndFloorSoundsFollowThePlayer) {
    World w;
    TiledMap map(400, 400);
    map.player({0, -150});
    map.surface("plain", {-150, 0, 100, 100}, {{"z", "1"}});
    // Neither value gives a usable tempo, one being zero and the other no number, so this floor
    // shows what happens to limits set earlier.
    map.surface("zero", {-50, 0, 100, 100}, {{"z", "1"}, {"tripBPM", "0"}, {"runBPM", "x"}});
    map.surface("custom", {50, 0, 100, 100},
                {{"z", "1"},
                 {"tripBPM", "100"},
                 {"runBPM", "50"},
                 {"tripSound", "trip_mud"},
                 {"shuffleSound", "mud"}});
    w.load(map);
    struct Row {
        Point at;
        double trip, run;
        const char* trip_sound;
    };
    // Order matters here too. The "zero" floor is visited twice and keeps whatever the floor
    // before it left: 350 and 180 after "plain", then 100 and 50 after "custom". The trip sound
    // does not carry over in the same way, and goes back to empty.
    const Row rows[] = {
        {{0, -150}, 280, 180, ""},         // the open floor of a room that sets no tripBPM
        {{-100, 50}, 350, 180, ""},        // a surface that sets none
        {{0, 50}, 350, 180, ""},           // 0 (or unreadable) leaves the player's values
        {{100, 50}, 100, 50, "trip_mud"},  //
        {{0, 50}, 100, 50, ""},            // sounds are copied always, empty included
    };
    for (const Row& r : rows) {
        w.place(r.at);
        EXPECT_EQ(w.player().trip_bpm, r.trip) << r.at.x;
        EXPECT_EQ(w.player().run_bpm, r.run) << r.at.x;
        EXPECT_EQ(w.player().trip_sound, r.trip_sound) << r.at.x;
    }
}

TEST(LevelFloors, MovesWithoutAPairPositionAreIgnored) {
    World w;
    // OnStep gives an accepted move something to fire, since the player already stands on the
    // room's floor.
    TiledMap map(400, 400, {{"OnStep", "T_RoomStep"}});
    map.player({0, 0});
    w.load(map);
    std::size_t mark = w.log.size();
    Params bad;
    // The position is text that looks like a point, not a Point, and must not be parsed. The
    // second message carries no position at all.
    bad.emplace(param::position, std::string("(1, 2)"));
    w.send(msg::TAV_MESSAGE_PlayerMovedToPosition, bad);
    w.send(msg::TAV_MESSAGE_PlayerMovedToPosition);
    EXPECT_TRUE(w.triggered(mark).empty());
}

// Prompts: a room that asks for prompts after 20 s without activity.
TiledMap prompting_room(const std::string& time, const std::string& list) {
    TiledMap map(400, 400, {{"inactivityTime", time}, {"inactivitySounds", list}});
    map.player({0, 0});
    return map;
}

// Reads the clock's log of sounds rather than the bus log, and keeps the start times that
// World::played leaves out.
std::vector<std::pair<double, std::string>> plays(const World& w) {
    std::vector<std::pair<double, std::string>> out;
    for (const auto& e : w.clock.log) {
        if (e.kind == "play") out.emplace_back(e.time, e.name);
    }
    return out;
}

TEST(LevelPrompts, PromptsComeAfterInactivityAndInTurnAfterEachHasEnded) {
    World w;
    w.sound("p1", 3.0);
    w.sound("p2", 4.0);
    w.load(prompting_room("20", "p1&p2"));
    w.run_to(70.0);
    // More than 20 s, tested each tick: 20.1. Then 20 s after p1 ended
    // (its last playing tick, 23.0): 43.1. Then after p2: 67.1.
    auto got = plays(w);
    // Stops the test here when the count is wrong, because the lines below index into the list.
    ASSERT_EQ(got.size(), 3u);
    EXPECT_NEAR(got[0].first, 20.1, 1e-9);
    EXPECT_EQ(got[0].second, "p1");
    EXPECT_NEAR(got[1].first, 43.1, 1e-9);
    EXPECT_EQ(got[1].second, "p2");
    EXPECT_NEAR(got[2].first, 67.1, 1e-9);
    EXPECT_EQ(got[2].second, "p1");
    EXPECT_FALSE(w.fake("p1")->spatialized());
    // The second p1 starts at 67.1 and lasts 3 s, so at 70.0 it is still playing and has not been
    // reported.
    EXPECT_EQ(w.lines_ended, (Names{"p1", "p2"}));
}

TEST(LevelPrompts, AMoveRestartsTheClock) {
    World w;
    w.sound("p1", 1.0);
    w.load(prompting_room("5", "p1"));
    w.run_to(4.0);
    // Without the move the prompt would come at 5.1. The wait now runs from 4.0, so 9.0 is exactly
    // 5 s, which is not yet more than 5, and the next tick at 9.1 plays it.
    w.place({0, 10});
    w.run_to(9.0);
    EXPECT_TRUE(plays(w).empty());
    w.run_to(9.2);
    ASSERT_EQ(plays(w).size(), 1u);
    EXPECT_NEAR(plays(w)[0].first, 9.1, 1e-9);
}

TEST(LevelPrompts, AMissingNameIsASilentTurn) {
    World w;
    w.sound("p1", 1.0);
    w.sound("p2", 1.0);
    w.load(prompting_room("5", "p1&missing&p2"));
    // Late enough for p2, which ends soon after 17, and too early for another turn, which would
    // fall due after 22.
    w.run_to(20.0);
    auto got = plays(w);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].second, "p1");
    EXPECT_NEAR(got[0].first, 5.1, 1e-9);
    // p1 ends at 6.1; the missing slot falls due about 11.1 and plays
    // nothing; p2 follows one inactivity time after that.
    EXPECT_EQ(got[1].second, "p2");
    // Allows one tick of slack, because a silent turn has no sound whose end would fix the moment
    // the next wait starts.
    EXPECT_GE(got[1].first, 16.1 - 1e-9);
    EXPECT_LE(got[1].first, 16.2 + 1e-9);
}

TEST(LevelPrompts, WithoutATimeOrAListNothingPlays) {
    World w;
    w.sound("p1", 1.0);
    // The first half has a list and no time, the second a time and no list. Either one missing
    // must keep the level quiet.
    TiledMap map(400, 400, {{"inactivitySounds", "p1"}});  // time stays infinite
    map.player({0, 0});
    w.load(map);
    w.run_to(60.0);
    EXPECT_TRUE(plays(w).empty());
    Params time;
    time.emplace(param::value, std::string("2"));
    w.send(msg::TAV_MESSAGE_ChangeInactivityTime, time);
    // send delivers at once and does not move the clock, so no tick falls between the new 2 s
    // limit and the emptied list. With p1 still listed, the long silence before would bring it at
    // the next tick.
    w.send(msg::TAV_MESSAGE_ChangeInactivitySoundList);  // no soundList: empty list
    w.run_to(70.0);
    EXPECT_TRUE(plays(w).empty());
}

TEST(LevelPrompts, PausedTimeDoesNotBringAPromptForward) {
    World w;
    w.sound("p1", 1.0);
    w.load(prompting_room("5", "p1"));
    w.run_to(3.0);
    w.level->pause();
    w.run_to(13.0);
    EXPECT_TRUE(plays(w).empty());
    // The wait starts afresh from the time given here: 13 + 5 = 18, so the prompt comes just after
    // 18. The 3 s waited before the pause are not credited, or it would come just after 15.
    w.level->resume(w.clock.now);
    w.run_to(18.0);
    EXPECT_TRUE(plays(w).empty());
    w.run_to(18.2);
    EXPECT_EQ(plays(w).size(), 1u);
}

// Agents and level-wide messages.
TiledMap agents_room() {
    // Four agents with different parts: A ends the level, B starts active, C does not, and M is
    // built as a monster. The name p1 plays only in tests that declare that sound.
    TiledMap map(400, 400, {{"inactivityTime", "5"}, {"inactivitySounds", "p1"}});
    map.player({0, -150});
    map.agent("Sound", "A", {0, 100}, {{"OnCollide", "ShutDownLevel"}});
    map.agent("Sound", "B", {100, 100},
              {{"active", "yes"}, {"OnDeactivate", "T_BOff"}, {"OnActivate", "T_BOn"}});
    map.agent("Sound", "C", {-100, 100}, {{"OnDeactivate", "T_COff"}, {"OnLoad", "T_CLoad"}});
    map.agent("Monster", "M", {0, 150});
    return map;
}

TEST(LevelAgents, ShutDownSparesTheSenderAndStopsThePrompts) {
    World w;
    w.sound("p1", 10.0);
    w.sound("voice", 10.0);
    Level& level = w.load(agents_room());
    w.run_to(5.2);  // the prompt is playing
    ASSERT_TRUE(w.fake("p1")->playing());
    // A starts inactive and without a sound, so both are given by hand. Otherwise the checks that
    // the sender stays active and keeps playing would have nothing to spare.
    GameAgent& a = w.agent("A");
    a.set_active(true);
    a.sound = w.bank.sound("voice");
    a.sound->play();
    std::size_t mark = w.log.size();
    a.trigger("OnCollide");
    // Runs the bus, which carries the trigger's message to the level.
    w.step();
    EXPECT_EQ(w.triggered(mark), (Names{"BOff", "COff"}));  // active or not, every other agent
    auto n = w.names(mark, "TAV_MESSAGE_Disable");
    EXPECT_EQ(n,
              (Names{"TAV_MESSAGE_DisableHands", "TAV_MESSAGE_DisableWalk", "TAV_MESSAGE_DisableRotation"}));
    EXPECT_TRUE(a.active);
    EXPECT_TRUE(a.sound->playing());
    EXPECT_FALSE(w.agent("B").active);
    EXPECT_FALSE(w.fake("p1")->playing());
    EXPECT_TRUE(level.inactivity_sounds.empty());
    // The time becomes 0 rather than infinite, so it is the empty list that keeps prompts from
    // starting during the run to 60.
    EXPECT_EQ(level.inactivity_time, 0.0);
    w.run_to(60.0);
    EXPECT_EQ(w.fake("p1")->plays(), 1);
    EXPECT_TRUE(w.lines_ended.empty());  // a stopped prompt reports no end
}

TEST(LevelAgents, BuildActivatesAgentsThatStartActiveAndAnnouncesTheLevel) {
    World w;
    Level& level = w.load(agents_room());
    ASSERT_EQ(level.agents().size(), 4u);
    EXPECT_TRUE(w.agent("B").active);
    EXPECT_FALSE(w.agent("C").active);
    // B's activation was queued during the build, before the level was announced.
    EXPECT_EQ(w.triggered(), (Names{"BOn", "CLoad"}));
    auto inited = w.names(0, "TAV_MESSAGE_LevelInited");
    ASSERT_EQ(inited.size(), 1u);
    EXPECT_EQ(level.name(), "test_level");
    EXPECT_EQ(w.count(msg::TAV_MESSAGE_SetControlSettingsToDefault), 1);
    // Asked of the level itself, since World::agent dereferences the result and cannot be used for
    // an unknown name.
    EXPECT_EQ(level.agent("nobody"), nullptr);
}

TEST(LevelAgents, EnemyStateReachesOnlyMonsters) {
    World w;
    w.load(agents_room());
    // With nullopt the state parameter is left out altogether, which the monster takes as state 1.
    auto send_state = [&](const char* name, std::optional<double> state) {
        Params p;
        p.emplace(param::name, std::string(name));
        if (state) p.emplace(param::state, *state);
        w.send(msg::TAV_INTERNAL_EnemyState, p);
    };
    send_state("M", 5);
    EXPECT_EQ(w.agent("M").state, 5);
    send_state("M", std::nullopt);
    EXPECT_EQ(w.agent("M").state, 1);
    send_state("B", 5);
    EXPECT_EQ(w.agent("B").state, 0);
    // No agent has this name. There is nothing to compare, and the check is that delivery gets
    // through without one.
    send_state("ghost", 5);
}

TEST(LevelMessages, EndingsAreRecorded) {
    World w;
    Level& level = w.load(agents_room());
    Params next;
    next.emplace(param::name, std::string("quorRel_2"));
    w.send(msg::TAV_MESSAGE_LoadLevelWithName, next);
    EXPECT_TRUE(level.finished);
    EXPECT_EQ(level.next_level, "quorRel_2");
    EXPECT_FALSE(level.game_complete);
    w.send(msg::TAV_MESSAGE_PresentAdiosVC);
    EXPECT_TRUE(level.game_complete);
    // The later ending replaces the earlier one: completing the game also drops the next level
    // recorded above.
    EXPECT_FALSE(level.next_level.has_value());
}

TEST(LevelMessages, SoundsByNameFromTriggers) {
    World w;
    w.sound("boom", 2.0);
    w.sound("line", 5.0);
    TiledMap map(400, 400);
    map.player({0, 0});
    map.agent("Sound", "S", {30, 40}, {{"OnCollide", "PlaySpatialSound:soundName=boom"}});
    // One trigger holds two messages split by "|", the first with its full name and the second
    // without the TAV_MESSAGE_ prefix. The second names an undeclared sound, which must pass
    // quietly.
    map.agent("Sound", "T", {0, 0},
              {{"OnCollide", "TAV_MESSAGE_PortStopSound:soundName=line|PortStopSound:soundName=nothing"}});
    w.load(map);
    w.agent("S").trigger("OnCollide");
    w.step();
    auto boom = w.fake("boom");
    EXPECT_TRUE(boom->playing());
    // The sound was declared without spatializing, so it is the message that turned this on.
    EXPECT_TRUE(boom->spatialized());
    EXPECT_EQ(boom->planar(), (Planar{30, 40, 0}));  // the sender's position

    w.fake("line")->play();
    w.agent("T").trigger("OnCollide");
    w.step();
    EXPECT_FALSE(w.fake("line")->playing());
    // Being stopped does not count as having ended, which is also why a stopped prompt reports no
    // end.
    EXPECT_FALSE(w.fake("line")->ended());
}

TEST(LevelMessages, WallSoundIsTheRoomsOrHitwall) {
    struct Row {
        const char* room_sound;  // nullptr: the room sets none
        std::vector<const char*> declared;
        const char* expected;  // nullptr: nothing plays
    };
    // The last row is the one to keep in mind: a room that names an undeclared sound gets silence,
    // with no fallback to hitwall.
    const Row rows[] = {
        {nullptr, {"hitwall"}, "hitwall"},
        {nullptr, {}, nullptr},
        {"thud", {"hitwall", "thud"}, "thud"},
        {"thud", {"hitwall"}, nullptr},
    };
    for (const Row& r : rows) {
        World w;
        for (const char* n : r.declared) w.sound(n, 0.5, true);
        TiledMap::Props props;
        if (r.room_sound) props.push_back({"hitWallSound", r.room_sound});
        TiledMap map(100, 100, props);
        // Angle 90 faces towards growing y and the wall is at y 50, so a single 5 pixel step from
        // 48 would land on 53.
        map.player({0, 48}, {{"startAngle", "90"}, {"pixelsPerStep", "5"}});
        w.load(map);
        w.foot("L");  // (0, 53) is outside the walls
        // The collision is announced in each row, including those where no sound can play.
        EXPECT_EQ(w.count(msg::TAV_MESSAGE_PlayerDidCollideAWall), 1);
        if (r.expected) {
            ASSERT_EQ(w.played(), Names{r.expected});
            auto s = w.fake(r.expected);
            EXPECT_TRUE(s->send_to_reverb());
            EXPECT_EQ(s->wet_gain(), 0.5);
            EXPECT_TRUE(s->spatialized());  // left as declared
        } else {
            EXPECT_TRUE(w.played().empty());
        }
    }
}

TEST(LevelBuild, PathsPlayerSettingsAndRandomRange) {
    World w;
    TiledMap map(400, 400, {{"footstepsPrefix", "foot_room"}});
    // "oops" is not a number, and the player keeps a step of 5.
    map.player({10, 20}, {{"startAngle", "90"}, {"pixelsPerStep", "oops"}});
    map.path("loop", {{0, 0}, {10, 0}});
    map.path("loop", {{5, 5}});  // a later path of the same name replaces the earlier
    w.load(map);
    Level& level = *w.level;
    ASSERT_NE(level.path_with_name("loop"), nullptr);
    EXPECT_EQ(*level.path_with_name("loop"), (std::vector<Point>{{5, 5}}));
    EXPECT_EQ(level.path_with_name("none"), nullptr);
    Player& p = w.player();
    EXPECT_EQ(p.position(), (Point{10, 20}));
    EXPECT_EQ(p.pixels_per_step, 5.0);
    EXPECT_NEAR(p.orientation_vector.y, 1.0, 1e-12);
    EXPECT_EQ(p.footsteps_prefix, "foot_room");
    EXPECT_EQ(p.footstep_gain, Player::FOOTSTEP_GAIN);
    for (int i = 0; i < 1000; ++i) {
        long r = level.rand();
        ASSERT_GE(r, 0);
        ASSERT_LT(r, 2147483647L);
    }
}

TEST(LevelBuild, SameSeedDrawsTheSameNumbers) {
    auto draws = [](std::uint64_t seed) {
        World w;
        // Seeded before the load, so that any numbers drawn during the build repeat as well. Each
        // call has a World of its own, and nothing carries over from one seed to the next.
        w.rng.seed(seed);
        TiledMap map(100, 100);
        w.load(map);
        std::vector<long> out;
        for (int i = 0; i < 5; ++i) out.push_back(w.level->rand());
        return out;
    };
    EXPECT_EQ(draws(9), draws(9));
    EXPECT_NE(draws(9), draws(10));
}

TEST(LevelLifecycle, PauseHoldsAgentSoundsAndShutdownSilencesEverything) {
    World w;
    w.sound("voice", 10.0);
    w.sound("other", 10.0);
    Level& level = w.load(agents_room());
    GameAgent& b = w.agent("B");
    // The agent holds this sound, while "other" is started by hand and belongs to no agent.
    // Shutdown must silence both.
    b.sound = w.bank.sound("voice");
    b.sound->play();
    w.fake("other")->play();
    level.pause();
    EXPECT_TRUE(w.fake("voice")->paused());
    EXPECT_TRUE(w.player().paused);
    level.resume(w.clock.now);
    EXPECT_TRUE(w.fake("voice")->playing());
    std::size_t mark = w.log.size();
    // Due at 1 s and still waiting when the level shuts down. Running on to 3 s would deliver it
    // if shutdown left it queued.
    w.bus.post_after(1.0, "TAV_MESSAGE_T_Later");
    level.shutdown();
    w.run_to(3.0);
    EXPECT_TRUE(w.triggered(mark).empty());  // no OnDeactivate, nothing pending delivered
    // B is switched off without its OnDeactivate, unlike the ShutDownLevel message, which fires
    // BOff. The level object must outlive this call, because run_to still reads it, and World's
    // destructor calls shutdown a second time.
    EXPECT_FALSE(b.active);
    EXPECT_FALSE(w.fake("voice")->playing());
    EXPECT_FALSE(w.fake("other")->playing());
    EXPECT_EQ(level.monitors().size(), 0u);
}

// What each agent saw of the allocator as its level went.
std::vector<bool> fast_bins_as_agents_went;

struct GoingProbe : GameAgent {
    using GameAgent::GameAgent;
    // Records the allocator's state at the moment this agent is destroyed, in a list outside the
    // level so that it can be read afterwards.
    ~GoingProbe() override { fast_bins_as_agents_went.push_back(testing_support::fast_bins_in_use()); }
};

TEST(LevelLifecycle, ALevelFreesItsBlocksInBulkAndLeavesTheAllocatorAsItWas) {
    if (!testing_support::fast_bins_visible()) GTEST_SKIP() << "this allocator shows no fast bins";
    // The list is global and would otherwise keep entries from an earlier run in the same process.
    fast_bins_as_agents_went.clear();
    TiledMap map(400, 400);
    map.player({0, 0});
    map.agent("Probe", "P1", {10, 10});
    map.agent("Probe", "P2", {20, 20});
    {
        World w;
        // Put together by hand because World::load creates and builds the level in one go, leaving
        // no moment to register the Probe class before the build needs it.
        w.level = std::make_unique<Level>(w.bus, w.bank, nullptr, &w.rng);
        w.level->agent_classes["Probe"] = [](MessageBus& b, const std::string& n, Point p, SoundBank* s,
                                             Level* l) {
            return std::make_unique<GoingProbe>(b, n, p, s, l);
        };
        w.level->build(parse_level(map.json(), "probe"));
        EXPECT_TRUE(testing_support::fast_bins_in_use()) << "a level at play keeps them";
    }
    // World's destructor at the end of the block has destroyed the level and both probes, so there
    // is one entry for each, taken with fast bins off.
    EXPECT_EQ(fast_bins_as_agents_went, (std::vector<bool>{false, false}));
    EXPECT_TRUE(testing_support::fast_bins_in_use());
}

// What each agent saw as its level went: the player and the level's own
// handlers already gone, and it going once.
struct LeavingProbe : GameAgent {
    struct Seen {
        // Kept as a bare address for comparing, since the agent is gone by the time it is read.
        const void* who;
        bool player_gone;
        bool level_handlers_gone;
    };
    // Static, because the records must outlive the agents that write them. The test clears both
    // lists first.
    static inline std::vector<const void*> made;
    static inline std::vector<Seen> went;

    LeavingProbe(MessageBus& b, const std::string& n, Point p, SoundBank* s, Level* l)
        : GameAgent(b, n, p, s, l) {
        made.push_back(this);
    }
    // Reaches the level and the bus through the agent, so both must still be usable while agents
    // are destroyed. As forget also removes what it finds, handlers left too long would show up in
    // the first agent to go and not in those after it.
    ~LeavingProbe() override {
        // forget finds nothing to remove when the level's handlers went first.
        went.push_back({this, level()->player() == nullptr, bus().forget(level()) == 0});
    }
};

TEST(LevelLifecycle, EveryAgentGoesOnceAfterThePlayerAndTheLevelsOwnHandlers) {
    LeavingProbe::made.clear();
    LeavingProbe::went.clear();
    TiledMap map(2000, 2000);
    map.player({0, 0});
    for (int i = 0; i < 40; ++i) {
        map.surface("F" + std::to_string(i), {i * 40.0, 0, 30, 30});
        map.agent("Probe", "P" + std::to_string(i), {i * 40.0 + 10, 10});
    }
    World w;
    w.level = std::make_unique<Level>(w.bus, w.bank, nullptr, &w.rng);
    w.level->agent_classes["Probe"] = [](MessageBus& b, const std::string& n, Point p, SoundBank* s,
                                         Level* l) { return std::make_unique<LeavingProbe>(b, n, p, s, l); };
    w.level->build(parse_level(map.json(), "leaving"));
    ASSERT_EQ(LeavingProbe::made.size(), 40u);
    // Destroys the level without calling shutdown first, so the destructor alone has to keep the
    // order. World's own destructor then finds no level and skips it.
    w.level.reset();

    std::vector<const void*> went;
    for (const auto& seen : LeavingProbe::went) {
        went.push_back(seen.who);
        EXPECT_TRUE(seen.player_gone);
        EXPECT_TRUE(seen.level_handlers_gone);
    }
    // The order in which agents go is not checked, so both lists are sorted. Equal lists then mean
    // that no agent was missed and none went twice.
    std::sort(went.begin(), went.end());
    std::vector<const void*> made = LeavingProbe::made;
    std::sort(made.begin(), made.end());
    EXPECT_EQ(went, made);
    // Nothing of the agents is left on the bus for a later level to reach.
    for (const void* agent : made) EXPECT_EQ(w.bus.forget(agent), 0);
}

}  // namespace
}  // namespace quorrel

namespace quorrel {
namespace {

// A map file as the editor exports it: a room, two overlapping floors, an
// agent that ends the level, a path and the player's start.
TEST(LevelLoad, AnExportedMapWalkedEndToEnd) {
    testing::World w;
    w.level = std::make_unique<Level>(w.bus, w.bank, nullptr, &w.rng);
    w.level->agent_classes["Sound"] = [](MessageBus& b, const std::string& n, Point p, SoundBank* s,
                                         Level* l) { return std::make_unique<GameAgent>(b, n, p, s, l); };
    Level& level = w.level->load(std::string(QUORREL_FIXTURES) + "/world/two_floors.json", "two_floors");
    // Level::load only builds. World::load would also deliver the queued messages, so it is done
    // here by hand.
    w.bus.update(0.0);
    EXPECT_EQ(level.name(), "two_floors");
    EXPECT_EQ(level.rect, (Rect{-160, -120, 320, 240}));
    ASSERT_EQ(level.floors().size(), 2u);
    // The bridge covers y -40 to 80. The far edge does not belong to it, so a player at y 80 is
    // already off.
    EXPECT_EQ(level.floors()[1]->rect, (Rect{-20, -40, 40, 120}));
    EXPECT_EQ(*level.path_with_name("route"), (std::vector<Point>{{-120, -80}, {-40, -80}, {-40, -40}}));
    EXPECT_EQ(w.player().position(), (Point{0, -100}));

    std::vector<std::string> prefixes;
    // Twenty steps are an upper limit, and the walk stops as soon as the bell ends the level.
    for (int i = 0; i < 20 && !level.finished; ++i) {
        w.run_to(1.0 + i);
        w.foot(i % 2 ? "R" : "L");
        // Read after the step, so entry i is the floor reached by step i + 1. From y -100 at 10 a
        // step, entry 6 is at -100 + 70 = -30 and entry 17 at -100 + 180 = 80.
        prefixes.push_back(w.player().footsteps_prefix);
    }
    // Up the bridge (z 2 over the grass), off its far end, into the bell.
    EXPECT_EQ(w.triggered(), (Names{"Room", "Bridge", "OffBridge", "Bell"}));
    EXPECT_EQ(prefixes.front(), "foot_stone");
    EXPECT_EQ(prefixes[6], "foot_wood");    // y = -30
    EXPECT_EQ(prefixes[17], "foot_stone");  // y = 80: past the bridge and the grass
    EXPECT_TRUE(level.finished);
    EXPECT_EQ(level.next_level, "next_level");
}

}  // namespace
}  // namespace quorrel
