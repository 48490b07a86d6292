/*
 * Tests how timed steps become movement, footsteps, trips and messages. Each test declares its
 * sounds, loads a map into a World, then drives the player with foot presses at chosen game times,
 * messages or direct calls. It then checks the player's fields against two growing records, the
 * message log and the log of played sounds. The tempo history ties much of this together: earlier
 * step times decide whether the player walks, runs or trips, and which speed tag the next footstep
 * carries. The floor underfoot supplies sounds and the trip tempo, so many expectations depend on
 * where a step lands.
 */
#include "entities/player.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <set>

#include "world/world_harness.h"

namespace quorrel {
namespace {

using testing::TiledMap;
using testing::World;
using Names = std::vector<std::string>;

// A big room (walls far away) with its own footstep bank; the player starts
// at the centre facing forwards (+y), 5 units a step.
struct Walker {
    World w;

    // Declares eight sounds for one bank: two speed tags, two feet and two takes, as in
    // foot_room_s1_L_a. steps_at depends on this name shape, because it finds the tag by counting
    // back from the end.
    void declare_feet(const std::string& prefix) {
        for (const char* tag : {"s1", "s3"}) {
            for (const char* foot : {"L", "R"}) {
                for (const char* take : {"a", "b"})
                    w.sound(prefix + "_" + tag + "_" + foot + "_" + take, 0.2);
            }
        }
    }
    // A room given by the caller replaces the default properties as a whole and is not merged with
    // them. That is why table rows which only want another tripBPM still repeat footstepsPrefix.
    Level& load(TiledMap::Props room = {{"footstepsPrefix", "foot_room"}},
                const std::string& name = "test_level") {
        // The foot_room bank is declared whatever prefix the room names, so a test that needs
        // another bank has to declare it itself.
        declare_feet("foot_room");
        TiledMap map(1000, 1000, room);
        map.player({0, 0}, {{"startAngle", "90"}, {"pixelsPerStep", "5"}});
        return w.load(map, name);
    }

    struct Step {
        int state;
        std::string tag;  // speed tag of the footstep heard ("" when none)
        Names events;     // the player's own announcements during the step, in order
    };
    // Steps at the given game times, alternating feet from the left.
    std::vector<Step> steps_at(const std::vector<double>& times) {
        std::vector<Step> out;
        for (std::size_t i = 0; i < times.size(); ++i) {
            w.run_to(times[i]);
            // Both log lengths are taken after the clock has moved and before the foot goes down.
            // Anything that fires while time passes, such as a recovery from a trip, is therefore
            // not counted as part of the step.
            std::size_t mark = w.log.size(), sounds = w.clock.log.size();
            // The foot depends on the index within this call, so every call begins with the left
            // one again. A test that splits its steps over two calls gets L, R only if the first
            // call had an even number of steps.
            w.foot(i % 2 == 0 ? "L" : "R");
            Step s{w.player().state, "", {}};
            for (std::size_t k = sounds; k < w.clock.log.size(); ++k) {
                const std::string& n = w.clock.log[k].name;
                // The last six characters of foot_room_s1_L_a are s1_L_a, and the first two of
                // those are the tag. If a step played several foot_ sounds, the last one would
                // win.
                if (n.starts_with("foot_")) s.tag = n.substr(n.size() - 6, 2);
            }
            // Only these five messages are kept. State changes, moves and the step action itself
            // are also logged, but would clutter each expected row.
            for (const auto& n : w.names(mark)) {
                if (n == msg::TAV_MESSAGE_PlayerStartsToRun || n == msg::TAV_MESSAGE_PlayerDidTrip ||
                    n == msg::TAV_MESSAGE_PlayerDidCollideAWall || n == msg::TAV_MESSAGE_AlertAllEnemies ||
                    n == msg::TAV_MESSAGE_AlertEnemiesWithinRadius) {
                    // Searching from index 4 skips the underscore after TAV, so the cut falls
                    // after the second one: TAV_MESSAGE_PlayerDidTrip becomes PlayerDidTrip.
                    s.events.push_back(n.substr(n.find('_', 4) + 1));
                }
            }
            out.push_back(s);
        }
        return out;
    }
    static std::vector<double> every(double interval, int n, double from = 1.0) {
        std::vector<double> t;
        // Each time is computed from its index instead of by repeated adding, so errors do not
        // build up, and is then rounded to a microsecond. every(0.2, 4) gives 1.0, 1.2, 1.4, 1.6.
        for (int i = 0; i < n; ++i) t.push_back(std::round((from + i * interval) * 1e6) / 1e6);
        return t;
    }
};

// Walker is kept apart from the fixture so that a table test can build a fresh world for each row,
// while ordinary tests use its members directly. The leading :: selects GoogleTest's own
// namespace.
struct Walk : ::testing::Test, Walker {};

// A tolerance is needed because a heading of 90 degrees goes through floating-point sine and
// cosine, and the cosine of a rounded pi/2 is tiny but not exactly zero.
void expect_near(Point got, Point want) {
    EXPECT_NEAR(got.x, want.x, 1e-9);
    EXPECT_NEAR(got.y, want.y, 1e-9);
}

void expect_steps(const std::vector<Walker::Step>& got, const std::vector<Walker::Step>& want) {
    // A fatal assertion leaves only this helper, which is enough to keep the loop from indexing
    // past the shorter list. The calling test carries on.
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].state, want[i].state) << "step " << i + 1;
        EXPECT_EQ(got[i].tag, want[i].tag) << "step " << i + 1;
        EXPECT_EQ(got[i].events, want[i].events) << "step " << i + 1;
    }
}

// The expected rows fit a tempo check made before the step's own stamp is added, and only once
// three stamps exist. At 240 a minute the third step has two stamps behind it and still walks; the
// fourth has three and runs.
TEST_F(Walk, TempoDecidesWalkRunAndTrip) {
    struct Case {
        const char* what;
        TiledMap::Props room;
        std::vector<double> times;
        std::vector<Step> expected;
    };
    const Names run{"PlayerStartsToRun"};
    const Names trip{"PlayerDidTrip", "AlertAllEnemies"};
    // In the slowing row, the sixth step has intervals 0.25, 0.25, 0.25 and 0.5 behind it, about
    // 192 a minute, so it still runs. The seventh has 0.25, 0.25, 0.5 and 0.5, which is 160 and
    // below the running threshold of 180. The tag is judged separately from the state: it falls
    // back to s1 at step six, one step before the state returns to 1.
    const std::vector<Case> cases{
        {"240 a minute runs at the fourth step",
         {{"footstepsPrefix", "foot_room"}},
         every(0.25, 4),
         {{1, "s1", {}}, {1, "s3", {}}, {1, "s3", {}}, {2, "s3", run}}},
        {"150 a minute walks; a single stamp reads as infinite",
         {{"footstepsPrefix", "foot_room"}},
         every(0.4, 5),
         {{1, "s1", {}}, {1, "s3", {}}, {1, "s1", {}}, {1, "s1", {}}, {1, "s1", {}}}},
        {"300 a minute trips at the fourth step on open floor",
         {{"footstepsPrefix", "foot_room"}},
         every(0.2, 4),
         {{1, "s1", {}}, {1, "s3", {}}, {1, "s3", {}}, {3, "s3", trip}}},
        {"100 a minute trips where the trip tempo is 80",
         {{"footstepsPrefix", "foot_room"}, {"tripBPM", "80"}},
         every(0.6, 4),
         {{1, "s1", {}}, {1, "s3", {}}, {1, "s1", {}}, {3, "s1", trip}}},
        {"slowing down walks again once the last four intervals allow it",
         {{"footstepsPrefix", "foot_room"}},
         {1.0, 1.25, 1.5, 1.75, 2.25, 2.75, 3.25},
         {{1, "s1", {}},
          {1, "s3", {}},
          {1, "s3", {}},
          {2, "s3", run},
          {2, "s3", {}},
          {2, "s1", {}},
          {1, "s1", {}}}},
        {"a room that cannot trip",
         {{"footstepsPrefix", "foot_room"}, {"tripBPM", "10000"}},
         every(0.1, 5),
         {{1, "s1", {}}, {1, "s3", {}}, {1, "s3", {}}, {2, "s3", run}, {2, "s3", {}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new world for each row keeps the tempo history, speed tag and clock of one case from
        // leaking into the next.
        Walker fresh;
        fresh.load(c.room);
        expect_steps(fresh.steps_at(c.times), c.expected);
    }
}

TEST_F(Walk, ATrippingStepStillMovesAndTheRecoveryComesTwoSecondsLater) {
    w.sound("trip_fall", 1.0, true);
    TiledMap map(1000, 1000, {{"footstepsPrefix", "foot_room"}});
    map.player({0, 0}, {{"startAngle", "90"}, {"OnTrip", "T_Tripped"}});
    declare_feet("foot_room");
    w.load(map);
    // Steps 0.2 s apart make 300 a minute, above the default trip tempo of 280. The fourth step,
    // at 1.6 s, is the one that trips, and its move still counts: four steps of 5 units end at y =
    // 20.
    auto steps = steps_at(every(0.2, 4));
    ASSERT_EQ(steps.back().state, 3);
    Player& p = w.player();
    expect_near(p.position(), {0, 20});
    EXPECT_EQ(w.count("TAV_MESSAGE_T_Tripped"), 1);
    auto trip_sound = w.fake("trip_fall");
    EXPECT_TRUE(trip_sound->playing());
    EXPECT_FALSE(trip_sound->spatialized());
    // The alert gives where the player stood before the tripping step.
    const testing::Delivery* alert = nullptr;
    for (const auto& d : w.log) {
        if (d.name == msg::TAV_MESSAGE_AlertAllEnemies) alert = &d;
    }
    ASSERT_NE(alert, nullptr);
    ASSERT_TRUE(alert->params.point(param::position));
    expect_near(*alert->params.point(param::position), {0, 15});
    EXPECT_EQ(alert->params.text(param::to), "position");
    EXPECT_TRUE(alert->params.flag(param::snarl));
    EXPECT_EQ(p.walk_times.size(), 1u);  // the tripping step's own stamp

    // The recovery is timed from the tripping step at 1.6 s. At 3.59 s the player is still down;
    // at exactly 3.6 s the state is 0 again and the history has been emptied.
    w.run_to(1.6 + 1.99);
    EXPECT_EQ(p.state, 3);
    w.run_to(1.6 + 2.0);
    EXPECT_EQ(p.state, 0);
    EXPECT_TRUE(p.walk_times.empty());
    EXPECT_EQ(p.walk_bpm, 0.0);
    // The history is gone but the tag is not: the first two steps after
    // recovering sound like running.
    auto after = steps_at(every(1.0, 3, 5.0));
    expect_steps(after, {{1, "s3", {}}, {1, "s3", {}}, {1, "s1", {}}});
}

TEST_F(Walk, TripSoundIsTheFloorsOrAnyTripSound) {
    w.sound("trip_a", 1.0);
    w.sound("big_trip_b", 1.0);
    w.sound("slip", 1.0);
    TiledMap map(1000, 1000, {{"footstepsPrefix", "foot_room"}});
    map.player({0, 0}, {{"startAngle", "90"}});
    map.surface("ice", {-50, 100, 100, 100}, {{"z", "1"}, {"tripSound", "slip"}});
    declare_feet("foot_room");
    w.load(map);
    std::set<std::string> heard;
    // The choice between the two names varies from call to call, so the loop repeats until missing
    // one of them is very unlikely. "slip" must not turn up, since its name does not contain
    // "trip". Calling trip() on a player who is already down still plays a sound.
    for (int i = 0; i < 40; ++i) {
        w.player().trip();
        heard.insert(w.played().back());
    }
    EXPECT_EQ(heard, (std::set<std::string>{"big_trip_b", "trip_a"}));
    // The ice covers y from 100 to 200, so this point lies on it and the floor's own sound takes
    // over from the general choice.
    w.place({0, 150});
    w.player().trip();
    EXPECT_EQ(w.played().back(), "slip");
    w.player().trip_sound = "missing";
    std::size_t plays = w.played().size();
    w.player().trip();
    EXPECT_EQ(w.played().size(), plays);  // a named trip sound is not replaced by another
}

TEST_F(Walk, AFloorWithAnotherTripTempoStartsTheHistoryAgain) {
    declare_feet("foot_room");
    TiledMap map(1000, 1000, {{"footstepsPrefix", "foot_room"}});
    map.player({0, 0}, {{"startAngle", "90"}});
    map.surface("track", {-50, 12, 100, 100}, {{"z", "1"}});  // trip tempo 350 from the default
    w.load(map);
    // At 5 units a step the player reaches y = 5, 10 and 15, and the track begins at 12.
    // Half-second steps are 120 a minute, slow enough that every s3 here comes from a history with
    // a single stamp, not from real speed.
    auto steps = steps_at(every(0.5, 5));
    // The third step lands on the track: the history is cleared during its
    // move and restarts with its own stamp, so the fourth sounds like running.
    std::vector<std::string> tags;
    for (const auto& s : steps) tags.push_back(s.tag);
    EXPECT_EQ(tags, (Names{"s1", "s3", "s1", "s3", "s1"}));
    EXPECT_EQ(w.player().trip_bpm, 350.0);
}

TEST_F(Walk, AConstraintFixesTheTripTempoAndLowersTheRunningThreshold) {
    declare_feet("foot_room");
    TiledMap map(1000, 1000, {{"footstepsPrefix", "foot_room"}});
    map.player({0, 0}, {{"startAngle", "90"}});
    map.surface("track", {-50, 30, 100, 100}, {{"z", "1"}, {"tripBPM", "350"}});
    w.load(map);
    Params c;
    c.emplace(param::value, std::string("50"));
    w.send(msg::TAV_MESSAGE_ApplyBpmConstraint, c);
    Player& p = w.player();
    EXPECT_EQ(p.trip_bpm, 50.0);
    EXPECT_EQ(p.bpm_constraint, 50.0);
    // 0.39 s apart is about 154 a minute: running footsteps from 150 on
    // (the third step's tag comes from the second interval).
    auto quick = steps_at(every(0.39, 3));
    EXPECT_EQ(quick[2].tag, "s3");
    EXPECT_EQ(quick[2].state, 1);
    w.place({0, 40});
    EXPECT_EQ(p.trip_bpm, 50.0);  // the track's 350 no longer applies
    // Assignment is used because emplace on a map keeps an entry that already exists, which would
    // send "50" a second time.
    c[std::string(param::value)] = std::string("0");
    w.send(msg::TAV_MESSAGE_ApplyBpmConstraint, c);  // lifts it; the floor applies from the next move
    EXPECT_EQ(p.trip_bpm, 50.0);
    EXPECT_EQ(p.bpm_constraint, 0.0);
    w.place({0, 45});
    EXPECT_EQ(p.trip_bpm, 350.0);
}

TEST_F(Walk, AWallRefusesTheStepButNotTheFoot) {
    declare_feet("foot_room");
    w.sound("hitwall", 0.3);
    TiledMap map(100, 100, {{"footstepsPrefix", "foot_room"}});
    map.player({0, 40}, {{"startAngle", "90"}, {"pixelsPerStep", "5"}});
    w.load(map);
    // The first step goes from 40 to 45. The second would reach 50, the edge of a room 100 units
    // across and centred on the origin, so it is refused: no move, no footstep and no new stamp,
    // yet last_foot still becomes R.
    auto steps = steps_at({1.0, 1.5});
    Player& p = w.player();
    expect_near(p.position(), {0, 45});
    expect_steps(steps, {{1, "s1", {}}, {1, "", {"PlayerDidCollideAWall"}}});
    EXPECT_EQ(p.last_foot, "R");
    EXPECT_EQ(p.walk_times.size(), 1u);
    EXPECT_EQ(w.played().back(), "hitwall");
}

TEST_F(Walk, JumpingIgnoresStepsAndProximityAlertsComeFirst) {
    load();
    Params r;
    r.emplace(param::value, std::string("40"));
    w.send(msg::TAV_MESSAGE_ApplyProximityRadiusToPlayer, r);
    std::size_t mark = w.log.size();
    steps_at({1.0});
    Names n = w.names(mark);
    // The recorder hears each nested post as it completes: the alert comes
    // before the state change and the move, and the action itself last.
    ASSERT_GE(n.size(), 3u);
    EXPECT_EQ(n[0], msg::TAV_MESSAGE_AlertEnemiesWithinRadius);
    EXPECT_EQ(n[1], msg::TAV_MESSAGE_PlayerStateDidChange);
    EXPECT_EQ(n.back(), msg::TAV_ACTION_OneStep);
    EXPECT_EQ(w.log[mark].params.text(param::radius), "40");
    EXPECT_EQ(w.log[mark].params.text(param::to), "player");

    Params jump;
    // In state 4 the step is dropped before anything else happens. Even the proximity alert stays
    // silent, and the log gains only the action that was sent.
    jump.emplace(param::state, 4.0);
    w.send(msg::TAV_INTERNAL_ChangeState, jump);
    mark = w.log.size();
    Point before = w.player().position();
    steps_at({2.0});
    EXPECT_EQ(w.names(mark), Names{std::string(msg::TAV_ACTION_OneStep)});
    EXPECT_EQ(w.player().position(), before);
}

TEST_F(Walk, ProximityAlertPrecedesAWalledStepToo) {
    declare_feet("foot_room");
    TiledMap map(100, 100);
    // One step of 5 from y = 48 would pass the edge at 50, so this very first step is refused. The
    // alert must still come first. The radius is sent as a number here and as text in the previous
    // test; both forms work.
    map.player({0, 48}, {{"startAngle", "90"}});
    w.load(map);
    Params r;
    r.emplace(param::value, 40.0);
    w.send(msg::TAV_MESSAGE_ApplyProximityRadiusToPlayer, r);
    auto steps = steps_at({1.0});
    EXPECT_EQ(steps[0].events, (Names{"AlertEnemiesWithinRadius", "PlayerDidCollideAWall"}));
}

TEST_F(Walk, FootstepsComeFromTheFloorsBankWithTheirGains) {
    declare_feet("foot_hotwater");
    w.sound("foot_sand_s3_L_a", 0.2);  // the only take of a sparse bank
    TiledMap map(1000, 1000, {{"footstepsPrefix", "foot_room"}});
    map.player({0, 0}, {{"startAngle", "90"}});
    map.surface("pool", {-50, 3, 100, 5}, {{"z", "1"}, {"footstepsPrefix", "foot_hotwater"}});
    map.surface("sand", {-50, 8, 100, 5}, {{"z", "1"}, {"footstepsPrefix", "foot_sand"}});
    map.surface("void", {-50, 13, 100, 5}, {{"z", "1"}, {"footstepsPrefix", "foot_void"}});
    declare_feet("foot_room");
    w.load(map);
    // The steps land at y = 5, 10, 15 and 20: pool, sand, void and room. The sound belongs to the
    // floor the step lands on, not the one it leaves. Steps this slow stay clear of running and
    // tripping.
    steps_at({1.0, 2.0, 3.0, 4.0});
    Names feet;
    // Dropping the last two characters removes the take, which may be either a or b.
    for (const auto& n : w.played()) feet.push_back(n.substr(0, n.size() - 2));
    // The pool (whose prefix has its own gain), then the only sand take
    // whatever the foot, then nothing in the void, then the room.
    ASSERT_EQ(feet, (Names{"foot_hotwater_s1_L", "foot_sand_s3_L", "foot_room_s1_R"}));
    auto pool_step = std::dynamic_pointer_cast<FakeSound>(w.bank.sound(w.played()[0]));
    auto room_step = std::dynamic_pointer_cast<FakeSound>(w.bank.sound(w.played()[2]));
    EXPECT_EQ(room_step->gain(), 0.5);
    EXPECT_EQ(pool_step->gain(), 1.0);
    EXPECT_TRUE(room_step->send_to_reverb());
    EXPECT_EQ(room_step->wet_gain(), 0.5);
}

TEST_F(Walk, DefaultFootstepBankAndLevelGain) {
    declare_feet("foot_racetrack");
    TiledMap map(1000, 1000);
    map.player({0, 0});
    w.load(map, "quorRel_13");
    EXPECT_EQ(w.player().footstep_gain, 1.0);
    steps_at({1.0});
    // The room names no footstep prefix, so the sound comes from the foot_racetrack bank. Its gain
    // is 1.0, where the foot_room step in the previous test had 0.5.
    ASSERT_EQ(w.played().size(), 1u);
    EXPECT_TRUE(w.played()[0].starts_with("foot_racetrack_s1_L_"));
    EXPECT_EQ(w.bank.sound(w.played()[0])->gain(), 1.0);
}

TEST_F(Walk, ShuffleUsesTheFloorsSoundOrThePrefixOwn) {
    w.sound("foot_room_shuffle", 0.5, true);
    w.sound("gravel_shift", 0.5);
    TiledMap map(1000, 1000, {{"footstepsPrefix", "foot_room"}});
    map.player({0, 0});
    map.surface("gravel", {50, -50, 100, 100}, {{"z", "1"}, {"shuffleSound", "gravel_shift"}});
    w.load(map);
    w.send(msg::TAV_ACTION_Shuffle);
    ASSERT_EQ(w.played(), Names{"foot_room_shuffle"});
    auto s = w.fake("foot_room_shuffle");
    EXPECT_FALSE(s->spatialized());
    EXPECT_TRUE(s->send_to_reverb());
    EXPECT_EQ(s->wet_gain(), 0.75);
    // The gravel covers x from 50 to 150, so the player now stands on it and its shuffleSound
    // replaces the one built from the prefix.
    w.place({100, 0});
    w.send(msg::TAV_ACTION_Shuffle);
    EXPECT_EQ(w.played().back(), "gravel_shift");
    // A paused level ignores the shuffle, so the count stays at the two sounds already played.
    w.level->pause();
    w.send(msg::TAV_ACTION_Shuffle);
    EXPECT_EQ(w.played().size(), 2u);
}

TEST_F(Walk, TurningKeepsOneCorrectionOnly) {
    load({});
    Player& p = w.player();
    auto to = [&](double a) {
        Params q;
        q.emplace(param::angle, a);
        w.send(msg::TAV_ACTION_RotatePlayerToFixedAngle, q);
    };
    auto by = [&](double a) {
        Params q;
        q.emplace(param::angle, a);
        w.send(msg::TAV_ACTION_RotatePlayerFromAngle, q);
    };
    const double two_pi = 2 * std::numbers::pi;
    struct Row {
        double from, delta, angle, bearing;
    };
    // A relative turn adds or subtracts one full circle at most. 0 + 15 becomes 15 - 2π, about
    // 8.72, which is still more than a circle, while the bearing is fully reduced: about 499.4
    // degrees reads as 139.44. Likewise 0.5 - 1 gives -0.5 and is lifted to about 5.78.
    for (const Row& r : {Row{6.0, 1.0, 7.0 - two_pi, 41.07}, Row{0.0, 15.0, 15.0 - two_pi, 139.44},
                         Row{0.5, -1.0, two_pi - 0.5, 331.35}, Row{1.0, 0.5, 1.5, 85.94}}) {
        to(r.from);
        // The mark is taken after the absolute turn, so the two entries counted below are the
        // relative turn's announcement and then the action itself.
        std::size_t mark = w.log.size();
        by(r.delta);
        EXPECT_NEAR(p.player_angle, r.angle, 1e-12);
        EXPECT_NEAR(p.bearing_degrees(), r.bearing, 0.01);
        EXPECT_NEAR(p.orientation_vector.x, std::cos(r.angle), 1e-12);
        EXPECT_NEAR(p.orientation_vector.y, std::sin(r.angle), 1e-12);
        Names n = w.names(mark);
        ASSERT_EQ(n.size(), 2u);
        EXPECT_EQ(n[0], msg::TAV_MESSAGE_PlayerDidRotateToFixedAngle);
        EXPECT_NEAR(w.log[mark].params.number(param::orientation), r.angle, 1e-12);
    }
    to(-7.0);  // an absolute turn is taken as given
    EXPECT_EQ(p.player_angle, -7.0);
    EXPECT_NEAR(p.bearing_degrees(), 360.0 - std::fmod(7.0 * 180.0 / std::numbers::pi, 360.0), 1e-9);
}

TEST_F(Walk, PlaySoundChoosesAmongNamesAndStems) {
    w.sound("door_a", 1.0, true);
    w.sound("door_b", 1.0, true);
    w.sound("bell", 1.0, true);
    load();
    std::set<std::string> heard;
    // The list is split at each &, and empty pieces are ignored. door_a also brings in door_b, so
    // a name ending in _a stands for its sibling takes as well. Sixty draws make it very unlikely
    // that one of the three is never heard.
    for (int i = 0; i < 60; ++i) {
        Params p;
        p.emplace(param::soundName, std::string("door_a&&bell&"));
        w.send(msg::TAV_MESSAGE_PlaySound, p);
        heard.insert(w.played().back());
    }
    EXPECT_EQ(heard, (std::set<std::string>{"bell", "door_a", "door_b"}));
    auto bell = w.fake("bell");
    EXPECT_FALSE(bell->spatialized());
    struct Row {
        std::optional<std::string> gain, loop;
        double expected_gain;
        bool expected_loop;
    };
    // The order of these rows matters, because they share one sound that keeps its gain. The
    // second row has no gain and keeps 0.3; in the fourth, "loud" is not a number, so 2.0 from the
    // third row stays.
    const Row rows[] = {{"0.3", "YES", 0.3, true},
                        {std::nullopt, "1", 0.3, true},
                        {"2", "no", 2.0, false},
                        {"loud", std::nullopt, 2.0, false}};
    for (const Row& r : rows) {
        Params p;
        p.emplace(param::soundName, std::string("bell"));
        if (r.gain) p.emplace(param::gain, *r.gain);
        if (r.loop) p.emplace(param::loop, *r.loop);
        w.send(msg::TAV_MESSAGE_PlaySound, p);
        EXPECT_EQ(bell->gain(), r.expected_gain);
        EXPECT_EQ(bell->looping(), r.expected_loop);
    }
    std::size_t plays = w.played().size();
    // None of these yields a sound that was declared, so nothing is played and nothing takes its
    // place.
    for (const char* names : {"", "&&", "missing", "nothing_a"}) {
        Params p;
        p.emplace(param::soundName, std::string(names));
        w.send(msg::TAV_MESSAGE_PlaySound, p);
    }
    EXPECT_EQ(w.played().size(), plays);
}

TEST_F(Walk, Readouts) {
    load({{"footstepsPrefix", "foot_room"}});
    Player& p = w.player();
    EXPECT_EQ(
        p.describe_movement(),
        "0 beats per minute, still, walking footsteps, you fall above 280, you break into a run above 180.");
    steps_at(every(0.25, 4));
    EXPECT_EQ(p.describe_movement(),
              "240 beats per minute, running, running footsteps, you fall above 280, you break into a run "
              "above 180.");
    EXPECT_EQ(p.describe(), "running, facing 90 degrees, at 0, 20");
    // A long pause enters the history as one long interval; the player is
    // still running until the tempo check says otherwise.
    steps_at({20.0});
    p.set_trip_bpm(9999);
    EXPECT_EQ(
        p.describe_movement(),
        "13 beats per minute, running, walking footsteps, this level cannot trip you, you break into a run "
        "above 180.");
    p.walk_times.clear();
    p.walk_bpm = std::numeric_limits<double>::infinity();
    EXPECT_TRUE(p.describe_movement().starts_with("infinite beats per minute"));
}

TEST_F(Walk, StateChangesAreAnnouncedEveryTimeWithTheRecord) {
    load();
    std::size_t mark = w.log.size();
    // Both steps leave the player walking, so the second announcement repeats the same state
    // rather than reporting a change.
    steps_at({1.0, 5.0});
    int changes = 0;
    for (std::size_t i = mark; i < w.log.size(); ++i) {
        if (w.log[i].name != msg::TAV_MESSAGE_PlayerStateDidChange) continue;
        ++changes;
        EXPECT_EQ(w.log[i].params.number(param::state), 1.0);
        EXPECT_EQ(w.log[i].params.text(param::stateTextValue), "walking");
    }
    EXPECT_EQ(changes, 2);  // fewer than three stamps: announced at every step
}

// The record a step sends is kept for the next one; a handler that turns the
// player while the step's record is being delivered must not change what the
// step's later receivers read.
TEST_F(Walk, ATurnSentFromInsideAStepLeavesTheStepsRecordWhole) {
    load();
    const int owner = 0;
    bool turned = false;
    // This handler is subscribed first, so it runs before the one that records. The flag limits
    // the turn to the first step.
    w.bus.subscribe(msg::TAV_MESSAGE_PlayerMovedToPosition, &owner, [&](std::string_view, const Params&) {
        if (turned) return;
        turned = true;
        Params q;
        q.emplace(param::angle, 0.0);
        w.bus.post(msg::TAV_ACTION_RotatePlayerToFixedAngle, q);
    });
    std::vector<std::pair<double, Point>> seen;  // orientation, position of each record read last
    w.bus.subscribe(msg::TAV_MESSAGE_PlayerMovedToPosition, &owner, [&](std::string_view, const Params& p) {
        seen.emplace_back(p.number(param::orientation), *p.point(param::position));
    });
    steps_at({1.0, 2.0});
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_NEAR(seen[0].first, std::numbers::pi / 2, 1e-12);  // still facing +y when the step was sent
    expect_near(seen[0].second, {0, 5});
    EXPECT_EQ(seen[1].first, 0.0);  // the next step has the turn
    // The second step follows the new heading of 0, along +x, and so moves from (0, 5) to (5, 5).
    expect_near(seen[1].second, {5, 5});
    EXPECT_EQ(w.player().player_angle, 0.0);
}

}  // namespace
}  // namespace quorrel
