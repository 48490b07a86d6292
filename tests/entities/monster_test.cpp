#include "entities/monster.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <numbers>

#include "entities/agent_world.h"

namespace quorrel {
namespace {

using testing::AgentWorld;
using testing::TiledMap;
using Names = std::vector<std::string>;

constexpr const char* SCREAM = "dilemma_girl_monsterprox";

// A monster on the y axis, the player below it. Unless a test says
// otherwise the monster is active from the start and cannot touch the
// player (radius 0), so its walks can pass through the player's position.
struct Hunt : AgentWorld {
    Hunt() {
        sound("m_idle", 2.0, true);
        sound("m_aware", 1.0, true);
        sound("m_chase", 1.0, true);
        sound("m_gone", 0.35, true);
        sound("m_attack", 1.0, true);
        sound(SCREAM, 0.8);
    }
    static TiledMap::Props voices(TiledMap::Props more = {}) {
        TiledMap::Props p = {{"defaultSound", "m_idle"},
                             {"awareSound", "m_aware"},
                             {"chaseSound", "m_chase"},
                             {"notThereSound", "m_gone"},
                             {"attackSound", "m_attack"},
                             {"collideRadius", "0"},
                             {"active", "1"},
                             {"OnCollide", "T_Bite"}};
        // Later keys replace earlier ones, as in the map's own order.
        for (const auto& kv : more) {
            std::erase_if(p, [&](const auto& q) { return q.first == kv.first; });
            p.push_back(kv);
        }
        return p;
    }
    Monster& build_one(TiledMap::Props props, Point at = {0, 60}, Point player = {0, -40}) {
        TiledMap map(400, 400);
        map.player(player, {{"startAngle", "90"}});
        map.agent("Monster", "m", at, props);
        build(map);
        return monster("m");
    }
    Monster& m() { return monster("m"); }

    void alert_all(Params p = {}) { send(msg::TAV_MESSAGE_AlertAllEnemies, p); }
    void alert_one(const std::string& who, const std::string& to, std::optional<Point> at = std::nullopt) {
        Params p;
        p.emplace(param::name, who);
        p.emplace(param::to, to);
        if (at) p.emplace(param::position, *at);
        send(msg::TAV_MESSAGE_AlertEnemyWithName, p);
    }
    static Params to(const std::string& where) {
        Params p;
        p.emplace(param::to, where);
        return p;
    }
    void radius(Value r) {
        Params p;
        p.emplace(param::radius, std::move(r));
        send(msg::TAV_MESSAGE_AlertEnemiesWithinRadius, p);
    }

    // The voice that is sounding now ("" when silent).
    std::string voice() {
        const SoundPtr& s = m().sound;
        return s && s->playing() ? s->name() : "";
    }
    int screams() const {
        int n = 0;
        for (const auto& e : clock.log) n += e.kind == "play" && e.name == SCREAM;
        return n;
    }
};

// One moment of a timeline: at `at`, do `act` (if any), then expect the
// state, the sounding voice (nullptr: not checked) and the position (when given).
struct Beat {
    double at;
    std::function<void(Hunt&)> act;
    int state;
    const char* voice;
    std::optional<Point> where = std::nullopt;
};

void play(Hunt& w, const std::vector<Beat>& beats, const std::string& label = "") {
    for (const Beat& b : beats) {
        w.run_to(b.at);
        if (b.act) b.act(w);
        std::string at = label + " at " + std::to_string(b.at);
        EXPECT_EQ(w.m().state, b.state) << at;
        if (b.voice) {
            EXPECT_EQ(w.voice(), b.voice) << at;
        }
        if (b.where) {
            EXPECT_NEAR(w.m().position().x, b.where->x, 1e-9) << at;
            EXPECT_NEAR(w.m().position().y, b.where->y, 1e-9) << at;
        }
    }
}

TEST(MonsterAlert, AnInactiveMonsterTakesItAndActsOnItsFirstTickAfterActivation) {
    Hunt w;
    w.build_one(Hunt::voices({{"active", "no"}}));
    auto activate = [](Hunt& h) {
        Params p;
        p.emplace(param::name, std::string("m"));
        h.send(msg::TAV_MESSAGE_ActivateAgentWithName, p);
    };
    play(w, {
                {0.25, [](Hunt& h) { h.alert_all(); }, 2, "", Point{0, 60}},  // "player" by default
                {1.05, nullptr, 2, "", Point{0, 60}},                         // silent and still
                {1.05, activate, 2, ""},
                {1.15, nullptr, 2, "m_aware", Point{0, 60}},  // snarls where it stands
                // Nothing distracts a monster that has heard the player.
                {1.45, [](Hunt& h) { h.alert_all(Hunt::to("position")); }, 2, "m_aware"},
                {1.45,
                 [](Hunt& h) {
                     h.alert_one("m", "agent", Point{100, 0});
                 },
                 2, "m_aware"},
                {2.15, nullptr, 3, "m_aware"},  // the delayed state message, after the 2.1 tick
                {2.25, nullptr, 3, "m_chase", Point{0, 58.5}},
                {2.45, [](Hunt& h) { h.alert_all(Hunt::to("position")); }, 3, "m_chase"},
                {3.05, nullptr, 3, "m_chase", Point{0, 60 - 1.5 * 9}},
            });
}

TEST(MonsterAlert, ToAPositionFromRestItSnarlsGoesSearchesAndIdlesAgain) {
    Hunt w;
    w.build_one(Hunt::voices());
    auto place = [](Point at) { return [at](Hunt& h) { h.place(at); }; };
    play(w, {
                {0.15, nullptr, 1, "m_idle", Point{0, 60}},
                {0.45, [](Hunt& h) { h.alert_all(Hunt::to("position")); }, 4, "m_idle"},
                // Snarls, aimed at the player and already moving at chase speed.
                {0.55, nullptr, 4, "m_aware", Point{0, 58.5}},
                {0.95, place({0, -50}), 4, "m_aware"},
                {1.05, nullptr, 4, "m_aware", Point{0, 60 - 1.5 * 6}},
                {1.65, nullptr, 5, "m_chase", Point{0, 42}},
                {7.85, nullptr, 5, "m_chase", Point{0, -51}},  // one tick past the goal
                // The tick at 7.9 finds the distance grown: arrived, turned back.
                {7.95, nullptr, 6, "m_chase", Point{0, -49.5}},
                {8.05, nullptr, 6, "m_gone", Point{0, -49.5}},
                // A search ignores alerts to a position.
                {8.15, [](Hunt& h) { h.alert_all(Hunt::to("position")); }, 6, nullptr},
                {8.25, nullptr, 6, nullptr},
                // 0.4 s of searching exceed the 0.35 s of the not-there sound.
                {8.35, nullptr, 1, nullptr},
                {8.45, nullptr, 1, "m_idle", Point{0, -49.5}},
                {9.45, nullptr, 1, "m_idle", Point{0, -49.5}},  // no path: it stands
            });
    EXPECT_EQ(w.m().wanted_position, (Point{0, -50}));
    EXPECT_EQ(w.m().distracted_timer, -1.0);
    EXPECT_EQ(w.m().speed, 0.0);
    EXPECT_FALSE(w.m().has_wanted_position);
    EXPECT_EQ(w.fake("m_gone")->plays(), 1);
}

TEST(MonsterAlert, WithoutANotThereSoundTheSearchLastsUntilAnAlertMovesItOn) {
    Hunt w;
    w.build_one(Hunt::voices({{"notThereSound", "m_missing"}}));
    w.run_to(0.45);
    w.alert_all(Hunt::to("position"));
    w.run_to(8.05);
    ASSERT_EQ(w.m().monster_state(), Monster::State::at_position);
    play(w, {
                {8.05, nullptr, 6, ""},
                {20.05, nullptr, 6, "", Point{0, -40.5}},
                {20.05, [](Hunt& h) { h.alert_all(Hunt::to("position")); }, 6, ""},
                {20.05, [](Hunt& h) { h.alert_all(Hunt::to("player")); }, 2, ""},
                {20.15, nullptr, 2, "m_aware"},
            });
}

// Heading for the place of one noise when another comes: a plain alert
// turns it at once; one that asks for a snarl (the player's trip) makes it
// snarl again and set off a second later.
TEST(MonsterAlert, ReAlertedToAPositionOnItsWay) {
    struct Row {
        const char* label;
        std::optional<Value> snarl;
        bool snarls;
    };
    const Row rows[] = {
        {"no snarl", std::nullopt, false},
        {"trip", Value(true), true},
        {"text says no", Value(std::string("no")), true},
        {"empty text", Value(std::string()), false},
        {"zero", Value(0.0), false},
    };
    for (const Row& r : rows) {
        Hunt w;
        w.build_one(Hunt::voices());
        w.run_to(0.45);
        w.alert_all(Hunt::to("position"));
        w.run_to(2.05);
        ASSERT_EQ(w.m().monster_state(), Monster::State::go_to_position) << r.label;
        w.place({40, -50});
        Params p = Hunt::to("position");
        if (r.snarl) p.emplace(param::snarl, *r.snarl);
        w.alert_all(p);
        const Point from = w.m().position();
        if (r.snarls) {
            play(w,
                 {
                     {2.15, nullptr, 4, "m_aware"},
                     {3.05, nullptr, 4, "m_aware"},
                     {3.15, nullptr, 5, "m_aware"},
                     {3.25, nullptr, 5, "m_chase"},
                 },
                 r.label);
            EXPECT_EQ(w.fake("m_aware")->plays(), 2) << r.label;
        } else {
            play(w, {{2.15, nullptr, 5, "m_chase"}}, r.label);
            EXPECT_EQ(w.fake("m_aware")->plays(), 1) << r.label;
            EXPECT_EQ(w.fake("m_chase")->plays(), 1) << r.label;  // not restarted
        }
        // Either way it now heads for the player's new place.
        EXPECT_EQ(w.m().wanted_position, (Point{40, -50})) << r.label;
        Point to_goal = Point{40, -50} - from;
        Point dir = w.m().orientation_vector;
        EXPECT_NEAR(dir.x, to_goal.x / to_goal.length(), 0.05) << r.label;
        EXPECT_NEAR(dir.y, to_goal.y / to_goal.length(), 0.05) << r.label;
    }
}

// A state change already scheduled is not withdrawn by a later alert.
TEST(MonsterAlert, AScheduledStateStillArrivesAfterAnotherAlert) {
    Hunt w;
    w.build_one(Hunt::voices());
    play(w, {
                {0.45, [](Hunt& h) { h.alert_all(Hunt::to("position")); }, 4, nullptr},
                {0.95, [](Hunt& h) { h.alert_all(Hunt::to("player")); }, 2, "m_aware"},
                {1.55, nullptr, 5, nullptr},  // the snarl's message, due at 1.5
                {2.05, nullptr, 3, nullptr},  // the alert to the player's, due at 2.0
                {2.15, nullptr, 3, "m_chase"},
            });
}

// Sent to an agent (here by the bait's own trigger, which gives the bait's
// position): nothing re-aims it on its way or while it is there.
TEST(MonsterAgent, SentToAnAgentItAttacksThereAndIgnoresAlerts) {
    struct Row {
        const char* attack;
        const char* there;  // the voice it takes on arrival
    };
    for (const Row& r : {Row{"m_attack", "m_attack"}, Row{"", "m_chase"}}) {
        Hunt w;
        TiledMap map(400, 400);
        map.player({0, -100}, {{"startAngle", "90"}});
        map.agent("Monster", "m", {0, 60},
                  Hunt::voices({{"attackSound", r.attack}, {"distractedTime", "0.45"}, {"active", "1"}}));
        map.agent("Sound", "bait", {0, -40}, {{"OnActivate", "AlertEnemyWithName:name=m;to=agent"}});
        w.build(map);
        auto wake_bait = [](Hunt& h) {
            Params p;
            p.emplace(param::name, std::string("bait"));
            h.send(msg::TAV_MESSAGE_ActivateAgentWithName, p);
        };
        auto ignored = [](std::string to) {
            return [to](Hunt& h) {
                h.alert_all(Hunt::to(to));
                h.alert_one("m", "agent", Point{300, 0});
            };
        };
        play(w,
             {
                 {0.45, wake_bait, 12, "m_idle"},
                 {0.55, nullptr, 12, "m_aware", Point{0, 58.5}},
                 {0.95, [](Hunt& h) { h.alert_all(Hunt::to("position")); }, 12, "m_aware"},
                 {1.55, nullptr, 5, "m_aware"},
                 {1.65, nullptr, 5, "m_chase", Point{0, 42}},
                 {2.05, ignored("player"), 5, "m_chase"},
                 // Past the bait at 7.1 it turns back towards it; the tick at 7.3
                 // finds the distance grown again and counts it as arrived.
                 {7.15, nullptr, 5, "m_chase", Point{0, -40.5}},
                 {7.25, nullptr, 5, "m_chase", Point{0, -39}},
                 {7.35, nullptr, 6, "m_chase", Point{0, -40.5}},
                 {7.45, nullptr, 6, r.there, Point{0, -40.5}},
                 {7.55, ignored("position"), 6, r.there},
                 {7.75, nullptr, 6, r.there},
                 {7.85, nullptr, 1, nullptr},  // distractedTime 0.45 exceeded at 7.8
                 {7.95, nullptr, 1, "m_idle"},
             },
             r.attack);
        EXPECT_EQ(w.m().wanted_position, (Point{0, -40})) << r.attack;
        EXPECT_EQ(w.fake("m_chase")->plays(), 1) << r.attack;  // kept on, never restarted
    }
}

// Aiming from exactly the target leaves no direction and a recorded
// distance of 0; the monster counts that as arrived rather than waiting forever.
TEST(MonsterAgent, StandingExactlyOnItsTargetCountsAsArrived) {
    Hunt w;
    w.build_one(Hunt::voices({{"active", "1"}}));
    play(w, {
                {0.45,
                 [](Hunt& h) {
                     h.alert_one("m", "agent", Point{0, 60});
                 },
                 12, nullptr},
                {1.55, nullptr, 5, nullptr, Point{0, 60}},
                {1.65, nullptr, 6, nullptr, Point{0, 60}},
                {1.75, nullptr, 6, "m_attack", Point{0, 60}},
            });
}

TEST(MonsterAttack, TouchingThePlayerFiresOnCollideOnceAndTheAttackVoiceGoesOn) {
    Hunt w;
    w.build_one(Hunt::voices({{"collideRadius", "20"}, {"active", "1"}}));
    auto bites = [](int n) { return [n](Hunt& h) { EXPECT_EQ(h.count("TAV_MESSAGE_T_Bite"), n); }; };
    play(w, {
                {0.45, [](Hunt& h) { h.alert_all(); }, 2, nullptr},
                {1.65, nullptr, 3, "m_chase", Point{0, 58.5}},
                // 53 ticks of chase leave it 20.5 from the player: still outside.
                {6.85, bites(0), 3, "m_chase", Point{0, -19.5}},
                // The 6.9 tick moves it to 19 from the player and the test after the move bites.
                {6.95, bites(1), 7, "m_chase", Point{0, -21}},
                {7.05, nullptr, 7, "m_attack", Point{0, -21}},
                {7.45,
                 [](Hunt& h) {
                     h.place({0, -35});
                     h.place({0, -30});
                 },
                 7, "m_attack", Point{0, -21}},
                {8.55, nullptr, 7, "m_attack", Point{0, -21}},
            });
    // The touch latches: no second OnCollide from ticks or moves inside the radius.
    EXPECT_EQ(w.count("TAV_MESSAGE_T_Bite"), 1);
    EXPECT_EQ(w.fake("m_attack")->plays(), 1);
}

TEST(MonsterAttack, TheLatchHoldsWhileItStaysAttacking) {
    Hunt w;
    w.build_one(Hunt::voices({{"collideRadius", "20"}, {"active", "1"}}), {0, 60}, {0, 50});
    w.run_to(0.15);
    ASSERT_EQ(w.count("TAV_MESSAGE_T_Bite"), 1);  // already inside at the first tick
    EXPECT_EQ(w.m().monster_state(), Monster::State::attack);
    for (double y : {52.0, 54.0, 56.0, 58.0}) w.place({0, y});
    w.run_to(3.0);
    EXPECT_EQ(w.count("TAV_MESSAGE_T_Bite"), 1);
    EXPECT_EQ(w.voice(), "m_attack");
    EXPECT_EQ(w.fake("m_attack")->plays(), 1);
    EXPECT_EQ(w.m().position(), (Point{0, 60}));
}

// The scream marks the step at which a monster first comes within the
// proximity radius of where the player stood; the alert repeats on every
// step inside.
TEST(MonsterProximity, ScreamsOnceOnEachEntryIntoTheRadius) {
    Hunt w;
    TiledMap map(400, 400);
    map.player({-100, 0});                                                  // facing +x
    map.agent("Monster", "m", {-40, 0}, Hunt::voices({{"active", "no"}}));  // stays put
    w.build(map);
    Params r40;
    r40.emplace(param::value, std::string("40"));
    w.send(msg::TAV_MESSAGE_ApplyProximityRadiusToPlayer, r40);
    // Steps measured from x -100, -95, ... -65: 60, 55, 50, 45, 40 (not less), 35, 30, 25.
    const int screams_after[] = {0, 0, 0, 0, 0, 1, 1, 1};
    const int state_after[] = {1, 1, 1, 1, 1, 2, 2, 2};
    for (int i = 0; i < 8; ++i) {
        w.run_to(0.5 * (i + 1));
        w.foot(i % 2 ? "R" : "L");
        EXPECT_EQ(w.screams(), screams_after[i]) << "step " << i + 1;
        EXPECT_EQ(w.m().state, state_after[i]) << "step " << i + 1;
    }
    EXPECT_EQ(w.player().position(), (Point{-60, 0}));

    struct Row {
        const char* label;
        Point player;
        std::optional<Value> radius;
        int screams;
        bool inside;
    };
    const Row rows[] = {
        {"outside", {-100, 0}, Value(std::string("40")), 1, false},
        {"back inside", {-70, 0}, Value(std::string("40")), 2, true},
        {"still inside, as a number", {-70, 0}, Value(40.0), 2, true},
        {"not a number", {-70, 0}, Value(std::string("near")), 2, false},
        {"inside again", {-60, 0}, Value(std::string(" 40 ")), 3, true},
        {"no radius", {-60, 0}, std::nullopt, 3, false},
        {"a wider radius", {-120, 0}, Value(std::string("100")), 4, true},
    };
    for (const Row& r : rows) {
        w.place(r.player);
        Params p;
        if (r.radius) p.emplace(param::radius, *r.radius);
        w.send(msg::TAV_MESSAGE_AlertEnemiesWithinRadius, p);
        EXPECT_EQ(w.screams(), r.screams) << r.label;
        EXPECT_EQ(w.m().within_radius, r.inside) << r.label;
    }
    auto scream = w.fake(SCREAM);
    EXPECT_FALSE(scream->spatialized());
    EXPECT_FALSE(scream->looping());
}

TEST(MonsterProximity, TheScreamIsNotTheMonstersVoiceAndTheAlertFollowsIt) {
    Hunt w;
    w.build_one(Hunt::voices({{"active", "1"}}), {0, 60}, {0, 30});
    w.run_to(0.25);
    ASSERT_EQ(w.voice(), "m_idle");
    Params p;
    p.emplace(param::radius, std::string("40"));
    p.emplace(param::to, std::string("position"));
    w.send(msg::TAV_MESSAGE_AlertEnemiesWithinRadius, p);
    EXPECT_EQ(w.screams(), 1);
    EXPECT_EQ(w.voice(), "m_idle");
    EXPECT_EQ(w.m().monster_state(), Monster::State::alert_position);
}

TEST(MonsterPatrol, AfterASearchItTakesUpItsPathAtWalkingSpeed) {
    Hunt w;
    TiledMap map(400, 400);
    map.player({0, -40}, {{"startAngle", "90"}});
    map.path("beat", {{0, 60}, {60, 60}});
    map.agent(
        "Monster", "m", {0, 60},
        Hunt::voices({{"active", "1"}, {"walkingSpeed", "4"}, {"OnLoad", "FollowPathWithName:name=beat"}}));
    w.build(map);
    w.run_to(0.45);
    EXPECT_EQ(w.m().monster_state(), Monster::State::idle);
    EXPECT_GT(w.m().position().x, 0.0);  // patrolling
    w.alert_all(Hunt::to("position"));
    double searched_until = -1;
    w.run_to(20.0, [&] {
        if (searched_until < 0 && w.m().monster_state() == Monster::State::at_position) searched_until = 0;
        if (searched_until == 0 && w.m().monster_state() == Monster::State::idle)
            searched_until = w.clock.now;
    });
    ASSERT_GT(searched_until, 0.0);
    const Monster& m = w.m();
    EXPECT_EQ(m.monster_state(), Monster::State::idle);
    EXPECT_DOUBLE_EQ(m.speed, 4.0);
    Point to_goal = m.wanted_patrol_point - m.position();
    EXPECT_TRUE(m.wanted_patrol_point == (Point{0, 60}) || m.wanted_patrol_point == (Point{60, 60}));
    EXPECT_NEAR(m.orientation_vector.x, to_goal.x / to_goal.length(), 0.05);
    EXPECT_NEAR(m.orientation_vector.y, to_goal.y / to_goal.length(), 0.05);
    EXPECT_EQ(w.voice(), "m_idle");
    EXPECT_EQ(w.fake("m_idle")->plays(), 2);
}

// A level shut-down silences and stops a chasing monster; woken again it
// goes on chasing without its entry work, silent.
TEST(MonsterLifecycle, ReactivatedItGoesOnFromItsStateSilently) {
    Hunt w;
    TiledMap map(400, 400);
    map.player({0, -40}, {{"startAngle", "90"}});
    map.agent("Monster", "m", {0, 60}, Hunt::voices({{"active", "1"}, {"OnDeactivate", "T_Off"}}));
    map.agent("Sound", "door", {0, -100});
    w.build(map);
    w.run_to(0.45);
    w.alert_all();
    w.run_to(2.05);
    ASSERT_EQ(w.voice(), "m_chase");
    Params shut;
    shut.emplace(param::senderName, std::string("door"));
    w.send(msg::TAV_MESSAGE_ShutDownLevel, shut);
    EXPECT_EQ(w.triggered(), Names{"Off"});
    const Point stopped = w.m().position();
    w.run_to(3.05);
    EXPECT_EQ(w.m().position(), stopped);
    EXPECT_EQ(w.voice(), "");
    Params wake;
    wake.emplace(param::name, std::string("m"));
    w.send(msg::TAV_MESSAGE_ActivateAgentWithName, wake);
    w.run_to(4.05);
    EXPECT_EQ(w.m().monster_state(), Monster::State::chase_player);
    EXPECT_NEAR(w.m().position().y, stopped.y - 1.5 * 10, 1e-9);
    EXPECT_EQ(w.voice(), "");
    EXPECT_EQ(w.fake("m_chase")->plays(), 1);
}

TEST(MonsterState, ReadableNames) {
    Hunt w;
    Monster& m = w.build_one(Hunt::voices());
    const std::pair<int, const char*> rows[] = {
        {1, "idle"},
        {2, "alerted to player"},
        {3, "chasing"},
        {4, "alerted to position"},
        {5, "going to position"},
        {6, "searching"},
        {7, "attacking"},
        {12, "alerted to agent"},
        {0, "0"},
        {9, "9"},
    };
    for (const auto& [state, name] : rows) {
        m.change_state_to(state);
        EXPECT_EQ(m.state_name(), name);
    }
}

}  // namespace
}  // namespace quorrel
