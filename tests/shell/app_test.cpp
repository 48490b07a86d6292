#include "shell/app.h"

#include <memory>
#include <sstream>
#include <vector>

#include <gtest/gtest.h>

#include "game/game.h"
#include "input/scripted_input.h"
#include "shell/frame_clock.h"
#include "speech/reporter.h"
#include "support/temp_dir.h"

namespace quorrel {
namespace {

// A frame outside play: the input's events, the frame waited out, and the
// menu clock moved on by the frame's time, but never by more than the cap,
// so a stall does not fast-forward the menu's fades and timers.
TEST(AppPump, HandsOnTheEventsAndMovesMenuTimeByTheCappedFrame) {
    testing_support::TempDir dir{"quorrel-app"};
    GameSetup setup;
    setup.bundle = dir.path().string();
    Game game(std::move(setup));
    ScriptedInput input({{"menu_down", "down", 1.0}, {"menu_down", "up", 1.1}});
    double now = 0.0;
    FrameClock clock(
        FRAME_HZ, [&] { return now; }, [&](double s) { now += s; });
    App app;
    app.src = &input;
    app.clock = &clock;
    app.game = &game;

    struct Frame {
        double work;  // how long the frame's own work takes
        std::vector<InputTriple> events;
        double menu_time;
    };
    const Frame frames[] = {
        {0.0, {{"menu_down", "down", 1.0}}, 0.01},
        {0.25, {{"menu_down", "up", 1.1}}, 0.11},  // a stalled frame counts as the cap
        {0.004, {}, 0.12},
    };
    for (const auto& f : frames) {
        now += f.work;
        EXPECT_EQ(app.pump(), f.events);
        EXPECT_NEAR(game.menu_now(), f.menu_time, 1e-9);
    }
}

TEST(AppPump, WithoutInputClockOrGameAFrameIsEmptyAndInstant) {
    App app;
    EXPECT_TRUE(app.pump().empty());
    // Nothing to speak through or play on: quietly nothing.
    app.say("Nobody hears this.");
    app.show("Nor this.");
    app.ui("click_button");
}

TEST(AppSay, SpeaksAndPrintsThroughTheReporter) {
    auto recorder = std::make_unique<NullSpeech>();
    NullSpeech* speech = recorder.get();
    std::ostringstream printed;
    Reporter rep(std::move(recorder), Console{&printed, nullptr});
    App app;
    app.rep = &rep;
    app.say("Goodbye.");
    app.show("  [The Quorrel]");
    EXPECT_EQ(speech->spoken, std::vector<std::string>{"Goodbye."});
    EXPECT_EQ(printed.str(), "Goodbye.\n  [The Quorrel]\n");
}

}  // namespace
}  // namespace quorrel
