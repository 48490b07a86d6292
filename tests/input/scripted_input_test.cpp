/*
 * Exercises ScriptedInput, which plays back stamped action events and prepared capture answers in
 * place of real devices. Events given at construction or added by tap leave through poll, and the
 * held state follows what poll has delivered. Without a clock each poll hands out the next stamp's
 * events; with one it hands out whatever is due by then.
 */
#include "input/scripted_input.h"

#include <gtest/gtest.h>

#include <vector>

namespace quorrel {
namespace {

using Triples = std::vector<InputTriple>;

InputTriple down(const char* action, double stamp) { return {action, "down", stamp}; }
InputTriple up(const char* action, double stamp) { return {action, "up", stamp}; }

TEST(ScriptedInputTest, WithoutAClockEachPollIsOneEvent) {
    // Events that share a stamp form one delivery, so four entries take two polls.
    ScriptedInput input({down("confirm", 1.0), down("skip", 1.0), up("confirm", 2.0), up("skip", 2.0)});
    EXPECT_EQ(input.poll(), (Triples{down("confirm", 1.0), down("skip", 1.0)}));
    EXPECT_TRUE(input.is_held(Action::CONFIRM));
    EXPECT_TRUE(input.is_held("skip"));
    EXPECT_EQ(input.poll(), (Triples{up("confirm", 2.0), up("skip", 2.0)}));
    EXPECT_FALSE(input.is_held(Action::CONFIRM));
    EXPECT_TRUE(input.finished());
    EXPECT_EQ(input.poll(), Triples{});
    // Running out of script is not a closed window unless asked for.
    EXPECT_FALSE(input.quit_requested());
}

TEST(ScriptedInputTest, WithAClockEachPollDeliversWhatIsDue) {
    double now = 0.0;
    // The clock reads a local variable by reference, so the test moves time by assigning to it.
    ScriptedInput input({}, [&now] { return now; });
    // The last argument is how long the action is held: down at 0.5, up at 1.5. Left out, it is
    // 0.05 s, which puts the second tap's release at 0.75, ahead of the first tap's.
    input.tap(Action::TURN_LEFT, 0.5, 1.0);
    input.tap(Action::FOOT_LEFT, 0.7);
    EXPECT_EQ(input.poll(), Triples{});
    now = 0.8;
    EXPECT_EQ(input.poll(), (Triples{down("turn_left", 0.5), down("foot_left", 0.7), up("foot_left", 0.75)}));
    EXPECT_TRUE(input.is_held(Action::TURN_LEFT));
    now = 1.5;
    EXPECT_EQ(input.poll(), Triples{up("turn_left", 1.5)});
    EXPECT_FALSE(input.is_held(Action::TURN_LEFT));
}

TEST(ScriptedInputTest, WindowClosesAtItsStampAndNothingAfterIsDelivered) {
    ScriptedInput input({down("menu_down", 1.0), down("confirm", 3.0)});
    input.close_window_at(2.0);
    EXPECT_EQ(input.poll(), Triples{down("menu_down", 1.0)});
    EXPECT_FALSE(input.quit_requested());
    // Closing takes a poll of its own at stamp 2.0 and delivers nothing. The confirm at 3.0 is
    // dropped.
    EXPECT_EQ(input.poll(), Triples{});
    EXPECT_TRUE(input.quit_requested());
    EXPECT_EQ(input.poll(), Triples{});
}

TEST(ScriptedInputTest, WindowClosesWhenTheScriptRunsOut) {
    double now = 0.0;
    ScriptedInput input({down("pause", 0.1)}, [&now] { return now; });
    input.close_window_when_done();
    EXPECT_EQ(input.poll(), Triples{});
    EXPECT_FALSE(input.quit_requested());
    now = 1.0;
    EXPECT_EQ(input.poll(), Triples{down("pause", 0.1)});
    input.poll();
    EXPECT_TRUE(input.quit_requested());
}

TEST(ScriptedInputTest, CapturesAnswerInOrderThenTimeOut) {
    ScriptedInput input;
    // Keys and buttons are answered from separate queues. An entry without a name acts as a
    // timeout, and so does an empty queue, as the third key capture shows.
    input.add_key_capture({"q"});
    input.add_key_capture({std::nullopt});
    input.add_button_capture({"lefttrigger"});
    input.add_button_capture({"x", /*closes_window=*/true});
    EXPECT_EQ(input.capture_key(), "q");
    EXPECT_EQ(input.capture_key(), std::nullopt);
    EXPECT_EQ(input.capture_key(2.5), std::nullopt);
    EXPECT_EQ(input.capture_button(), "lefttrigger");
    EXPECT_FALSE(input.quit_requested());
    // The entry names "x", but closing the window wins: no button is returned and quitting is
    // requested.
    EXPECT_EQ(input.capture_button(), std::nullopt);
    EXPECT_TRUE(input.quit_requested());
    // Each capture call records its timeout, answered or not; 10.0 is the default.
    EXPECT_EQ(input.capture_timeouts(), (std::vector<double>{10.0, 10.0, 2.5, 10.0, 10.0}));
}

TEST(ScriptedInputTest, UsesTheCallersMapsAndController) {
    KeyMap keys;
    PadMap pads;
    ScriptedInput input({}, keys, pads);
    input.keymap().bind(Action::FOOT_LEFT, {"q"});
    EXPECT_EQ(keys.keys_for(Action::FOOT_LEFT), std::vector<std::string>{"q"});
    EXPECT_EQ(&input.padmap(), &pads);
    EXPECT_FALSE(input.rumble());
    input.set_controller(true, "Controller: pad.");
    EXPECT_TRUE(input.controller_connected());
    EXPECT_TRUE(input.rumble(0.5, 0.2));
    EXPECT_EQ(input.describe_controller(), "Controller: pad.");
    // The first pair comes from the rumble refused for want of a controller, with its default
    // arguments, so refused calls are recorded too.
    EXPECT_EQ(input.rumbles(), (std::vector<std::pair<double, double>>{{1.0, 0.4}, {0.5, 0.2}}));
}

}  // namespace
}  // namespace quorrel
