/*
 * Checks how raw SDL controller readings become game actions, first as plain functions on numbers
 * and then end to end. The end-to-end tests attach a virtual joystick, build a Gamepad on it, set
 * buttons, hats or axes, and pass SDL's queue through handle(). Buttons and hats come back from
 * there as triples of action, phase and stamp, while triggers are asked for with poll_triggers()
 * and turning with turn_rate(). Those two need a pump() first, because a value set on the virtual
 * stick counts only once SDL has updated its joysticks.
 */
#include "input/gamepad.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace quorrel {
namespace {

using Triples = std::vector<InputTriple>;
using Names = std::vector<std::string>;

// Keeps the order in which the triples came, so comparing with a list also checks the order of the
// actions. Other phases are dropped without notice, so a test that expects no releases has to ask
// for "up" separately.
std::vector<std::string> actions_of(const Triples& triples, std::string_view phase) {
    std::vector<std::string> actions;
    for (const InputTriple& t : triples) {
        if (t.phase == phase) actions.push_back(t.action);
    }
    return actions;
}

// Full left is -32767 here, one short of SDL's lowest value, and 0.625 becomes 20479.
Sint16 axis(double value) { return static_cast<Sint16>(std::lround(value * 32767.0)); }

// A virtual pad's trigger spans its whole axis: SDL reads -32768 as
// released and 0 as half pulled.
Sint16 trigger_axis(double pulled) { return static_cast<Sint16>(std::lround(pulled * 65535.0 - 32768.0)); }

// A trigger presses at 0.5 or more and lets go at 0.35 or less. Between the two the last state
// stands, so a finger trembling near one threshold does not give a string of steps.
TEST(GamepadReadingTest, TriggerHysteresis) {
    struct Case {
        bool pressed;
        double pulled;
        // Empty means no change, true a press and false a release. An optional holding false is
        // still an edge, so compare the optional itself.
        std::optional<bool> edge;
    };
    // The -1.0 rows cover an axis at its negative end: it releases a pressed trigger and leaves a
    // released one alone.
    const Case cases[] = {
        {false, 0.49, std::nullopt}, {false, 0.5, true},         {false, 1.0, true},
        {true, 0.4, std::nullopt},   {true, 0.36, std::nullopt}, {true, 0.35, false},
        {true, -1.0, false},         {true, 0.9, std::nullopt},  {false, -1.0, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Gamepad::trigger_edge(c.pressed, c.pulled), c.edge) << c.pressed << " at " << c.pulled;
    }
    // SDL's half-way reading is far enough.
    EXPECT_TRUE(Gamepad::trigger_edge(false, Gamepad::scaled_axis(16384)).value_or(false));
}

TEST(GamepadReadingTest, StickDeadZoneAndScaling) {
    struct Case {
        double deflection;
        double rate;
    };
    const Case cases[] = {{0.0, 0.0},   {0.2, 0.0},     {-0.24, 0.0}, {0.25, 0.0},
                          {0.625, 0.5}, {-0.625, -0.5}, {1.0, 1.0},   {-1.0, -1.0}};
    for (const Case& c : cases) EXPECT_NEAR(Gamepad::stick_rate(c.deflection), c.rate, 1e-9) << c.deflection;
    // NaN fails every comparison, so a check such as "at most 0.25" would not catch it and it
    // could reach the turn rate.
    EXPECT_EQ(Gamepad::stick_rate(std::nan("")), 0.0);
    // The two ends lie 32768 and 32767 steps from zero, yet both must come out as exactly full
    // deflection.
    EXPECT_EQ(Gamepad::scaled_axis(-32768), -1.0);
    EXPECT_EQ(Gamepad::scaled_axis(32767), 1.0);
    // A resting axis one step off zero is at rest, not fully deflected.
    EXPECT_NEAR(Gamepad::scaled_axis(1), 0.0, 1e-4);
}

// A hat value is a bit mask, so a diagonal is two directions at once: right and up is 2 | 1 = 3.
// It gets no name, just like the centre.
TEST(GamepadReadingTest, OnlyTheFourHatDirectionsHaveNames) {
    EXPECT_EQ(Gamepad::hat_name(SDL_HAT_UP), "dpup");
    EXPECT_EQ(Gamepad::hat_name(SDL_HAT_DOWN), "dpdown");
    EXPECT_EQ(Gamepad::hat_name(SDL_HAT_LEFT), "dpleft");
    EXPECT_EQ(Gamepad::hat_name(SDL_HAT_RIGHT), "dpright");
    for (int other :
         {SDL_HAT_CENTERED, SDL_HAT_RIGHTUP, SDL_HAT_LEFTDOWN, SDL_HAT_LEFTUP, SDL_HAT_RIGHTDOWN}) {
        EXPECT_EQ(Gamepad::hat_name(static_cast<std::uint8_t>(other)), "") << other;
    }
}

// A pad plugged in through SDL's virtual joystick, opened before the
// Gamepad so that it is device 0.
class VirtualPadTest : public ::testing::Test {
protected:
    // Starting the game controller subsystem also starts joysticks and events, which attach() and
    // pump() rely on.
    void SetUp() override { ASSERT_EQ(SDL_Init(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError(); }
    // The stick is closed before its device is detached, and both come before SDL_Quit ends their
    // subsystem. The checks are for tests that attach no pad or stop partway through attach().
    void TearDown() override {
        if (stick) SDL_JoystickClose(stick);
        if (index >= 0) SDL_JoystickDetachVirtual(index);
        SDL_Quit();
    }

    void attach(SDL_JoystickType type, Uint16 axes, Uint16 buttons, Uint16 hats, const char* name) {
        SDL_VirtualJoystickDesc desc;
        // Callbacks left null are not called, so Rumble is the only one SDL uses.
        SDL_zero(desc);
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = static_cast<Uint16>(type);
        desc.naxes = axes;
        desc.nbuttons = buttons;
        desc.nhats = hats;
        desc.name = name;
        // SDL passes this back as the callback's first argument. The callback is a plain function
        // pointer, so its lambda cannot capture the fixture.
        desc.userdata = this;
        desc.Rumble = [](void* self, Uint16 low, Uint16 high) {
            static_cast<VirtualPadTest*>(self)->rumbles.push_back({low, high});
            return 0;
        };
        index = SDL_JoystickAttachVirtualEx(&desc);
        ASSERT_GE(index, 0) << SDL_GetError();
        stick = SDL_JoystickOpen(index);
        ASSERT_NE(stick, nullptr) << SDL_GetError();
        // A trigger axis at 0 counts as half pulled, and 0.5 is already a press. Both are set to
        // released before the Gamepad is built, so that no test starts with a foot down.
        if (type == SDL_JOYSTICK_TYPE_GAMECONTROLLER) {
            SDL_JoystickSetVirtualAxis(stick, SDL_CONTROLLER_AXIS_TRIGGERLEFT, trigger_axis(0.0));
            SDL_JoystickSetVirtualAxis(stick, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, trigger_axis(0.0));
            SDL_JoystickUpdate();
        }
    }

    // Everything the pad makes of what is waiting in SDL's queue.
    Triples pump(Gamepad& pad) {
        SDL_PumpEvents();
        Triples out;
        SDL_Event event;
        // Taken once before the loop, so everything handled in one pass carries the same time.
        const double stamp = input_stamp();
        while (SDL_PollEvent(&event)) {
            for (InputTriple& t : pad.handle(event, stamp)) out.push_back(std::move(t));
        }
        return out;
    }

    // Below zero means nothing is attached; 0 is a valid device.
    int index = -1;
    SDL_Joystick* stick = nullptr;
    std::vector<std::pair<Uint16, Uint16>> rumbles;
};

// With no device every question has a quiet answer instead of failing. The test counts on SDL
// finding no real controller on the machine either.
TEST_F(VirtualPadTest, NoControllerLeavesEverythingAtRest) {
    Gamepad pad;
    EXPECT_FALSE(pad.connected());
    EXPECT_FALSE(pad.recognised());
    EXPECT_EQ(pad.poll_triggers(), Triples{});
    SDL_Event event;
    SDL_zero(event);
    event.type = SDL_JOYBUTTONDOWN;
    EXPECT_EQ(pad.handle(event), Triples{});
    EXPECT_EQ(pad.turn_rate(), 0.0);
    EXPECT_EQ(pad.pressed_trigger(), "");
    EXPECT_FALSE(pad.rumble());
    EXPECT_EQ(pad.describe(), "No controller found.");
}

TEST_F(VirtualPadTest, KnownPadIsReadByDatabaseNames) {
    attach(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX, SDL_CONTROLLER_BUTTON_MAX, 0,
           "Test Pad");
    PadMap padmap;
    // The pad reads the map through this pointer, so the bind() further down counts without a new
    // Gamepad. The map is declared first and so outlives the pad.
    Gamepad pad(&padmap);
    ASSERT_TRUE(pad.connected());
    ASSERT_TRUE(pad.recognised());
    EXPECT_EQ(pad.name(), "Test Pad");

    // One press, two actions, one stamp.
    SDL_JoystickSetVirtualButton(stick, SDL_CONTROLLER_BUTTON_A, 1);
    const Triples pressed = pump(pad);
    // An ASSERT, because the next line indexes both triples.
    ASSERT_EQ(actions_of(pressed, "down"), (Names{"confirm", "skip"}));
    EXPECT_EQ(pressed[0].stamp, pressed[1].stamp);
    EXPECT_TRUE(pad.is_held(Action::CONFIRM));
    SDL_JoystickSetVirtualButton(stick, SDL_CONTROLLER_BUTTON_A, 0);
    EXPECT_EQ(actions_of(pump(pad), "up"), (Names{"confirm", "skip"}));
    EXPECT_FALSE(pad.is_held(Action::CONFIRM));

    SDL_JoystickSetVirtualButton(stick, SDL_CONTROLLER_BUTTON_DPAD_RIGHT, 1);
    EXPECT_EQ(actions_of(pump(pad), "down"), (Names{"volume_up", "menu_right"}));

    // Rebinding is heard at once (on a button no other action has).
    padmap.bind(Action::PAUSE, {"LeftStick"});
    // The binding was written LeftStick while SDL's name is leftstick, so this also shows that
    // case is ignored.
    SDL_JoystickSetVirtualButton(stick, SDL_CONTROLLER_BUTTON_LEFTSTICK, 1);
    EXPECT_EQ(actions_of(pump(pad), "down"), Names{"pause"});
}

TEST_F(VirtualPadTest, KnownPadTriggersAndStick) {
    attach(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX, SDL_CONTROLLER_BUTTON_MAX, 0,
           "Test Pad");
    Gamepad pad;
    ASSERT_TRUE(pad.recognised());

    // One pull followed through, each row starting from the state the last one left: 0.6 presses,
    // 0.4 and 0.9 find the foot already down, 0.3 is below 0.35 and releases, and 0.34 finds it
    // already up.
    const std::pair<double, std::vector<std::pair<const char*, const char*>>> steps[] = {
        {0.6, {{"foot_left", "down"}}}, {0.4, {}}, {0.9, {}}, {0.3, {{"foot_left", "up"}}}, {0.34, {}},
    };
    for (const auto& [pulled, expected] : steps) {
        SCOPED_TRACE(pulled);
        SDL_JoystickSetVirtualAxis(stick, SDL_CONTROLLER_AXIS_TRIGGERLEFT, trigger_axis(pulled));
        pump(pad);
        const Triples got = pad.poll_triggers();
        ASSERT_EQ(got.size(), expected.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].action, expected[i].first);
            EXPECT_EQ(got[i].phase, expected[i].second);
        }
    }
    // SDL's half-way reading, 16384, presses.
    SDL_GameController* same = SDL_GameControllerOpen(index);
    // Which raw value near the middle gives 16384 depends on SDL's rounding, so the loop climbs
    // from -1 until SDL reports it. It gives up at 8, and the assertion below then shows the miss.
    Sint16 raw = -2;
    do {
        SDL_JoystickSetVirtualAxis(stick, SDL_CONTROLLER_AXIS_TRIGGERLEFT, ++raw);
        pump(pad);
    } while (SDL_GameControllerGetAxis(same, SDL_CONTROLLER_AXIS_TRIGGERLEFT) < 16384 && raw < 8);
    ASSERT_EQ(SDL_GameControllerGetAxis(same, SDL_CONTROLLER_AXIS_TRIGGERLEFT), 16384);
    // SDL counts the openings of a controller, so the Gamepad's own handle stays open.
    SDL_GameControllerClose(same);
    EXPECT_EQ(actions_of(pad.poll_triggers(), "down"), Names{"foot_left"});
    EXPECT_TRUE(pad.is_held(Action::FOOT_LEFT));
    EXPECT_EQ(pad.pressed_trigger(), "lefttrigger");

    // The right stick is held hard over to show that it has no part in turning.
    SDL_JoystickSetVirtualAxis(stick, SDL_CONTROLLER_AXIS_RIGHTY, axis(-1.0));
    for (double v : {0.2, 0.625, -1.0}) {
        SDL_JoystickSetVirtualAxis(stick, SDL_CONTROLLER_AXIS_LEFTX, axis(v));
        pump(pad);
        // axis() rounds to whole steps, which moves the rate for 0.625 slightly off 0.5; hence the
        // wider tolerance.
        EXPECT_NEAR(pad.turn_rate(), Gamepad::stick_rate(v), 1e-3) << v;
    }
    EXPECT_NEAR(pad.turn_rate(), -1.0, 1e-9);
}

TEST_F(VirtualPadTest, KnownPadRumblesAndDescribesItself) {
    attach(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX, SDL_CONTROLLER_BUTTON_MAX, 0, "");
    Gamepad pad;
    ASSERT_TRUE(pad.recognised());
    EXPECT_TRUE(pad.rumble(0.5, 0.2));
    ASSERT_EQ(rumbles.size(), 1u);
    // Half of 65535 is 32767.5, rounded up to 32768, and both motors get the same strength.
    EXPECT_EQ(rumbles[0].first, 32768);
    EXPECT_EQ(rumbles[0].second, 32768);
    EXPECT_FALSE(pad.rumble(-1.0));
    EXPECT_EQ(pad.describe(),
              "Controller: controller. Your feet are Left trigger, L2 and Right trigger, R2. The left stick "
              "turns you. A, or cross selects, B, or circle or Back, or share goes back, Start, or options "
              "pauses.");
    pad.close();
    EXPECT_FALSE(pad.connected());
    EXPECT_FALSE(pad.rumble());
}

// SDL has no mapping for this pad, so it is connected but not recognised. Buttons, hat and axes
// are read by number and still lead to the same actions.
TEST_F(VirtualPadTest, UnknownPadIsReadByRawNumbers) {
    attach(SDL_JOYSTICK_TYPE_UNKNOWN, 6, 12, 1, "Odd Stick");
    Gamepad pad;
    ASSERT_TRUE(pad.connected());
    ASSERT_FALSE(pad.recognised());
    EXPECT_EQ(pad.name(), "Odd Stick");

    SDL_JoystickSetVirtualButton(stick, 7, 1);
    EXPECT_EQ(actions_of(pump(pad), "down"), Names{"pause"});
    // A raw number beyond the table is no button.
    SDL_JoystickSetVirtualButton(stick, 11, 1);
    EXPECT_EQ(pump(pad), Triples{});

    SDL_JoystickSetVirtualHat(stick, 0, SDL_HAT_UP);
    EXPECT_EQ(actions_of(pump(pad), "down"), Names{"menu_up"});
    // Moving from up to the diagonal releases up and presses nothing in its place. Only the plain
    // right that follows is a new press.
    SDL_JoystickSetVirtualHat(stick, 0, SDL_HAT_RIGHTUP);
    Triples moved = pump(pad);
    EXPECT_EQ(actions_of(moved, "up"), Names{"menu_up"});
    EXPECT_EQ(actions_of(moved, "down"), Names{});
    SDL_JoystickSetVirtualHat(stick, 0, SDL_HAT_RIGHT);
    moved = pump(pad);
    EXPECT_EQ(actions_of(moved, "down"), (Names{"volume_up", "menu_right"}));
    EXPECT_EQ(actions_of(moved, "up"), Names{});
    SDL_JoystickSetVirtualHat(stick, 0, SDL_HAT_CENTERED);
    EXPECT_EQ(actions_of(pump(pad), "up"), (Names{"volume_up", "menu_right"}));

    // Rest is 0 on an unknown pad's trigger axes, not -32768. The left trigger's axis is untouched
    // and must not step, so only foot_right may appear.
    SDL_JoystickSetVirtualAxis(stick, 5, axis(0.8));
    SDL_JoystickSetVirtualAxis(stick, 0, axis(-0.625));
    pump(pad);
    const Triples triggered = pad.poll_triggers();
    EXPECT_EQ(actions_of(triggered, "down"), Names{"foot_right"});
    EXPECT_NEAR(pad.turn_rate(), -0.5, 1e-3);

    // attach() sets the rumble callback for this device too, yet a pad read by raw numbers is
    // refused.
    EXPECT_FALSE(pad.rumble());
    EXPECT_EQ(pad.describe(),
              "Controller: Odd Stick. Your feet are Left trigger, L2 and Right trigger, R2. The left stick "
              "turns you. A, or cross selects, B, or circle or Back, or share goes back, Start, or options "
              "pauses. This pad is not in the controller database, so the buttons are a best guess at an "
              "Xbox layout.");
}

// Two axes leave none at the numbers where triggers are looked for, and a stick pushed to its end
// must not pass for a foot.
TEST_F(VirtualPadTest, UnknownPadWithoutTriggerAxesNeverSteps) {
    attach(SDL_JOYSTICK_TYPE_UNKNOWN, 2, 4, 0, "Tiny Stick");
    Gamepad pad;
    ASSERT_TRUE(pad.connected());
    SDL_JoystickSetVirtualAxis(stick, 1, axis(1.0));
    pump(pad);
    EXPECT_EQ(pad.poll_triggers(), Triples{});
    EXPECT_EQ(pad.pressed_trigger(), "");
}

}  // namespace
}  // namespace quorrel
