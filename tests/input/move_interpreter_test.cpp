/*
 * Drives MoveInterpretor through a MessageBus with simulated time and checks which messages it
 * posts and when. Permission messages unlock the controls; a foot's press and release then post
 * one step and lock that foot. Rebuilds scheduled by the step refresh the view of the feet, and
 * once two seconds pass without another step they free the foot with one shuffle. The fixture
 * records what crosses the bus, so tests clear the record after setup and count from there.
 */
#include "input/move_interpreter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/messages.h"

namespace quorrel {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

struct Heard {
    double time;
    std::string name;
    Params params;
};

// A bus, an interpreter and a game clock that advances the way the game's
// does: by adding 10 ms steps to a double.
class Interpreter : public ::testing::Test {
protected:
    // Members are built in this order and destroyed in reverse, so the bus must stand before the
    // interpreter that is built on it.
    MessageBus bus;
    MoveInterpretor mi{bus};
    std::vector<Heard> heard;
    double clock = 0.0;

    void SetUp() override {
        // With no name given, the handler hears every message, both the test's own posts and the
        // interpreter's. The time recorded is the bus's, not the fixture's clock.
        bus.subscribe(std::nullopt, this, [this](std::string_view name, const Params& p) {
            heard.push_back({bus.now(), std::string(name), p});
        });
    }

    void post(std::string_view name, const Params& p = {}) { bus.post(name, p); }
    void allow_defaults() {
        post(msg::TAV_MESSAGE_SetControlSettingsToDefault);
        // Drops the defaults message and what followed from it, so counts and indexes in a test
        // start at its own actions.
        heard.clear();
    }

    // What the shell does on a foot key going down.
    bool step(std::string_view foot) {
        // Brings the bus to the same instant as the stamp passed to the release, so recorded times
        // match the step. A refused press ends the attempt without a release.
        bus.set_now(clock);
        if (!mi.foot_pressed(foot)) return false;
        return mi.foot_released(foot, clock);
    }

    void run_until(double t) {
        // The half-step margin absorbs rounding in the summed clock. For t = 1.0 the loop goes on
        // at about 0.99, since 0.995 is less than 1.0, and stops at about 1.0. Without the margin,
        // a sum a hair short of t would run one step too many.
        while (clock + 0.005 < t) {
            clock += 0.01;
            bus.update(clock);
        }
    }

    std::vector<double> times_of(std::string_view name) const {
        std::vector<double> out;
        for (const Heard& h : heard)
            if (h.name == name) out.push_back(h.time);
        return out;
    }
    int count(std::string_view name) const { return static_cast<int>(times_of(name).size()); }
    // The last posted view as "L,R" values.
    std::string last_view() const {
        // Searches backwards for the newest view and gives "none" if none was posted since the
        // last clear. This shows what listeners were told, while view() asks the interpreter
        // directly, so the two can catch different mistakes.
        for (auto it = heard.rbegin(); it != heard.rend(); ++it) {
            if (it->name == msg::TAV_MESSAGE_UpdateFeetView)
                return it->params.text("L") + "," + it->params.text("R");
        }
        return "none";
    }
    std::string view() const { return std::string(mi.foot_view("L")) + "," + std::string(mi.foot_view("R")); }
};

// ---- The lockout and the shuffle -------------------------------------------

TEST_F(Interpreter, SameFootWithinTheLockoutDoesNothingAtAll) {
    allow_defaults();
    ASSERT_TRUE(step("L"));
    ASSERT_EQ(count(msg::TAV_ACTION_OneStep), 1);
    // Entry 0 is the view posted by the press, so the step is entry 1.
    const Heard& onestep = heard[1];
    EXPECT_EQ(onestep.name, msg::TAV_ACTION_OneStep);
    EXPECT_EQ(onestep.params.text(param::lastFoot), "L");
    EXPECT_EQ(onestep.params.number(param::time, -1), 0.0);
    EXPECT_EQ(last_view(), "off,on");

    run_until(1.0);
    heard.clear();
    // One second after the step the foot is still locked. The press and the release must each
    // refuse by themselves and post nothing, not even a view.
    EXPECT_FALSE(mi.foot_pressed("L"));
    EXPECT_FALSE(mi.foot_released("L", clock));
    EXPECT_THAT(heard, IsEmpty());
    EXPECT_TRUE(step("R"));
    EXPECT_EQ(view(), "on,off");
}

TEST_F(Interpreter, OneStepThenStandingStillReleasesTheFootWithOneShuffle) {
    allow_defaults();
    ASSERT_TRUE(step("L"));
    heard.clear();

    // A step schedules two rebuilds, 0.1 s and 2 s after it. The first finds too short a gap and
    // leaves the foot locked; the second may release it.
    bus.update(0.1);
    EXPECT_EQ(last_view(), "off,on") << "the early rebuild leaves the view as it was";
    EXPECT_EQ(count(msg::TAV_ACTION_Shuffle), 0);
    bus.update(1.99);
    EXPECT_EQ(count(msg::TAV_ACTION_Shuffle), 0);
    bus.update(2.0);
    EXPECT_THAT(times_of(msg::TAV_ACTION_Shuffle), ElementsAre(2.0)) << "a gap of exactly 2 s releases";
    EXPECT_EQ(view(), "on,on");
    EXPECT_EQ(mi.last_foot_button_pressed(), "N");
    // With "N" as the last foot there is nothing left to release, so standing still for longer
    // adds no shuffle.
    bus.update(30.0);
    EXPECT_EQ(count(msg::TAV_ACTION_Shuffle), 1);

    clock = 30.0;
    EXPECT_TRUE(step("L")) << "the same foot may start again";
}

class SteadyWalking : public Interpreter, public ::testing::WithParamInterface<double> {};

// With 1.9 s between steps, the late rebuild of the step at 0 runs at 2.0, just 0.1 s after the
// step at 1.9. It must judge the gap from the newest step, or it would shuffle in the middle of
// the walk.
TEST_P(SteadyWalking, AlternatingUnderTheLockoutNeverShuffles) {
    const double interval = GetParam();
    allow_defaults();
    std::string_view foot = "L";
    for (int i = 0; i < 12; ++i) {
        ASSERT_TRUE(step(foot)) << "step " << i;
        foot = foot == "L" ? "R" : "L";
        run_until(clock + interval);
    }
    EXPECT_EQ(count(msg::TAV_ACTION_Shuffle), 0);
    // The loop ends one interval after the last step, so two more seconds are enough to pass that
    // step's late rebuild.
    run_until(clock + 2.0);
    EXPECT_EQ(count(msg::TAV_ACTION_Shuffle), 1) << "the walk ends with one shuffle";
}

INSTANTIATE_TEST_SUITE_P(Intervals, SteadyWalking, ::testing::Values(0.05, 0.5, 1.0, 1.9));

TEST_F(Interpreter, StepsFurtherApartThanTheLockoutShuffleBeforeEachNextStep) {
    allow_defaults();
    for (const char* foot : {"L", "R", "L"}) {
        ASSERT_TRUE(step(foot));
        run_until(clock + 2.5);
    }
    const auto shuffles = times_of(msg::TAV_ACTION_Shuffle);
    const auto steps = times_of(msg::TAV_ACTION_OneStep);
    ASSERT_EQ(shuffles.size(), 3u);
    ASSERT_EQ(steps.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        // Steps fall near 0, 2.5 and 5 s and shuffles near 2, 4.5 and 7 s. Scheduled work runs at
        // a clock update, so a shuffle may come one 10 ms step late; the tolerance is that step
        // plus a little for rounding.
        EXPECT_NEAR(shuffles[i], steps[i] + 2.0, 0.011);
        if (i + 1 < steps.size()) {
            EXPECT_LT(shuffles[i], steps[i + 1]);
        }
    }
}

TEST_F(Interpreter, LateRebuildReleasesTheFootWhateverInstantTheStepFellOn) {
    // Sums of 10 ms steps put some due times a rounding error short of two
    // seconds after the stamp; the foot must be released all the same.
    for (int start = 0; start < 1500; ++start) {
        MessageBus b;
        MoveInterpretor m(b);
        int shuffles = 0;
        b.subscribe(msg::TAV_ACTION_Shuffle, this, [&] { ++shuffles; });
        b.post(msg::TAV_MESSAGE_SetControlSettingsToDefault);
        double t = 0.0;
        // The stamp has to be summed step by step. Multiplying by 0.01 would round differently and
        // could miss the instants this test is after.
        for (int i = 0; i < start; ++i) t += 0.01;
        b.set_now(t);
        ASSERT_TRUE(m.foot_pressed("L"));
        ASSERT_TRUE(m.foot_released("L", t));
        // 201 steps cover 2.01 s, one step beyond the due time, so a rebuild that falls just after
        // the 200th update still runs.
        for (int i = 0; i < 201; ++i) {
            t += 0.01;
            b.update(t);
        }
        ASSERT_EQ(shuffles, 1) << "step after " << start << " clock steps";
        ASSERT_EQ(m.foot_view("L"), MoveInterpretor::ON);
    }
}

TEST_F(Interpreter, RebuildsAreScheduledFromTheStepsOwnStamp) {
    allow_defaults();
    bus.update(5.0);
    ASSERT_TRUE(mi.foot_pressed("R"));
    // The stamp is 4 ms ahead of the bus, so the rebuilds are due at 5.104 and 7.004. Counted from
    // bus time they would come at 5.1 and 7.0, which the checks at those instants rule out.
    ASSERT_TRUE(mi.foot_released("R", 5.004));  // the key went down between updates
    heard.clear();
    bus.update(5.1);
    EXPECT_EQ(count(msg::TAV_MESSAGE_UpdateFeetView), 0);
    bus.update(5.104);
    EXPECT_EQ(count(msg::TAV_MESSAGE_UpdateFeetView), 1);
    bus.update(7.0);
    EXPECT_EQ(count(msg::TAV_ACTION_Shuffle), 0);
    bus.update(7.004);
    EXPECT_EQ(count(msg::TAV_ACTION_Shuffle), 1);
}

// ---- Permissions while the foot is remembered ---------------------------------

struct ReenableCase {
    const char* name;
    // Game time in seconds. The step is made at 0, so this is also the gap that the rebuild sees
    // when walking is allowed again.
    double enable_at;
    int shuffles;
    const char* last_foot;
};

// GoogleTest finds PrintTo through the namespace of its argument, so it must stay beside the
// struct. Failures then show the case name instead of raw bytes.
void PrintTo(const ReenableCase& c, std::ostream* os) { *os << c.name; }

class WalkReenabled : public Interpreter, public ::testing::WithParamInterface<ReenableCase> {};

TEST_P(WalkReenabled, ShufflesOnlyWithinTheShuffleWindow) {
    allow_defaults();
    ASSERT_TRUE(step("L"));
    run_until(1.5);
    // The late rebuild comes due at 2.0 while walking is off, so it posts no shuffle. The decision
    // waits for the rebuild that EnableWalk causes.
    post(msg::TAV_MESSAGE_DisableWalk);
    EXPECT_EQ(view(), "off,off");
    run_until(3.0);
    EXPECT_EQ(count(msg::TAV_ACTION_Shuffle), 0);
    EXPECT_EQ(view(), "off,off");

    // Jumps to the new time in a single update, then sets the fixture's clock to match so the two
    // do not drift apart.
    bus.update(GetParam().enable_at);
    clock = GetParam().enable_at;
    post(msg::TAV_MESSAGE_EnableWalk);
    EXPECT_EQ(count(msg::TAV_ACTION_Shuffle), GetParam().shuffles);
    EXPECT_EQ(view(), "on,on");
    EXPECT_EQ(mi.last_foot_button_pressed(), GetParam().last_foot);
}

// A gap of 12 s still shuffles and resets the last foot to "N". After 120 s both feet are free as
// well, but without a shuffle, and "L" stays remembered.
INSTANTIATE_TEST_SUITE_P(Later, WalkReenabled,
                         ::testing::Values(ReenableCase{"TenSecondsLater", 12.0, 1, "N"},
                                           ReenableCase{"PastTheShuffleWindow", 120.0, 0, "L"}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(Interpreter, NewLevelStartsWithBothFeetFreeAndNoShuffle) {
    allow_defaults();
    ASSERT_TRUE(step("L"));
    run_until(1.0);
    mi.lock_controls();  // the level ended
    run_until(5.0);
    bus.clear();  // unload
    mi.lock_controls();
    // Without this the step at 0 would still be remembered, and the rebuild after the defaults
    // message would see a gap of 5 s and shuffle as the level opens.
    mi.forget_last_foot();
    heard.clear();
    post(msg::TAV_MESSAGE_SetControlSettingsToDefault);
    EXPECT_EQ(count(msg::TAV_ACTION_Shuffle), 0);
    EXPECT_EQ(view(), "on,on");
    EXPECT_TRUE(step("L"));
}

// ---- Tripping ----------------------------------------------------------------

// Stands in for the player: trips on the third step and gets up two seconds
// later, announcing both changes.
struct TrippingPlayer {
    MessageBus& bus;
    int steps = 0;
    explicit TrippingPlayer(MessageBus& b) : bus(b) {
        // The state change is posted from inside the step's own handler, so the trip arrives while
        // foot_released is still running. The third step trips and later ones do not, since the
        // count goes on past 3.
        bus.subscribe(msg::TAV_ACTION_OneStep, this, [this] {
            if (++steps != 3) return;
            // The state goes out as a number here and as text on recovery, so both forms have to
            // be understood.
            bus.post(msg::TAV_MESSAGE_PlayerStateDidChange, Params{{"state", 3.0}});
            bus.call_after(2.0, this, [this] {
                bus.post(msg::TAV_MESSAGE_PlayerStateDidChange, Params{{"state", std::string("0")}});
            });
        });
    }
};

TEST_F(Interpreter, TrippedPlayerCannotStepButCanTurnAndRecoversWithAShuffle) {
    TrippingPlayer player(bus);
    allow_defaults();
    for (const char* foot : {"L", "R"}) {
        ASSERT_TRUE(step(foot));
        run_until(clock + 0.3);
    }
    const double trip_time = clock;
    ASSERT_TRUE(step("L")) << "the step that trips is still posted";
    EXPECT_EQ(mi.player_state(), PLAYER_TRIPPED);
    EXPECT_EQ(view(), "off,off");
    EXPECT_EQ(last_view(), "off,off");

    run_until(trip_time + 1.0);
    heard.clear();
    // The right foot is not the one that stepped last, so its refusal comes from the trip and not
    // from the lockout. Turning stays allowed.
    EXPECT_FALSE(step("R"));
    EXPECT_FALSE(step("L"));
    EXPECT_THAT(heard, IsEmpty());
    EXPECT_TRUE(mi.rotate_by(0.5));

    // The step's late rebuild and the player's recovery both fall about two seconds after the
    // trip, yet exactly one shuffle may result. The extra 0.05 s leaves room for rounding.
    run_until(trip_time + 2.05);
    EXPECT_EQ(mi.player_state(), PLAYER_STILL);
    EXPECT_EQ(count(msg::TAV_ACTION_Shuffle), 1);
    EXPECT_EQ(view(), "on,on");
    EXPECT_TRUE(step("L"));
}

TEST_F(Interpreter, LevelEndingDuringATripDoesNotCarryTheTripOver) {
    TrippingPlayer player(bus);
    allow_defaults();
    for (const char* foot : {"L", "R", "L"}) {
        ASSERT_TRUE(step(foot));
        run_until(clock + 0.3);
    }
    ASSERT_EQ(mi.player_state(), PLAYER_TRIPPED);
    mi.lock_controls();
    // Clearing the bus drops the scheduled recovery, so no message will end the trip. The
    // interpreter has to leave the tripped state through the calls that follow, or the next level
    // would begin with both feet off.
    bus.clear();  // the recovery never arrives
    mi.lock_controls();
    mi.forget_last_foot();
    post(msg::TAV_MESSAGE_SetControlSettingsToDefault);
    EXPECT_TRUE(step("L"));
    EXPECT_EQ(mi.foot_view("R"), MoveInterpretor::ON);
}

TEST_F(Interpreter, StateMessageWithoutAStateKeepsTheStateAndStillRebuilds) {
    allow_defaults();
    post(msg::TAV_MESSAGE_PlayerStateDidChange, Params{{"state", std::string("3")}});
    EXPECT_EQ(mi.player_state(), 3);
    heard.clear();
    // A message without a state, or with text that is not a number, keeps the value 3. The record
    // was cleared just before, so the view found below shows that a rebuild took place.
    post(msg::TAV_MESSAGE_PlayerStateDidChange, Params{{"other", 1.0}});
    EXPECT_EQ(mi.player_state(), 3);
    EXPECT_EQ(last_view(), "off,off");
    post(msg::TAV_MESSAGE_PlayerStateDidChange, Params{{"state", std::string("nonsense")}});
    EXPECT_EQ(mi.player_state(), 3);
}

// ---- Presses -----------------------------------------------------------------

TEST_F(Interpreter, PressedFootMayBePressedAgainAndItsReleaseSteps) {
    allow_defaults();
    EXPECT_TRUE(mi.foot_pressed("R"));
    EXPECT_EQ(last_view(), "on,pressed");
    // The lockout begins with a step, and a step needs a release, so a foot that is merely held
    // accepts another press.
    EXPECT_TRUE(mi.foot_pressed("R"));
    EXPECT_EQ(count(msg::TAV_ACTION_OneStep), 0) << "a press alone is not a step";
    EXPECT_TRUE(mi.foot_released("R", 0.0));
    EXPECT_EQ(count(msg::TAV_ACTION_OneStep), 1);
    EXPECT_EQ(view(), "on,off");
}

TEST_F(Interpreter, UnknownFeetAndLockedControlsAreRefusedQuietly) {
    for (const char* foot : {"L", "R"}) EXPECT_FALSE(mi.foot_pressed(foot)) << "locked at start";
    allow_defaults();
    // Foot names must match exactly, including case. "N" is the last-foot value for no foot, so it
    // must not pass as a foot either.
    for (const char* foot : {"N", "l", "", "LR"}) {
        EXPECT_FALSE(mi.foot_pressed(foot)) << foot;
        EXPECT_FALSE(mi.foot_released(foot, 0.0)) << foot;
    }
    EXPECT_THAT(heard, IsEmpty());
    // A refused release must not leave a time behind, as later gaps could be measured from it.
    EXPECT_FALSE(mi.last_left_foot_time().has_value());
}

// ---- Permission messages and gated actions -----------------------------------

struct PermissionCase {
    std::string_view message;
    // Points to the getter for the permission under test, so one test body can serve them all.
    bool (MoveInterpretor::*flag)() const;
    bool value;
    bool rebuilds;
};

void PrintTo(const PermissionCase& c, std::ostream* os) { *os << c.message; }

class Permissions : public Interpreter, public ::testing::WithParamInterface<PermissionCase> {};

TEST_P(Permissions, SetTheirFlagAndRebuildOnlyWhereStated) {
    const PermissionCase& c = GetParam();
    // Controls start locked, so a Disable message would pass without doing anything. Allowing
    // everything first makes the change visible.
    if (!c.value) {
        for (auto m :
             {msg::TAV_MESSAGE_EnableWalk, msg::TAV_MESSAGE_EnableRotation, msg::TAV_MESSAGE_EnableJump,
              msg::TAV_MESSAGE_EnableHands, msg::TAV_MESSAGE_EnableSwim}) {
            post(m);
        }
    }
    heard.clear();
    post(c.message);
    EXPECT_EQ((mi.*c.flag)(), c.value);
    EXPECT_EQ(count(msg::TAV_MESSAGE_UpdateFeetView), c.rebuilds ? 1 : 0);
}

// Walk and swim messages rebuild the view, the other permissions do not. Test names are the
// message text after its first 12 characters, and GoogleTest needs them to be unique.
INSTANTIATE_TEST_SUITE_P(
    Messages, Permissions,
    ::testing::Values(
        PermissionCase{msg::TAV_MESSAGE_EnableWalk, &MoveInterpretor::player_can_walk, true, true},
        PermissionCase{msg::TAV_MESSAGE_DisableWalk, &MoveInterpretor::player_can_walk, false, true},
        PermissionCase{msg::TAV_MESSAGE_EnableRotation, &MoveInterpretor::player_can_rotate, true, false},
        PermissionCase{msg::TAV_MESSAGE_DisableRotation, &MoveInterpretor::player_can_rotate, false, false},
        PermissionCase{msg::TAV_MESSAGE_EnableJump, &MoveInterpretor::player_can_jump, true, false},
        PermissionCase{msg::TAV_MESSAGE_DisableJump, &MoveInterpretor::player_can_jump, false, false},
        PermissionCase{msg::TAV_MESSAGE_EnableHands, &MoveInterpretor::player_can_use_hands, true, false},
        PermissionCase{msg::TAV_MESSAGE_DisableHands, &MoveInterpretor::player_can_use_hands, false, false},
        PermissionCase{msg::TAV_MESSAGE_EnableSwim, &MoveInterpretor::player_can_swim, true, true},
        PermissionCase{msg::TAV_MESSAGE_DisableSwim, &MoveInterpretor::player_can_swim, false, true}),
    [](const auto& test) { return std::string(test.param.message.substr(12)); });

struct ActionCase {
    const char* name;
    std::string_view enable;
    std::function<bool(MoveInterpretor&)> act;
    std::string_view posts;
    // Parameter checked on the first message posted. Jump names a parameter that is not there and
    // expects empty text.
    std::string key;
    std::string value;
};

void PrintTo(const ActionCase& c, std::ostream* os) { *os << c.name; }

class GatedActions : public Interpreter, public ::testing::WithParamInterface<ActionCase> {};

TEST_P(GatedActions, AreRefusedUntilAllowedThenPost) {
    const ActionCase& c = GetParam();
    EXPECT_FALSE(c.act(mi));
    EXPECT_THAT(heard, IsEmpty());
    // Grants just the one permission the action needs, so an action tied to the wrong flag would
    // still be refused.
    post(c.enable);
    heard.clear();
    EXPECT_TRUE(c.act(mi));
    ASSERT_FALSE(heard.empty());
    // The action's message must come first; a jump also posts a view after it.
    EXPECT_EQ(heard[0].name, c.posts);
    EXPECT_EQ(heard[0].params.text(c.key), c.value);
}

INSTANTIATE_TEST_SUITE_P(
    Actions, GatedActions,
    ::testing::Values(
        ActionCase{"RotateBy", msg::TAV_MESSAGE_EnableRotation,
                   [](MoveInterpretor& m) { return m.rotate_by(-0.25); },
                   msg::TAV_ACTION_RotatePlayerFromAngle, "angle", "-0.25"},
        ActionCase{"RotateTo", msg::TAV_MESSAGE_EnableRotation,
                   [](MoveInterpretor& m) { return m.rotate_to(1.5); },
                   msg::TAV_ACTION_RotatePlayerToFixedAngle, "angle", "1.5"},
        ActionCase{"Jump", msg::TAV_MESSAGE_EnableJump, [](MoveInterpretor& m) { return m.jump(); },
                   msg::TAV_ACTION_Jump, "none", ""},
        ActionCase{"Swim", msg::TAV_MESSAGE_EnableSwim, [](MoveInterpretor& m) { return m.swim("R"); },
                   msg::TAV_ACTION_Swim, "lastFoot", "R"},
        ActionCase{"Hand", msg::TAV_MESSAGE_EnableHands, [](MoveInterpretor& m) { return m.hand("left"); },
                   msg::TAV_ACTION_Hands, "hand", "left"}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(Interpreter, JumpRebuildsTheViewAfterPosting) {
    post(msg::TAV_MESSAGE_EnableJump);
    heard.clear();
    ASSERT_TRUE(mi.jump());
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[1].name, msg::TAV_MESSAGE_UpdateFeetView);
}

TEST_F(Interpreter, DescribesTheAllowedControls) {
    EXPECT_EQ(mi.describe_state(), "controls locked");
    allow_defaults();
    EXPECT_EQ(mi.describe_state(), "walk, turn, hands");
    post(msg::TAV_MESSAGE_EnableSwim);
    post(msg::TAV_MESSAGE_EnableJump);
    // The order of the words is fixed: swim was allowed before jump but is listed after it.
    EXPECT_EQ(mi.describe_state(), "walk, turn, jump, hands, swim");
    mi.lock_controls();
    EXPECT_EQ(mi.describe_state(), "controls locked");
    EXPECT_EQ(view(), "off,off");
}

TEST(MoveInterpretorLifetime, LeavesNoHandlersBehind) {
    MessageBus bus;
    auto mi = std::make_unique<MoveInterpretor>(bus);
    // Destroying the interpreter must remove its handlers, or the posts below would call into a
    // dead object. Either message would make a live interpreter post a view, so a count of zero
    // shows that they are gone.
    mi.reset();
    int views = 0;
    bus.subscribe(msg::TAV_MESSAGE_UpdateFeetView, &views, [&] { ++views; });
    bus.post(msg::TAV_MESSAGE_SetControlSettingsToDefault);
    bus.post(msg::TAV_INTERNAL_UpdateFeetView);
    EXPECT_EQ(views, 0);
}

}  // namespace
}  // namespace quorrel
