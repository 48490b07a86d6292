/*
 * Tests SdlInput from the naming of a key up to the triples that poll() returns for real presses,
 * and the captures that wait for one key or button. A keyboard test calls open() first, which
 * makes the window and waits for its focus, then sends keys with xdo() and gathers the outcome
 * with collect(). While a capture blocks the test's own thread, the press has to come from a
 * second one. The process environment is shared by all tests, so those that start the video driver
 * first set or clear DISPLAY and SDL_VIDEODRIVER.
 */
#include "input/sdl_input.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <thread>

#include "input/xvfb_display.h"
#include "util/run_command.h"

namespace quorrel {
namespace {

using testing_support::find_program;
using testing_support::XvfbDisplay;
using Triples = std::vector<InputTriple>;
using Names = std::vector<std::string>;

// These are the strings a KeyMap stores and matches, so a name that came out differently would
// leave its default binding unheard.
TEST(SdlKeyNameTest, NamesAreSdlsInLowerCaseAndWords) {
    struct Case {
        SDL_Keycode code;
        const char* name;
    };
    const Case cases[] = {
        {SDLK_a, "a"},
        {SDLK_d, "d"},
        {SDLK_EQUALS, "="},
        {SDLK_MINUS, "-"},
        {SDLK_LEFT, "left"},
        {SDLK_RIGHT, "right"},
        {SDLK_UP, "up"},
        {SDLK_DOWN, "down"},
        {SDLK_RETURN, "return"},
        {SDLK_KP_ENTER, "keypad enter"},
        {SDLK_ESCAPE, "escape"},
        {SDLK_BACKSPACE, "backspace"},
        {SDLK_PAGEUP, "page up"},
        {SDLK_PAGEDOWN, "page down"},
        {SDLK_SPACE, "space"},
        {SDLK_TAB, "tab"},
        {SDLK_LCTRL, "left ctrl"},
        {SDLK_RCTRL, "right ctrl"},
        {SDLK_LSHIFT, "left shift"},
        {SDLK_RSHIFT, "right shift"},
        {SDLK_LALT, "left alt"},
        {SDLK_RALT, "right alt"},
        {SDLK_F5, "f5"},
        {SDLK_UNKNOWN, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(SdlInput::key_name(c.code), c.name) << c.name;
}

// The game must never sit deaf: with no display, SDL would quietly open a
// window in memory that never receives a key.
TEST(SdlInputWithoutDisplayTest, RefusesWithASentenceSayingWhatToDo) {
    struct Case {
        const char* name;
        const char* driver;  // SDL_VIDEODRIVER, or null for SDL's own choice
    };
    const Case cases[] = {
        {"no display at all", nullptr}, {"offscreen driver", "offscreen"}, {"dummy driver", "dummy"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ::unsetenv("DISPLAY");
        ::unsetenv("WAYLAND_DISPLAY");
        // The variable is cleared for the null row, not just left alone, since the environment
        // outlives a test and may still hold an earlier driver.
        if (c.driver) {
            ::setenv("SDL_VIDEODRIVER", c.driver, 1);
        } else {
            ::unsetenv("SDL_VIDEODRIVER");
        }
        KeyMap keys;
        PadMap pads;
        try {
            // The constructor itself has to throw; the line after it is reached only if it does
            // not.
            SdlInput input(&keys, "The Quorrel", &pads);
            ADD_FAILURE() << "opened a window that cannot hear the keyboard";
        } catch (const InputUnavailable& e) {
            // The message must say both what is wrong and what to do about it, so one fragment of
            // each is looked for and the rest of the wording is left free.
            const std::string message = e.what();
            EXPECT_NE(message.find("cannot hear the keyboard"), std::string::npos) << message;
            EXPECT_NE(message.find("set DISPLAY"), std::string::npos) << message;
        }
    }
    ::unsetenv("SDL_VIDEODRIVER");
}

// Real key presses: a private X server, the window the game opens, and
// xdotool pressing keys on it through the server.
class SdlInputKeysTest : public ::testing::Test {
protected:
    // GTEST_SKIP leaves SetUp and keeps the test body from running, but TearDown still runs. That
    // is why TearDown checks input_ before using it.
    void SetUp() override {
        xdotool_ = find_program("xdotool").value_or("");
        if (xdotool_.empty()) GTEST_SKIP() << "xdotool is not installed";
        display_ = std::make_unique<XvfbDisplay>(auto_repeat_);
        if (!display_->ok()) GTEST_SKIP() << display_->error();
        ::setenv("DISPLAY", display_->display().c_str(), 1);
        ::setenv("SDL_VIDEODRIVER", "x11", 1);
        ::unsetenv("WAYLAND_DISPLAY");
    }

    // Kept out of SetUp because a test may have to prepare something first: the trigger test
    // attaches its pad before SdlInput is built.
    void open() {
        input_ = std::make_unique<SdlInput>(&keys_, "The Quorrel", &pads_);
        input_->poll();
        // Both --sync flags make xdotool wait, first for the window to appear and then for it to
        // have the focus. Without the focus the server would not send it the keys.
        ASSERT_TRUE(xdo({"search", "--sync", "--name", "^The Quorrel$", "windowfocus", "--sync"}));
        settle();
    }

    void TearDown() override {
        // The window lives on the private server, so it is closed here while display_ is still
        // running.
        if (input_) input_->close();
        input_.reset();
    }

    // Callers give only xdotool's own arguments, and the program's path is put in front. True
    // needs both a result and an exit code of 0.
    bool xdo(std::vector<std::string> args) {
        args.insert(args.begin(), xdotool_);
        const auto result = run_command(args, 20.0);
        return result && result->exit_code == 0;
    }

    // Runs xdotool on a thread of its own, for the captures that wait on
    // this one.
    std::thread xdo_later(std::vector<std::string> args) {
        // The arguments are copied into the thread, as the caller's list may be gone before it
        // runs. The thread also uses the fixture, so the test has to join it before it ends.
        return std::thread([this, args] { xdo(args); });
    }

    // Polls until `count` triples have come (or a few seconds have passed),
    // then a little longer to catch any that should not have.
    Triples collect(std::size_t count) {
        Triples got;
        // Bounds the wait, so that a lost key fails the test instead of hanging it.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (got.size() < count && std::chrono::steady_clock::now() < deadline) {
            for (InputTriple& t : input_->poll()) got.push_back(std::move(t));
            SDL_Delay(10);
        }
        // Ten more polls, 10 ms apart, take about a tenth of a second. They let a test that
        // expects two triples see a third, and for collect(0) they are all that happens.
        for (int i = 0; i < 10; ++i) {
            for (InputTriple& t : input_->poll()) got.push_back(std::move(t));
            SDL_Delay(10);
        }
        return got;
    }

    // Lets the focus change and window events settle, then drops them.
    void settle() { collect(0); }

    bool auto_repeat_ = false;
    std::string xdotool_;
    std::unique_ptr<XvfbDisplay> display_;
    KeyMap keys_;
    PadMap pads_;
    // Declared last and so destroyed first, before the maps it points to and the display its
    // window is on.
    std::unique_ptr<SdlInput> input_;
};

// The play loop spends the rest of each frame in this wait, so a key must
// end it and still be there for the poll that follows; with nothing to
// come it runs its time out and says so.
TEST_F(SdlInputKeysTest, WaitingForInputEndsWithAKeyThatIsThenPolled) {
    open();
    // open() has drained the queue, so there is nothing to end this wait early.
    EXPECT_FALSE(input_->wait_for_input(0.05));
    EXPECT_FALSE(input_->wait_for_input(0.0005));  // under a millisecond: no wait at all
    std::thread presser = xdo_later({"key", "a"});
    const bool woke = input_->wait_for_input(15.0);
    presser.join();
    EXPECT_TRUE(woke);
    const Triples got = collect(2);
    // The key sends a press and a release, but only the press that ended the wait matters here.
    ASSERT_GE(got.size(), 1u);
    EXPECT_EQ(got[0].action, "foot_left");
    EXPECT_TRUE(got[0].down());
}

TEST_F(SdlInputKeysTest, OneKeyEventsActionsShareItsStamp) {
    open();
    ASSERT_TRUE(xdo({"keydown", "Return"}));
    const Triples down = collect(2);
    ASSERT_EQ(down.size(), 2u);
    EXPECT_EQ(down[0].action, "confirm");
    EXPECT_EQ(down[1].action, "skip");
    EXPECT_TRUE(down[0].down() && down[1].down());
    EXPECT_EQ(down[0].stamp, down[1].stamp);

    ASSERT_TRUE(xdo({"keyup", "Return"}));
    const Triples up = collect(2);
    ASSERT_EQ(up.size(), 2u);
    // up[0] supplies its own stamp, so this line tests only action and phase. The next one
    // compares with up[0]'s stamp and so shows that both releases share it.
    EXPECT_EQ(up[0], (InputTriple{"confirm", "up", up[0].stamp}));
    EXPECT_EQ(up[1], (InputTriple{"skip", "up", up[0].stamp}));
    EXPECT_GT(up[0].stamp, down[0].stamp);

    // A key bound to nothing says nothing.
    ASSERT_TRUE(xdo({"key", "z"}));
    // Asking for one triple makes collect() wait its full five seconds, which gives a stray one
    // time to arrive.
    EXPECT_EQ(collect(1), Triples{});
}

TEST_F(SdlInputKeysTest, AHeldKeyIsOneDownAndHeldUntilItComesUp) {
    open();
    // keydown leaves the key pressed on the server after xdotool has ended, until the keyup
    // further down.
    ASSERT_TRUE(xdo({"keydown", "Left"}));
    const Triples down = collect(2);
    ASSERT_EQ(down.size(), 2u);
    EXPECT_EQ(down[0].action, "turn_left");
    EXPECT_EQ(down[1].action, "menu_left");
    EXPECT_TRUE(input_->is_held(Action::TURN_LEFT));
    EXPECT_TRUE(input_->is_held("menu_left"));

    // Longer than any auto-repeat delay: still held, nothing repeated.
    SDL_Delay(800);
    EXPECT_EQ(collect(0), Triples{});
    EXPECT_TRUE(input_->is_held(Action::TURN_LEFT));

    ASSERT_TRUE(xdo({"keyup", "Left"}));
    const Triples up = collect(2);
    ASSERT_EQ(up.size(), 2u);
    EXPECT_FALSE(up[0].down());
    EXPECT_FALSE(input_->is_held(Action::TURN_LEFT));
    EXPECT_FALSE(input_->is_held(Action::MENU_LEFT));
}

// With the X server's own auto-repeat on, a held key arrives again and again;
// none of those repeats may reach the game as another step.
class SdlInputRepeatTest : public SdlInputKeysTest {
protected:
    // Set in the constructor because SetUp already passes it to Xvfb.
    SdlInputRepeatTest() { auto_repeat_ = true; }
};

TEST_F(SdlInputRepeatTest, AutoRepeatNeverReachesTheGame) {
    open();
    ASSERT_TRUE(xdo({"keydown", "a"}));
    // Held long enough for the server to start repeating. Nothing is polled meanwhile, so the
    // repeats pile up and are all read at once below.
    SDL_Delay(1500);
    ASSERT_TRUE(xdo({"keyup", "a"}));
    const Triples got = collect(2);
    // One press and one release, however many repeats came between them.
    ASSERT_EQ(got.size(), 2u) << ::testing::PrintToString(got);
    EXPECT_EQ(got[0], (InputTriple{"foot_left", "down", got[0].stamp}));
    EXPECT_EQ(got[1], (InputTriple{"foot_left", "up", got[1].stamp}));
    EXPECT_FALSE(input_->is_held(Action::FOOT_LEFT));
}

// Page up and = both raise the volume. Letting go of either one ends the hold, even while the
// other is still down.
TEST_F(SdlInputKeysTest, ReleasingAnyKeyOfAnActionReleasesIt) {
    open();
    // Prior and equal are the X names for page up and =.
    ASSERT_TRUE(xdo({"keydown", "Prior"}));
    ASSERT_TRUE(xdo({"keydown", "equal"}));
    EXPECT_EQ(collect(2).size(), 2u);
    EXPECT_TRUE(input_->is_held(Action::VOLUME_UP));
    ASSERT_TRUE(xdo({"keyup", "equal"}));
    const Triples up = collect(1);
    EXPECT_EQ(up.size(), 1u);
    EXPECT_FALSE(input_->is_held(Action::VOLUME_UP));
    ASSERT_TRUE(xdo({"keyup", "Prior"}));
}

// The bindings are read through the pointer given to SdlInput, so a bind() made after the window
// opened counts from the next press.
TEST_F(SdlInputKeysTest, RebindingIsHeardAtOnce) {
    open();
    keys_.bind(Action::FOOT_LEFT, {"q"});
    ASSERT_TRUE(xdo({"key", "q"}));
    const Triples got = collect(2);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].action, "foot_left");
    // bind() replaced the list instead of adding to it, so the old key is now silent.
    ASSERT_TRUE(xdo({"key", "a"}));
    EXPECT_EQ(collect(1), Triples{});
}

// A capture returns the key's name in the spelling a KeyMap uses. Escape and a timeout both return
// nothing.
TEST_F(SdlInputKeysTest, CaptureKey) {
    open();
    using Clock = std::chrono::steady_clock;
    struct Case {
        const char* name;
        std::vector<std::string> keys;  // what xdotool sends while the capture waits
        double timeout;
        std::optional<std::string> captured;
    };
    const Case cases[] = {
        {"a letter", {"key", "q"}, 5.0, "q"},
        {"a named key", {"key", "Next"}, 5.0, "page down"},
        {"escape cancels", {"key", "Escape"}, 5.0, std::nullopt},
        {"nothing pressed", {}, 0.5, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::thread sender;
        if (!c.keys.empty()) {
            // The pause lets the capture start before the key is sent, because a key pressed
            // earlier is not captured.
            std::vector<std::string> args = {"sleep", "0.3"};
            args.insert(args.end(), c.keys.begin(), c.keys.end());
            sender = xdo_later(args);
        }
        const auto start = Clock::now();
        const std::optional<std::string> got = input_->capture_key(c.timeout);
        const double waited = std::chrono::duration<double>(Clock::now() - start).count();
        // The row without keys starts no thread, and joining an empty std::thread would throw.
        if (sender.joinable()) sender.join();
        EXPECT_EQ(got, c.captured);
        // With no key the whole timeout has to pass. A key must end the wait before it, Escape
        // included.
        if (c.keys.empty()) {
            EXPECT_GE(waited, c.timeout);
        } else {
            EXPECT_LT(waited, c.timeout);
        }
        // Escape gives up the capture but must not count as asking to leave the game.
        EXPECT_FALSE(input_->quit_requested());
        // The captured key's release may still be on its way, and it would otherwise run into the
        // next row.
        settle();
    }
}

TEST_F(SdlInputKeysTest, AKeyPressedBeforeTheCaptureIsNotCaptured) {
    open();
    ASSERT_TRUE(xdo({"key", "w"}));
    // Gives the press time to reach SDL's queue. The capture then has to discard it and wait for
    // new input, so it runs out its 0.3 seconds.
    SDL_Delay(200);
    EXPECT_EQ(input_->capture_key(0.3), std::nullopt);
}

TEST_F(SdlInputKeysTest, ClosingTheWindowEndsCapturesAndIsReported) {
    open();
    SDL_Event quit;
    SDL_zero(quit);
    quit.type = SDL_QUIT;
    ASSERT_EQ(SDL_PushEvent(&quit), 1);
    const auto start = std::chrono::steady_clock::now();
    // The quit is queued before the capture starts, so discarding old input must not lose it. One
    // event has to end both captures: each could take five seconds, yet together they must stay
    // under two.
    EXPECT_EQ(input_->capture_key(5.0), std::nullopt);
    EXPECT_EQ(input_->capture_button(5.0), std::nullopt);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_TRUE(input_->quit_requested());
}

TEST_F(SdlInputKeysTest, CaptureButtonTakesAPulledTriggerAndItsReleaseAlone) {
    // Started here so that the pad can be attached before SdlInput exists. SDL counts these
    // starts, and the end of the test gives this one back.
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0);
    const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                                SDL_CONTROLLER_BUTTON_MAX, 0);
    ASSERT_GE(index, 0) << SDL_GetError();
    SDL_Joystick* stick = SDL_JoystickOpen(index);
    ASSERT_NE(stick, nullptr);
    // A virtual pad's triggers span the whole axis; this is their rest.
    SDL_JoystickSetVirtualAxis(stick, SDL_CONTROLLER_AXIS_TRIGGERLEFT, -32768);
    SDL_JoystickSetVirtualAxis(stick, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, -32768);
    SDL_JoystickUpdate();
    open();
    ASSERT_TRUE(input_->controller_connected());

    // On a whole axis this is (30000 + 32768) / 65535, about 0.96 pulled and well past the press
    // point.
    SDL_JoystickSetVirtualAxis(stick, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 30000);
    SDL_JoystickUpdate();
    EXPECT_EQ(input_->capture_button(2.0), "righttrigger");
    SDL_JoystickSetVirtualAxis(stick, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, -32768);
    SDL_JoystickUpdate();
    // The capture used up the press, so the poll must give the release alone. Exactly one triple
    // shows that no foot_right "down" slipped through to the game.
    const Triples released = collect(1);
    ASSERT_EQ(released.size(), 1u);
    EXPECT_EQ(released[0].action, "foot_right");
    EXPECT_EQ(released[0].phase, "up");

    // A button, then the keyboard's Escape as the way out.
    std::thread press([stick] {
        // Lets the capture start first, so that the button counts as new input.
        SDL_Delay(200);
        SDL_JoystickSetVirtualButton(stick, SDL_CONTROLLER_BUTTON_X, 1);
    });
    const std::optional<std::string> button = input_->capture_button(3.0);
    press.join();
    EXPECT_EQ(button, "x");
    std::thread escape = xdo_later({"sleep", "0.3", "key", "Escape"});
    EXPECT_EQ(input_->capture_button(5.0), std::nullopt);
    escape.join();

    // SdlInput lets go of the pad before the stick is closed and its device detached; the
    // subsystem they need goes last.
    input_->close();
    SDL_JoystickClose(stick);
    SDL_JoystickDetachVirtual(index);
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
}

}  // namespace
}  // namespace quorrel
