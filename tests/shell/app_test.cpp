#include "shell/app.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <sstream>
#include <vector>

#include <gtest/gtest.h>

#include "audio/audio_engine.h"
#include "game/game.h"
#include "input/scripted_input.h"
#include "save/settings.h"
#include "shell/frame_clock.h"
#include "speech/reporter.h"
#ifndef _WIN32
#include "speech/speechd_daemons.h"
#include "speech/speechd_speech.h"
#endif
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

// Speech Dispatcher, and the fake of it that records what it is given, live
// on Unix sockets.
#ifndef _WIN32
// A sound card that keeps running dry at the low latency, played through a
// loopback device that renders nothing while a steady clock of the test's
// own runs on: the player is told once, in print and through the screen
// reader, and the next start is at the normal latency.
TEST(AppWatchAudio, ACardThatKeepsRunningDryIsToldOnceAndTheNextStartIsNormal) {
    using speechd_daemons::FakeSpeechd;
    FakeSpeechd daemon(FakeSpeechd::Mode::records, std::chrono::milliseconds(1));
    SpeechdOptions speechd;
    speechd.socket = daemon.socket_path();
    speechd.autospawn = false;
    std::ostringstream printed;
    Reporter rep(std::make_unique<SpeechdSpeech>(speechd), Console{&printed, nullptr});

    testing_support::TempDir dir{"quorrel-app"};
    Settings settings(dir.path() / "settings.json");
    settings.set_low_latency(true);
    double now = 50.0;
    AudioEngineOptions audio;
    audio.hrtf_dir = (dir.path() / "hrtf").string();
    audio.alsoft_config_path = (dir.path() / "alsoft.ini").string();
    audio.volume_file = (dir.path() / "audio.json").string();
    audio.period_size = LOW_LATENCY_PERIOD_SIZE;
    audio.periods = LOW_LATENCY_PERIODS;
    audio.watch_underruns = true;
    audio.steady_seconds = [&now] { return now; };
    AudioEngine engine(audio);
    engine.open(false, true);

    App app;
    app.rep = &rep;
    app.engine = &engine;
    app.settings = &settings;
    // Ten seconds of menu frames.
    for (int frame = 0; frame < 1000; ++frame) {
        now += 0.01;
        app.pump();
    }
    const std::string text = printed.str();
    std::size_t times = 0;
    for (auto at = text.find(LOW_LATENCY_UNDERRUNS); at != std::string::npos;
         at = text.find(LOW_LATENCY_UNDERRUNS, at + 1))
        ++times;
    EXPECT_EQ(times, 1u) << text;
    EXPECT_TRUE(daemon.wait_for(LOW_LATENCY_UNDERRUNS, std::chrono::milliseconds(5000)))
        << "printed, never spoken";
    EXPECT_FALSE(Settings(dir.path() / "settings.json").low_latency());
    engine.close();
}
#endif

}  // namespace
}  // namespace quorrel
