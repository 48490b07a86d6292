/*
 * Runs agents inside a small simulated world and checks how they react to player moves, messages
 * and time. A test builds a map from string properties, loads it, then drives the world with
 * placements, sent messages, clock steps or direct calls, and reads back the agent's fields or the
 * trigger messages that went out. The map has to be complete before load, and agents are fetched
 * only after it. A trigger value such as T_Hit goes out as TAV_MESSAGE_T_Hit, and the counts are
 * running totals, so an expectation includes what earlier steps caused. Stepping the clock by 10
 * lets one agent tick pass.
 */
#include "entities/game_agent.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "world/world_harness.h"

namespace quorrel {
namespace {

using testing::TiledMap;
using testing::World;
using Names = std::vector<std::string>;

// A move tests the place the player is leaving, not the one it reaches, so a hit shows up one
// placement late. The total therefore rises at the second and third rows, for the stays at y 40
// and 45, although the third row itself puts the player 50 units away.
TEST(AgentCollision, RegistersOneMoveLateAndNeverAtTheOrigin) {
    World w;
    TiledMap map(400, 400);
    map.player({0, 0});
    map.agent("Sound", "gate", {0, 50}, {{"active", "true"}, {"OnCollide", "T_Hit"}});
    w.load(map);
    struct Row {
        Point to;
        int hits;  // total so far
    };
    const Row rows[] = {
        {{0, 40}, 0},   // tests where the player stood before: (0, 0), never tested
        {{0, 45}, 1},   // tests (0, 40): 10 units away
        {{0, 100}, 2},  // tests (0, 45)
        {{0, 80}, 2},   // tests (0, 100): 50 away
        {{0, 0}, 2},    // tests (0, 80): 30 away
        {{0, 30}, 2},   // tests (0, 0): skipped however close the agent might be
        {{0, 31}, 2},   // tests (0, 30): exactly the radius is outside
    };
    for (const Row& r : rows) {
        w.place(r.to);
        EXPECT_EQ(w.count("TAV_MESSAGE_T_Hit"), r.hits) << r.to.y;
    }
}

// Without a latch, OnCollide fires again on each test that finds the player inside the radius. A
// tick makes that test only when the agent's speed is not zero, so ten ticks add 10 hits at speed
// 10 and none at speed 0.
TEST(AgentCollision, NoLatchWhileInsideAndTicksTestOnlyWhenMoving) {
    struct Row {
        const char* speed;
        int hits_after_ten_ticks;
    };
    for (const Row& r : {Row{"10", 10}, Row{"0", 0}}) {
        World w;
        TiledMap map(400, 400);
        map.player({0, 0});
        map.agent("Sound", "s", {0, 10}, {{"active", "1"}, {"speed", r.speed}, {"OnCollide", "T_Hit"}});
        w.load(map);
        // The player leaves (0, 0), only 10 units from the agent, yet no hit is counted because
        // the origin is not tested. The two hits asserted below come from the next two moves,
        // which test (0, 5) and (0, 6).
        w.place({0, 5});
        w.place({0, 6});  // tests (0, 5): inside
        w.place({0, 7});  // inside again: fires again
        ASSERT_EQ(w.count("TAV_MESSAGE_T_Hit"), 2);
        w.step(100);  // ten ticks; a still agent stays still
        EXPECT_EQ(w.count("TAV_MESSAGE_T_Hit"), 2 + r.hits_after_ten_ticks) << r.speed;
        // Speed alone moves nothing: with no path and no aim the agent has no direction, so even
        // the row with speed 10 ends where it began.
        EXPECT_EQ(w.agent("s").position(), (Point{0, 10}));
    }
}

// OnActivate and OnDeactivate mark a change of state, not the arrival of a message. Of the seven
// sends below, only the first activation and the last deactivation change anything.
TEST(AgentActivation, OnlyChangesActAndMessagesAreAddressedByName) {
    World w;
    TiledMap map(400, 400);
    map.agent("Sound", "door", {0, 50}, {{"OnActivate", "T_On"}, {"OnDeactivate", "T_Off"}});
    // This agent is here to be missed. If an empty name in a message matched agents without a
    // name, "Nameless" would turn up in the triggered list.
    map.agent("Sound", "", {0, 60}, {{"OnActivate", "T_Nameless"}});
    w.load(map);
    auto send = [&](std::string_view msg_name, const char* who) {
        Params p;
        // A null name leaves the parameter out altogether, which is a different case from sending
        // an empty string.
        if (who) p.emplace(param::name, std::string(who));
        w.send(msg_name, p);
    };
    send(msg::TAV_MESSAGE_DeactivateAgentWithName, "door");  // inactive already: nothing
    send(msg::TAV_MESSAGE_ActivateAgentWithName, "door");
    send(msg::TAV_MESSAGE_ActivateAgentWithName, "door");  // no second OnActivate
    send(msg::TAV_MESSAGE_ActivateAgentWithName, "Door");  // names are case-sensitive
    send(msg::TAV_MESSAGE_ActivateAgentWithName, "");      // an empty name addresses nobody
    send(msg::TAV_MESSAGE_ActivateAgentWithName, nullptr);
    send(msg::TAV_MESSAGE_DeactivateAgentWithName, "door");
    // The list holds trigger names without their T_ prefix, in the order sent. Comparing all of it
    // also catches any extra trigger, not just a missing one.
    EXPECT_EQ(w.triggered(), (Names{"On", "Off"}));
}

// A name reaches every agent of that name, in the order the level made them,
// and no other; Level::agent finds the first of the name.
TEST(AgentActivation, SameNamedAgentsAnswerInTheOrderTheyWereMade) {
    World w;
    TiledMap map(400, 400);
    map.agent("Sound", "door", {0, 50}, {{"OnActivate", "T_First"}});
    map.agent("Sound", "gate", {0, 60}, {{"OnActivate", "T_Gate"}});
    map.agent("Sound", "door", {0, 70}, {{"OnActivate", "T_Second"}});
    // "doors" begins with "door", so this agent would answer if names were matched by prefix
    // instead of as a whole.
    map.agent("Sound", "doors", {0, 80}, {{"OnActivate", "T_Doors"}});
    w.load(map);
    Params p;
    p.emplace(param::name, std::string("door"));
    w.send(msg::TAV_MESSAGE_ActivateAgentWithName, p);
    EXPECT_EQ(w.triggered(), (Names{"First", "Second"}));
    EXPECT_EQ(w.agent("door").position(), (Point{0, 50}));
    // The lookup goes through the level because its pointer can say "not found"; an unknown name
    // gives null.
    EXPECT_EQ(w.level->agent("nobody"), nullptr);
}

TEST(AgentActivation, DeactivationStopsAndForgetsTheSound) {
    World w;
    w.sound("hum", 5.0);
    TiledMap map(400, 400);
    map.agent("Sound", "a", {0, 50}, {{"active", "yes"}});
    w.load(map);
    GameAgent& a = w.agent("a");
    // The sound is assigned by hand. Agent and world refer to the same sound object, so the fake
    // shows what the agent does to it.
    a.sound = w.bank.sound("hum");
    a.sound->play();
    a.pause();
    EXPECT_TRUE(w.fake("hum")->paused());
    a.resume();
    EXPECT_TRUE(w.fake("hum")->playing());
    // A sound someone else paused is not resumed by the agent.
    w.fake("hum")->pause();
    // The sound is already paused here, so the agent's pause() has nothing to stop, and resume()
    // restarts only what the agent's own pause() stopped.
    a.pause();
    a.resume();
    EXPECT_TRUE(w.fake("hum")->paused());
    w.fake("hum")->resume();
    // Deactivation both stops the sound and clears the agent's pointer, so code that holds an
    // agent must expect sound to be null afterwards.
    a.set_active(false);
    EXPECT_EQ(a.sound, nullptr);
    EXPECT_FALSE(w.fake("hum")->playing());
}

// Map properties arrive as text. A number that does not parse becomes 0, as with the speed "fast".
// Booleans ignore case and surrounding spaces, and a sound list is split at each "&" with empty
// entries kept, so "x&&y" gives three names.
TEST(AgentProperties, TheSharedTableAndItsConversions) {
    World w;
    TiledMap map(400, 400);
    map.agent("Sound", "a", {0, 50},
              {{"collideRadius", "35.5"},
               {"speed", "fast"},
               {"gain", "0.25"},
               {"soundList", "x&&y"},
               {"spatialized", " TRUE "},
               {"shootRange", "120"},
               {"chaseSound", "growl"},
               {"onCollide", "T_NotATrigger"}});
    w.load(map);
    GameAgent& a = w.agent("a");
    EXPECT_EQ(a.collide_radius, 35.5);
    EXPECT_EQ(a.speed, 0.0);
    EXPECT_EQ(a.gain, 0.25);
    EXPECT_EQ(a.sounds(), (Names{"x", "", "y"}));
    EXPECT_TRUE(a.spatialized);
    EXPECT_EQ(a.shoot_range, 120.0);
    EXPECT_FALSE(a.active);
    // Trigger keys are case-sensitive: "onCollide" with a small o is not taken for OnCollide.
    EXPECT_TRUE(a.triggers().empty());

    Params change;
    change.emplace(param::name, std::string("a"));
    w.send(msg::TAV_MESSAGE_ChangeSoundListOnAgentWithName, change);  // no soundList: unchanged
    EXPECT_EQ(a.sound_list, "x&&y");
    change.emplace(param::soundList, std::string("z"));
    w.send(msg::TAV_MESSAGE_ChangeSoundListOnAgentWithName, change);
    EXPECT_EQ(a.sounds(), Names{"z"});
}

// The trigger fires when the target comes into the player's aim, not while it stays there. Loading
// counts as such an entry, since a start angle of 90 already faces the target on the positive y
// axis.
TEST(AgentFacing, EnteringTheShootRangeIsEdgeTriggered) {
    World w;
    TiledMap map(400, 400);
    map.player({0, 0}, {{"startAngle", "90"}});
    map.agent("Sound", "target", {0, 100}, {{"active", "yes"}, {"OnEnteringShootRange", "T_InSight"}});
    w.load(map);
    EXPECT_TRUE(w.agent("target").is_in_shooting_range);
    EXPECT_EQ(w.count("TAV_MESSAGE_T_InSight"), 1);
    const double deg = std::numbers::pi / 180.0;
    // Angles are in radians and add to the current heading. The three turns below leave the player
    // 5, 15 and 0 degrees off the target: inside, outside, and inside again for the second
    // trigger.
    auto turn = [&](double radians) {
        Params p;
        p.emplace(param::angle, radians);
        w.send(msg::TAV_ACTION_RotatePlayerFromAngle, p);
    };
    turn(5 * deg);  // still within about 11.5 degrees
    EXPECT_EQ(w.count("TAV_MESSAGE_T_InSight"), 1);
    turn(10 * deg);
    EXPECT_FALSE(w.agent("target").is_in_shooting_range);
    turn(-15 * deg);
    EXPECT_EQ(w.count("TAV_MESSAGE_T_InSight"), 2);
}

// All three agents lie straight ahead, so only distance and activity decide. With a range of 60,
// the agent at 50 is in range and the one at 100 is not; the nearest, at 40, is inactive and never
// counts.
TEST(AgentFacing, ShootRangeLimitsTheDistance) {
    World w;
    TiledMap map(400, 400);
    map.player({0, 0}, {{"startAngle", "90"}});
    map.agent("Sound", "near", {0, 50}, {{"active", "yes"}, {"shootRange", "60"}});
    map.agent("Sound", "far", {0, 100}, {{"active", "yes"}, {"shootRange", "60"}});
    map.agent("Sound", "asleep", {0, 40});
    w.load(map);
    EXPECT_TRUE(w.agent("near").is_in_shooting_range);
    EXPECT_FALSE(w.agent("far").is_in_shooting_range);
    EXPECT_FALSE(w.agent("asleep").is_in_shooting_range);
}

// After its last point the path goes on to its first point, (10, 0), not to where the walker
// started.
TEST(AgentPaths, WalksALoopAndAnnouncesTheLastLeg) {
    World w;
    TiledMap map(400, 400);
    map.path("square", {{10, 0}, {10, 10}, {0, 10}});
    map.agent("Sound", "walker", {0, 0},
              {{"active", "yes"}, {"OnLoad", "FollowPathWithName:name=square"}, {"OnPathEnd", "T_End"}});
    w.load(map);
    w.step();  // the OnLoad statement is delivered
    GameAgent& a = w.agent("walker");
    ASSERT_TRUE(a.has_path);
    EXPECT_EQ(a.state, 1);
    EXPECT_EQ(a.wanted_patrol_point, (Point{10, 0}));
    std::vector<std::pair<Point, int>> legs;  // each new goal and the tick it was taken
    std::vector<int> ends_at;                 // OnPathEnd count after each new goal
    Point goal = a.wanted_patrol_point;
    for (int tick = 1; tick <= 45; ++tick) {
        w.step(10);
        // Only changes of goal are recorded, so the first goal, taken before the loop, does not
        // appear in legs.
        if (a.wanted_patrol_point != goal) {
            goal = a.wanted_patrol_point;
            legs.emplace_back(goal, tick);
            ends_at.push_back(w.count("TAV_MESSAGE_T_End"));
        }
    }
    // 1 unit per tick: a 10-unit leg ends the tick the point is reached. The
    // diagonal back to the start (about 14.1) ends at the first tick the
    // distance grows again, one tick's travel past the point.
    std::vector<std::pair<Point, int>> expected{{{10, 10}, 10}, {{0, 10}, 20}, {{10, 0}, 30}, {{10, 10}, 45}};
    // The diagonal leg starts at tick 30. After 14 ticks the agent is about 0.14 short of the
    // point and after 15 about 0.86 beyond it, so the distance has grown and the next goal is
    // taken at tick 45.
    EXPECT_EQ(legs, expected);
    // OnPathEnd goes out as the agent sets off towards the last point.
    EXPECT_EQ(ends_at, (std::vector<int>{0, 1, 1, 1}));
}

// In this message, name is the path and senderName is the agent that is to walk it. The agent
// called "p" would start walking if name were taken for the agent.
TEST(AgentPaths, AddressedByTheSenderOnly) {
    World w;
    TiledMap map(400, 400);
    map.path("p", {{10, 0}});
    map.agent("Sound", "walker", {0, 0}, {{"active", "yes"}});
    map.agent("Sound", "p", {50, 0}, {{"active", "yes"}});  // named like the path
    map.surface("floor", {-100, -100, 200, 200}, {{"z", "1"}, {"OnEnter", "FollowPathWithName:name=p"}});
    map.player({0, -50});
    w.load(map);
    w.step();
    EXPECT_FALSE(w.agent("walker").has_path);  // a surface's trigger sets nobody walking
    EXPECT_FALSE(w.agent("p").has_path);
    Params unsent;
    unsent.emplace(param::name, std::string("p"));
    w.send(msg::TAV_MESSAGE_FollowPathWithName, unsent);  // no senderName: nobody
    EXPECT_FALSE(w.agent("walker").has_path);
    Params missing;
    missing.emplace(param::name, std::string("nowhere"));
    missing.emplace(param::senderName, std::string("walker"));
    // An unknown path leaves the agent as it was, in state 0 and without a path.
    w.send(msg::TAV_MESSAGE_FollowPathWithName, missing);
    EXPECT_FALSE(w.agent("walker").has_path);
    EXPECT_EQ(w.agent("walker").state, 0);

    Params go = unsent;
    go.emplace(param::senderName, std::string("walker"));
    w.send(msg::TAV_MESSAGE_FollowPathWithName, go);
    GameAgent& a = w.agent("walker");
    EXPECT_TRUE(a.has_path);
    // The agent is aimed as soon as the message is handled, before any tick has moved it.
    EXPECT_EQ(a.orientation_vector, (Point{1, 0}));
    Params stop;
    stop.emplace(param::senderName, std::string("walker"));
    w.send(msg::TAV_MESSAGE_StopFollowingPath, stop);
    EXPECT_EQ(a.state, 0);
    EXPECT_EQ(a.orientation_vector, (Point{0, 0}));
    // Stopping clears the state and the direction but keeps the path, so has_path alone does not
    // mean that the agent is walking.
    EXPECT_TRUE(a.has_path);
    Point before = a.position();
    w.step(30);
    EXPECT_EQ(a.position(), before);
}

TEST(AgentMessages, MovedToTheTriggersHostAndSoundsPlayedOnIt) {
    World w;
    w.sound("chime", 1.0);
    w.sound("hum", 5.0, true);
    TiledMap map(400, 400);
    map.agent("Sound", "bell", {0, 0}, {{"spatialized", "yes"}});
    // One trigger value can hold several statements, separated by "|", each with its parameters
    // separated by ";". The move names no position, so the bell goes to where the sender, "post",
    // stands.
    map.agent("Sound", "post", {70, -20},
              {{"OnCollide",
                "MoveObjectToPositionWithName:name=bell|PlaySpatialSoundOnAgentWithName:agentName=bell;"
                "soundName=chime"}});
    w.load(map);
    GameAgent& bell = w.agent("bell");
    bell.sound = w.bank.sound("hum");
    w.agent("post").trigger("OnCollide");
    w.step();
    EXPECT_EQ(bell.position(), (Point{70, -20}));
    EXPECT_EQ(w.fake("hum")->planar(), (Planar{70, -20, 0}));  // its own sound follows
    auto chime = w.fake("chime");
    EXPECT_TRUE(chime->playing());
    EXPECT_TRUE(chime->spatialized());
    EXPECT_FALSE(chime->looping());
    EXPECT_EQ(chime->planar(), (Planar{70, -20, 0}));
    EXPECT_NE(bell.sound, w.bank.sound("chime"));  // a one-off, not the agent's own
}

// The return value is the travel time: (30, 40) is 50 units away, which takes 2.5 at speed 20. The
// call also stores the unit direction and the squared distance, 2500, on the agent.
TEST(AgentAiming, DirectionAndTravelTime) {
    World w;
    TiledMap map(400, 400);
    map.agent("Sound", "a", {0, 0}, {{"speed", "20"}});
    w.load(map);
    GameAgent& a = w.agent("a");
    EXPECT_DOUBLE_EQ(a.find_direction_to(30, 40), 2.5);
    EXPECT_EQ(a.orientation_vector, (Point{0.6, 0.8}));
    EXPECT_EQ(a.squared_distance_from_goal, 2500.0);
    // At zero distance there is no direction to normalise, so both the time and the vector are
    // zero.
    EXPECT_EQ(a.find_direction_to(0, 0), 0.0);
    EXPECT_EQ(a.orientation_vector, (Point{0, 0}));
    a.speed = 0;
    // A speed of 0 also gives 0, not infinity, so a caller cannot tell "already there" from
    // "unable to move" by the result alone.
    EXPECT_EQ(a.find_direction_to(3, 4), 0.0);
}

}  // namespace
}  // namespace quorrel
