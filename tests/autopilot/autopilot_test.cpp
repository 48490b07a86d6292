/*
 * Runs the autopilot against a real simulator and checks what it decides: how far it turns, when
 * it steps, which target it picks and which ways it treats as closed. A test describes a level as
 * a Map, load() builds a Sim, a RecordingDriver and an Autopilot on it, and the driver passes each
 * request on to the Sim after noting it. tick() makes one decision, and the test then moves the
 * clock with sim->step(); run() plays on by itself up to a time limit. Expectations compare the
 * driver's notes with the autopilot's own counters and with the state of the level.
 */
#include "autopilot/autopilot.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "core/messages.h"
#include "entities/game_agent.h"
#include "entities/player.h"
#include "sim/sim.h"
#include "sim/sim_fixture.h"
#include "world/level.h"

namespace quorrel {
namespace {

using simtest::GameTree;
using simtest::Map;
using simtest::SoundFile;

// Radians in one degree: the tables below are in degrees, the driver's turns in radians, so
// results are divided by this before they are compared.
constexpr double DEG = std::numbers::pi / 180.0;

// The simulator, with every turn and foot the autopilot asks for written down.
class RecordingDriver : public Driver {
public:
    explicit RecordingDriver(Sim& sim) : sim_(sim) {}
    Level& level() override { return sim_.level(); }
    Player& player() override { return sim_.player(); }
    MoveInterpretor& interpreter() override { return sim_.interpreter(); }
    double now() const override { return sim_.now(); }
    // The request is noted before the simulator answers, so a refused foot is in the list too. The
    // autopilot's steps() leaves refusals out, and a test can tell the two apart by comparing
    // both.
    bool foot(std::string_view f) override {
        feet.emplace_back(f);
        return sim_.foot(f);
    }
    bool turn(double r) override {
        turns.push_back(r);
        return sim_.turn(r);
    }
    void step(double dt) override { sim_.step(dt); }

    std::vector<std::string> feet;
    // Radians, positive to the left: a beacon 10 degrees to the left gives +6 degrees, one 30 to
    // the right gives -6.
    std::vector<double> turns;

private:
    // Not owned: the Sim must outlive the driver.
    Sim& sim_;
};

const std::vector<SoundFile> SOUNDS = {{"hum", 2.0, true}, {"chime", 0.5}, {"foot_stone_s_1", 0.3}};

// The player stands on a cell centre facing north; a beacon waits
// `bearing_offset` degrees to its left (negative: right), `range` units away.
// Its collide radius is tiny, so the test can aim at it from up close.
Map beacon_map(double bearing_offset, double range,
               const std::string& on_collide = "LoadLevelWithName:name=next", double collide_radius = 1.0) {
    // Cells are 10 units wide, so 5 and -195 are the middle of one. A route begins at the centre
    // of the player's cell, which is then the player's own position, and the grid adds no error to
    // the first bearing.
    const Point at{5.0, -195.0};
    // North is 90 degrees, so an offset of 0 lies straight ahead. With offset 30 and range 12 the
    // angle is 120 degrees and the beacon lands at about (-1, -184.6), up and to the left.
    const double b = (90.0 + bearing_offset) * DEG;
    Map map(400, 600, {{"footstepsPrefix", "foot_stone"}});
    map.player(at, {{"startAngle", "90"}, {"pixelsPerStep", "5"}});
    map.agent("Collectible", "beacon", {at.x + range * std::cos(b), at.y + range * std::sin(b)},
              {{"active", "true"},
               {"collideRadius", std::to_string(collide_radius)},
               {"loopSound", "hum"},
               {"collectSound", "chime"},
               {"OnCollide", on_collide}});
    return map;
}

class AutopilotTest : public ::testing::Test {
protected:
    // May be called again within one test: each call starts a new simulation with empty notes and
    // a new autopilot. The order matters, since the driver refers to the Sim and the autopilot to
    // the driver.
    void load(const Map& map) {
        tree.level("test", map);
        tree.playlist("test", SOUNDS);
        sim = std::make_unique<Sim>("test", 1, tree.str());
        driver = std::make_unique<RecordingDriver>(*sim);
        pilot = std::make_unique<Autopilot>(*driver);
    }
    // Lets the hesitation before the first step pass without a turn.
    void pass_walk_start() {
        // Rotation is off before the first tick, so the tick that starts the hesitation cannot use
        // up a turn the test wants to see. It comes back on only after the wait. A failed ASSERT
        // in here leaves this helper, not the test that called it.
        sim->bus().post(msg::TAV_MESSAGE_DisableRotation);
        pilot->tick();
        ASSERT_TRUE(pilot->walk_start());
        // Longer than the longest hesitation, 1.5 seconds, so a step is due at the very next tick
        // whatever delay was drawn.
        sim->step(1.6);
        sim->bus().post(msg::TAV_MESSAGE_EnableRotation);
        ASSERT_TRUE(driver->turns.empty());
        ASSERT_TRUE(driver->feet.empty());
    }

    // Members are destroyed in reverse order, so the autopilot goes first, then the driver, then
    // the Sim, each before the object it refers to. Keep that order when adding members.
    GameTree tree;
    std::unique_ptr<Sim> sim;
    std::unique_ptr<RecordingDriver> driver;
    std::unique_ptr<Autopilot> pilot;
};

// The beacon is 12 units away, nearer than the two cells a waypoint lies ahead, so the autopilot
// aims at the beacon itself and the bearing is exactly the offset. The limit of 25 degrees applies
// to the difference before the turn: at 30 a turn of 6 leaves 24, yet no step is expected in that
// tick.
TEST_F(AutopilotTest, WalkingTurnsAtMostSixDegreesAndStepsOnlyWithinTwentyFive) {
    struct Case {
        double offset;
        // Degrees, with the sign of the offset. Zero means that turn() must not be called at all,
        // not that it is called with 0.
        double turn;
        bool steps;
    } cases[] = {
        {30.0, 6.0, false}, {-30.0, -6.0, false},
        {10.0, 6.0, true},  {5.0, 5.0, true},  // the whole difference when it is under the limit
        {3.0, 0.0, true},                      // within the facing tolerance: no turn at all
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offset);
        load(beacon_map(c.offset, 12.0));
        pass_walk_start();
        pilot->tick();
        if (c.turn == 0.0) {
            EXPECT_TRUE(driver->turns.empty());
        } else {
            ASSERT_EQ(driver->turns.size(), 1u);
            EXPECT_NEAR(driver->turns[0] / DEG, c.turn, 1e-6);
        }
        EXPECT_EQ(driver->feet.size(), c.steps ? 1u : 0u);
        EXPECT_EQ(pilot->steps(), c.steps ? 1 : 0);
    }
}

// With walking off, the autopilot looks at the target and not along a route. At 200 units a
// waypoint would be a cell centre with a bearing of its own, so the exact -4.5 can only come from
// the beacon. Offsets of 3 and 3.5 are left alone, 4.5 is turned in full, and 170 is cut to 6 the
// shorter way round.
TEST_F(AutopilotTest, WaitingFacesTheTargetWithinFourDegrees) {
    struct Case {
        double offset;
        double turn;
    } cases[] = {{3.0, 0.0}, {-3.5, 0.0}, {10.0, 6.0}, {-4.5, -4.5}, {170.0, 6.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offset);
        load(beacon_map(c.offset, 200.0));
        sim->bus().post(msg::TAV_MESSAGE_DisableWalk);
        pilot->tick();
        if (c.turn == 0.0) {
            EXPECT_TRUE(driver->turns.empty());
        } else {
            ASSERT_EQ(driver->turns.size(), 1u);
            EXPECT_NEAR(driver->turns[0] / DEG, c.turn, 1e-6);
        }
        EXPECT_TRUE(driver->feet.empty());
        EXPECT_FALSE(pilot->walk_start());
    }
}

// An offset of 40 is beyond the 25 degrees that normally hold a step back. Rotation has to be
// switched off after pass_walk_start(), which switches it on again.
TEST_F(AutopilotTest, WithoutTurningTheAimDoesNotHoldTheStepBack) {
    load(beacon_map(40.0, 12.0));
    pass_walk_start();
    sim->bus().post(msg::TAV_MESSAGE_DisableRotation);
    pilot->tick();
    EXPECT_TRUE(driver->turns.empty());
    EXPECT_EQ(driver->feet, (std::vector<std::string>{"L"}));
}

TEST_F(AutopilotTest, ARefusedStepKeepsTheFootAndStillWaitsForTheNextGap) {
    load(beacon_map(0.0, 200.0));
    pass_walk_start();
    // Goes to the simulator directly, past the driver, so the only entry in the notes is the
    // autopilot's own refused attempt.
    ASSERT_TRUE(sim->foot("L"));  // the left foot is now locked for two seconds
    const double now = sim->now();
    pilot->tick();
    EXPECT_EQ(driver->feet, (std::vector<std::string>{"L"}));
    EXPECT_EQ(pilot->steps(), 0);
    EXPECT_EQ(pilot->foot(), "L");
    // The steady gap is 0.55 seconds, varied by up to 15 percent either way: 0.4675 to 0.6325. A
    // refusal must set the next time as a step does, or the autopilot would ask again at every
    // tick.
    EXPECT_GE(pilot->next_step(), now + 0.55 * 0.85 - 1e-9);
    EXPECT_LE(pilot->next_step(), now + 0.55 * 1.15 + 1e-9);
    // Nothing more until that time.
    sim->step(0.05);
    pilot->tick();
    EXPECT_EQ(driver->feet.size(), 1u);
}

TEST_F(AutopilotTest, StepsAlternateAtTheSteadyTempo) {
    load(beacon_map(0.0, 300.0));
    std::vector<double> times;
    while (sim->now() < 20.0) {
        const int before = pilot->steps();
        pilot->tick();
        // A rise in steps() marks an accepted step, and the time is read before the clock moves
        // on, so it is the time of the decision.
        if (pilot->steps() > before) times.push_back(sim->now());
        sim->step(Autopilot::TICK);
    }
    // Even after a hesitation of 1.5 seconds and with the longest gaps, 0.6825 each, 18.5 seconds
    // leave room for about 27 steps.
    ASSERT_GE(times.size(), 20u);
    for (std::size_t k = 1; k < times.size(); ++k) {
        const double gap = times[k] - times[k - 1];
        EXPECT_GE(gap, 0.4675 - 1e-9);
        EXPECT_LE(gap, 0.6325 + 0.05 + 1e-9);  // decisions come every 0.05 s
    }
    for (std::size_t k = 1; k < driver->feet.size(); ++k) EXPECT_NE(driver->feet[k], driver->feet[k - 1]);
}

// The fast gap is 60 / (200 * 0.85) = 60 / 170, about 0.353 seconds, and its variation only
// lengthens it, to 0.406 at most. No agent is called dog here: the floor's OnStep action alone is
// enough to make the autopilot hurry.
TEST_F(AutopilotTest, HurriesAcrossAFloorThatGivesItAway) {
    // Trip tempo 200: hurried steps come every 0.353 to 0.406 s, steady
    // ones every 0.4675 to 0.6325 s.
    Map map(400, 600, {{"tripBPM", "200"}, {"footstepsPrefix", "foot_stone"}});
    map.player({5, -295}, {{"startAngle", "90"}, {"pixelsPerStep", "5"}});
    map.surface("gravel", {-200, -300, 400, 150}, {{"z", "1"}, {"OnStep", "AlertEnemyWithName:name=dog"}});
    map.agent("Collectible", "beacon", {5, 250}, {{"active", "true"}, {"loopSound", "hum"}});
    load(map);
    std::vector<std::pair<double, double>> steps;  // (time, y before the step)
    while (sim->now() < 40.0 && sim->player().position().y < 0.0) {
        const int before = pilot->steps();
        const double y = sim->player().position().y;
        pilot->tick();
        if (pilot->steps() > before) steps.emplace_back(sim->now(), y);
        sim->step(Autopilot::TICK);
    }
    int fast = 0, steady = 0;
    for (std::size_t k = 1; k < steps.size(); ++k) {
        const double gap = steps[k].first - steps[k - 1].first;
        // The gravel ends at y = -150. Steps that begin within 10 units of that edge are left out,
        // because the crossing falls there and either tempo may apply. The gap after a step is
        // judged by where that step began.
        if (steps[k - 1].second < -160.0) {
            EXPECT_GE(gap, 60.0 / 170.0 - 1e-9);
            EXPECT_LE(gap, 60.0 / 170.0 * 1.15 + 0.05 + 1e-9);
            ++fast;
        } else if (steps[k - 1].second > -140.0) {
            EXPECT_GE(gap, 0.4675 - 1e-9);
            ++steady;
        }
    }
    EXPECT_GE(fast, 10);
    EXPECT_GE(steady, 10);
}

TEST_F(AutopilotTest, FirstStepComesWithinOneAndAHalfSecondsOfWalkingBeingAllowed) {
    for (std::uint64_t seed = 1; seed <= 6; ++seed) {
        SCOPED_TRACE(seed);
        load(beacon_map(0.0, 300.0));
        // Replaces the autopilot from load() with one that has no preferred target and its own
        // seed, so that several hesitations are tried.
        pilot = std::make_unique<Autopilot>(*driver, std::nullopt, seed);
        sim->bus().post(msg::TAV_MESSAGE_DisableWalk);
        double first = -1.0;
        while (sim->now() < 15.0 && first < 0.0) {
            // Relies on a tick falling on 10.0 seconds. With a TICK that does not divide 10
            // evenly, walking would stay off, first would stay -1 and the lower bound below would
            // fail.
            if (std::abs(sim->now() - 10.0) < 1e-9) sim->bus().post(msg::TAV_MESSAGE_EnableWalk);
            pilot->tick();
            if (pilot->steps() > 0) first = sim->now();
            sim->step(Autopilot::TICK);
        }
        EXPECT_GE(first, 10.0 - 1e-9);
        EXPECT_LE(first, 11.5 + 1e-9);
    }
}

// The gap is 60 / (0.85 * lowest tempo), but not under 0.26. A lowest tempo of 80 gives 60 / 68,
// about 0.88; 280 gives 0.252, which is raised to 0.26. The zero among the floors is skipped, not
// taken as the lowest. The player stands on none of the floors, so the whole level counts.
TEST_F(AutopilotTest, FastGapIsJustUnderTheLowestTripTempo) {
    struct Case {
        std::string room_trip;
        std::vector<std::string> floors;
        double gap;
    } cases[] = {
        {"80", {}, 60.0 / 68.0},
        {"350", {"120", "80", "0"}, 60.0 / 68.0},
        {"280", {}, 0.26},
        {"400", {"300"}, 0.26},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.room_trip);
        Map map(400, 600, {{"tripBPM", c.room_trip}});
        map.player({0, -200}, {{"startAngle", "90"}});
        for (std::size_t k = 0; k < c.floors.size(); ++k)
            map.surface("f" + std::to_string(k), {-200, -100.0 + 50.0 * static_cast<double>(k), 400, 20},
                        {{"tripBPM", c.floors[k]}});
        load(map);
        EXPECT_NEAR(pilot->fast_gap(), c.gap, 1e-9);
    }
}

TEST_F(AutopilotTest, NoTripTempoAnywhereStepsAtTheFastestGap) {
    Map map(400, 600, {{"tripBPM", "0"}});
    map.player({0, -200}, {{"startAngle", "90"}});
    map.surface("f", {-200, 0, 400, 20}, {{"tripBPM", "0"}});
    load(map);
    EXPECT_DOUBLE_EQ(pilot->fast_gap(), Autopilot::FASTEST_GAP);
}

const Map::Props DEADLY = {{"collideRadius", "25"}, {"OnCollide", "ShutDownLevel"}};

// Takes the list by value, so DEADLY itself stays as it is. Entries are appended, not replaced:
// giant_yard() ends up with collideRadius 25 followed by 1200.
Map::Props with(Map::Props props, std::initializer_list<std::pair<std::string, std::string>> more) {
    props.insert(props.end(), more.begin(), more.end());
    return props;
}

// A monster counts even while inactive, other agents only while active, and only if touching them
// ends the level badly: the beacon's own OnCollide, which loads the next level, is no hazard. The
// radius of 39 is the collide radius of 25 plus 14. A hazard that stands still has equal ends.
TEST_F(AutopilotTest, WhatCountsAsAHazard) {
    Map map = beacon_map(0.0, 400.0);
    map.agent("Monster", "sleeper", {100, 0}, with(DEADLY, {{"active", "false"}}));
    map.agent("Sound", "quiet_trap", {-100, 0}, with(DEADLY, {{"active", "false"}}));
    map.agent("Sound", "live_trap", {-100, 100}, with(DEADLY, {{"active", "true"}}));
    map.agent("Sound", "harmless", {-100, 200},
              {{"active", "true"}, {"OnCollide", "PlaySound:soundName=chime"}});
    load(map);
    auto hs = pilot->hazards();
    ASSERT_EQ(hs.size(), 2u);
    EXPECT_EQ(hs[0].from, (Point{100, 0}));
    EXPECT_EQ(hs[0].to, (Point{100, 0}));
    EXPECT_DOUBLE_EQ(hs[0].radius, 39.0);
    EXPECT_EQ(hs[1].from, (Point{-100, 100}));
}

TEST_F(AutopilotTest, AComingMonsterSweepsTwoAndAHalfSecondsAhead) {
    Map map = beacon_map(0.0, 400.0);
    map.agent("Monster", "hound", {0, 100}, with(DEADLY, {{"active", "true"}}));
    load(map);
    GameAgent* hound = sim->level().agent("hound");
    ASSERT_NE(hound, nullptr);
    hound->orientation_vector = {0.0, -2.0};  // not a unit vector: only its direction counts
    hound->speed = 15.0;
    hound->state = 3;
    auto hs = pilot->hazards();
    ASSERT_EQ(hs.size(), 1u);
    EXPECT_NEAR(hs[0].to.x, 0.0, 1e-9);
    // Speed 15 for 2.5 seconds is 37.5 units along the unit direction, so the sweep ends at y =
    // 62.5. Using the vector's length of 2 as well would double that.
    EXPECT_NEAR(hs[0].to.y, 100.0 - 37.5, 1e-9);
    EXPECT_TRUE(pilot->hunted());
    EXPECT_FALSE(pilot->near_moving_hazard());  // the player is 160 below its reach

    auto route = pilot->plan({0.0, 200.0});
    ASSERT_FALSE(route.empty());
    for (const auto& p : route) EXPECT_GT(squared_distance_to_segment(p, hs[0].from, hs[0].to), 39.0 * 39.0);

    // Once inactive, the monster no longer hunts but stays in the list as a standing hazard.
    hound->active = false;
    EXPECT_FALSE(pilot->hunted());
    EXPECT_FALSE(pilot->hazards()[0].moving());
}

TEST_F(AutopilotTest, TopmostFloorDecidesWhetherItAlerts) {
    Map map = beacon_map(0.0, 400.0);
    map.surface("gravel", {-200, -20, 400, 40}, {{"z", "1"}, {"OnEnter", "AlertAllEnemies:to=position"}});
    map.surface("plank", {-20, -20, 40, 40}, {{"z", "2"}});
    map.surface("bell", {100, -20, 40, 40}, {{"z", "1"}, {"OnStep", "AlertEnemyWithName:name=hound"}});
    load(map);
    EXPECT_TRUE(pilot->on_alert_floor(-150, 0));
    EXPECT_FALSE(pilot->on_alert_floor(0, 0));  // the plank lies over the gravel
    EXPECT_TRUE(pilot->on_alert_floor(110, 0));
    EXPECT_FALSE(pilot->on_alert_floor(0, 100));  // no floor at all
}

// The order of choice is the preferred collectible if it is active, then the first active one in
// map order, then a sound that can be shot at. The choice follows the level as it is now, so
// switching agents off moves it down this order until there is no target.
TEST_F(AutopilotTest, TargetIsTheSoundingCollectibleThePreferredOneFirst) {
    Map map(400, 600);
    map.player({0, -200}, {{"startAngle", "90"}});
    auto door = [](bool active) {
        return Map::Props{
            {"active", active ? "true" : "false"}, {"loopSound", "hum"}, {"collectSound", "chime"}};
    };
    map.agent("Collectible", "asleep", {0, 0}, door(false));
    map.agent("Collectible", "left_door", {-100, 200}, door(true));
    map.agent("Collectible", "right_door", {100, 200}, door(true));
    map.agent("Sound", "bell", {0, 250},
              {{"active", "true"}, {"OnEnteringShootRange", "PlaySound:soundName=chime"}});
    load(map);
    ASSERT_NE(pilot->target(), nullptr);
    EXPECT_EQ(pilot->target()->name(), "left_door");
    Autopilot right(*driver, "right_door");
    EXPECT_EQ(right.target()->name(), "right_door");
    Autopilot nobody(*driver, "asleep");
    EXPECT_EQ(nobody.target()->name(), "left_door");

    sim->level().agent("left_door")->set_active(false);
    sim->level().agent("right_door")->set_active(false);
    ASSERT_NE(pilot->target(), nullptr);
    EXPECT_EQ(pilot->target()->name(), "bell");
    sim->level().agent("bell")->set_active(false);
    EXPECT_EQ(pilot->target(), nullptr);
    pilot->tick();  // nothing to do
    EXPECT_TRUE(driver->turns.empty());
    EXPECT_TRUE(driver->feet.empty());
}

TEST_F(AutopilotTest, WaitsInPlaceWhileEveryWayIsClosed) {
    Map map = beacon_map(0.0, 300.0);
    // A wall-to-wall sweep between the player and the beacon.
    map.agent("Monster", "sweeper", {-200, 0}, with(DEADLY, {{"active", "true"}}));
    load(map);
    GameAgent* sweeper = sim->level().agent("sweeper");
    for (int k = 0; k < 40; ++k) {
        // Put back before each tick, so that movement in the simulator cannot shorten the sweep:
        // 160 * 2.5 = 400 units, from one wall to the other. The 40 ticks last 2 seconds, longer
        // than any hesitation, so it is the missing route that keeps the player still.
        sweeper->set_position({-200, 0});
        sweeper->orientation_vector = {1.0, 0.0};
        sweeper->speed = 160.0;  // 400 units in 2.5 s
        pilot->tick();
        sim->step(Autopilot::TICK);
    }
    EXPECT_TRUE(pilot->route().empty());
    EXPECT_EQ(pilot->steps(), 0);
}

// A dog walks its beat up and down the middle of the yard, across a gravel
// strip that calls it to wherever the player steps on it; its touch reloads
// the level.
Map yard_with_dog(bool gravel) {
    Map map(400, 600, {{"footstepsPrefix", "foot_stone"}});
    map.player({0, -250}, {{"startAngle", "90"}, {"pixelsPerStep", "5"}});
    if (gravel)
        map.surface("gravel", {-200, -20, 400, 40}, {{"z", "1"}, {"OnEnter", "AlertAllEnemies:to=position"}});
    map.path("beat", {{0, -60}, {0, 60}});
    map.agent("Monster", "dog", {0, -60},
              {{"active", "true"},
               {"collideRadius", "25"},
               {"speed", "10"},
               {"walkingSpeed", "10"},
               {"chaseSpeed", "15"},
               {"OnLoad", "FollowPathWithName:name=beat"},
               {"OnCollide", "ShutDownLevel|LoadLevelWithName:name=test"}});
    map.agent("Collectible", "door", {0, 250},
              {{"active", "true"},
               {"collideRadius", "20"},
               {"loopSound", "hum"},
               {"OnCollide", "LoadLevelWithName:name=next"}});
    return map;
}

TEST_F(AutopilotTest, GetsPastAPatrollingDogThatTheFloorCallsOver) {
    for (bool gravel : {false, true}) {
        SCOPED_TRACE(gravel ? "with gravel" : "grass only");
        // Walking straight up the middle meets the dog: the danger is real.
        load(yard_with_dog(gravel));
        // Drives the simulator without the autopilot, as a control: if the dog did not catch a
        // player who walks straight on, the wins below would prove nothing.
        for (int k = 0; k < 300 && !sim->level().finished; ++k) {
            sim->foot(k % 2 ? "R" : "L");
            sim->step(0.6);
        }
        ASSERT_TRUE(sim->level().finished);
        ASSERT_EQ(sim->level().next_level, "test");
    }

    for (std::uint64_t seed = 1; seed <= 6; ++seed) {
        SCOPED_TRACE(seed);
        load(yard_with_dog(seed % 2 == 0));
        pilot = std::make_unique<Autopilot>(*driver, std::nullopt, seed);
        EXPECT_TRUE(pilot->run(300.0))
            << "next level " << sim->level().next_level.value_or("-") << " at " << sim->now();
    }
}

TEST_F(AutopilotTest, PlansAcrossTheGravelFarFromTheDog) {
    load(yard_with_dog(true));
    const auto route = pilot->plan({0.0, 250.0});
    ASSERT_FALSE(route.empty());
    int on_gravel = 0;
    for (const auto& p : route) {
        // Cell centres on the strip lie at y = -15, -5, 5 and 15, so the shortest crossing has
        // four points, the least accepted below.
        if (p.y < -20.0 || p.y >= 20.0) continue;
        ++on_gravel;
        EXPECT_GT(std::abs(p.x), 100.0) << "crossed at " << p.x;
    }
    EXPECT_GE(on_gravel, 4);
}

TEST_F(AutopilotTest, RunWinsByReachingTheBeacon) {
    load(beacon_map(20.0, 350.0, "LoadLevelWithName:name=next", 20.0));
    EXPECT_TRUE(pilot->run(120.0));
    EXPECT_TRUE(sim->level().finished);
    EXPECT_EQ(sim->level().next_level, "next");
    EXPECT_GT(pilot->steps(), 50);
}

// The level was loaded as "test", and the beacon loads "test" again. The level is finished, but
// run() reports a win only when a different level comes next.
TEST_F(AutopilotTest, ReloadingTheSameLevelIsNotAWin) {
    load(beacon_map(0.0, 100.0, "LoadLevelWithName:name=test", 20.0));
    EXPECT_FALSE(pilot->run(120.0));
    EXPECT_TRUE(sim->level().finished);
}

TEST_F(AutopilotTest, RunStopsAtTheLimit) {
    load(beacon_map(0.0, 300.0));
    sim->bus().post(msg::TAV_MESSAGE_DisableWalk);
    EXPECT_FALSE(pilot->run(3.0));
    EXPECT_NEAR(sim->now(), 3.0, 1e-9);
    EXPECT_FALSE(sim->level().finished);
}

// A big yard with a sleeping giant between the player and the beacon: the
// way round it is too long to search in one decision.
Map giant_yard() {
    // The giant's radius of 1200 leaves at most 800 units free on either side of it. Being
    // inactive it still closes its cells but does not move, so the same request gives the same
    // route later.
    Map map(4000, 4000, {{"footstepsPrefix", "foot_stone"}});
    map.player({5.0, -1895.0}, {{"startAngle", "90"}, {"pixelsPerStep", "5"}});
    map.agent("Collectible", "beacon", {5.0, 1895.0},
              {{"active", "true"}, {"collideRadius", "1"}, {"loopSound", "hum"}, {"collectSound", "chime"}});
    map.agent("Monster", "giant", {0, 0}, with(DEADLY, {{"active", "false"}, {"collideRadius", "1200"}}));
    return map;
}

// The route comes a few decisions later, the very route one search gives;
// the next search is spread the same way while the player keeps to the
// route it has.
TEST_F(AutopilotTest, ALongSearchIsSpreadOverDecisionsWhileTheLastRouteIsFollowed) {
    Map map = giant_yard();
    load(map);
    pass_walk_start();
    const Point beacon = sim->level().agent("beacon")->position();
    auto tick = [&] {
        pilot->tick();
        sim->step(Autopilot::TICK);
    };

    // Searched in one go from the state the first tick will see. The player takes no step until a
    // route is there, so this stays the right answer however many decisions the spread search
    // needs.
    const auto want = pilot->plan(beacon);
    ASSERT_FALSE(want.empty());
    int decisions = 0;
    do {
        tick();
        ASSERT_TRUE(driver->feet.empty()) << "stepped without a route";
        ASSERT_LT(++decisions, 100);
    } while (pilot->planning());
    EXPECT_GE(decisions, 2);
    EXPECT_EQ(pilot->route(), want);

    // The player turns towards the route and steps; the search of a later
    // step time is spread again, and that step is taken along the route it had.
    const auto first = pilot->route();
    std::vector<Point> next;
    int steps = 0;
    while (!pilot->planning()) {
        ASSERT_LT(sim->now(), 10.0) << "no search took long";
        if (sim->now() >= pilot->next_step()) {
            // A due step also starts a new search from the present position, so the expected route
            // is taken just before each such tick. The last one taken before planning() turns true
            // belongs to the search that was spread.
            next = pilot->plan(beacon);
            steps = pilot->steps();
        }
        tick();
    }
    EXPECT_GE(steps, 1);
    EXPECT_EQ(pilot->steps(), steps + 1);
    // Starts at 1 for the tick that began this search in the loop above.
    decisions = 1;
    while (pilot->planning()) {
        EXPECT_EQ(pilot->route(), first);
        tick();
        ASSERT_LT(++decisions, 100);
    }
    EXPECT_GE(decisions, 2);
    EXPECT_EQ(pilot->route(), next);
}

// While a search goes on, the route followed was planned around the hazards
// as they were: a step towards a hazard's reach waits, and is taken once the
// way is clear again.
TEST_F(AutopilotTest, WhileASearchGoesOnAStepIntoAHazardsReachWaits) {
    Map map = giant_yard();
    map.agent("Sound", "trap", {1000, -1000}, with(DEADLY, {{"active", "false"}, {"collideRadius", "5"}}));
    load(map);
    pass_walk_start();
    auto tick = [&] {
        pilot->tick();
        sim->step(Autopilot::TICK);
    };
    while (pilot->steps() == 0) {
        ASSERT_LT(sim->now(), 10.0);
        tick();
    }
    while (sim->now() < pilot->next_step()) tick();

    // Just past the waypoint, at the step time that begins the next search.
    GameAgent* trap = sim->level().agent("trap");
    const Point at = sim->player().position();
    const Point aim = pilot->waypoint(pilot->route());
    // Scales the way from player to waypoint to a length of 10 and puts the trap that far beyond
    // the waypoint, in line with the next step. Player and waypoint must be apart, since their
    // distance is the divisor.
    trap->set_position(aim + (aim - at) * (10.0 / distance(aim, at)));
    trap->set_active(true);
    const int steps = pilot->steps();
    const std::size_t feet = driver->feet.size();
    for (int k = 0; k < 2; ++k) {
        tick();
        // The search must still be running, or a new route round the trap could explain the
        // missing step. The foot count shows that the autopilot does not even ask.
        ASSERT_TRUE(pilot->planning());
        EXPECT_EQ(pilot->steps(), steps);
        EXPECT_EQ(driver->feet.size(), feet);
    }
    trap->set_active(false);
    tick();
    EXPECT_TRUE(pilot->planning());
    EXPECT_EQ(pilot->steps(), steps + 1);
}

// The first route goes on past 20 units, so the point at 20 is taken; the second ends at 15, short
// of two cells, so its last point is.
TEST_F(AutopilotTest, WaypointIsTwoCellsAheadOrTheGoal) {
    load(beacon_map(0.0, 300.0));
    const Point at = sim->player().position();
    std::vector<Point> route = {at, at + Point{10, 0}, at + Point{20, 0}, at + Point{30, 0}};
    EXPECT_EQ(pilot->waypoint(route), route[2]);
    route = {at, at + Point{10, 0}, at + Point{15, 0}};
    EXPECT_EQ(pilot->waypoint(route), route.back());
}

}  // namespace
}  // namespace quorrel
