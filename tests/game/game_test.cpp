#include "game/game.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/messages.h"
#include "save/settings.h"
#include "sound/fake_bank.h"
#include "util/errors.h"
#include "util/temp_folder.h"
#include "world/level.h"
#include "world/world_harness.h"

namespace fs = std::filesystem;

namespace quorrel {
namespace {

using testing::TiledMap;

// ---- The clock on its own ---------------------------------------------------

TEST(GameClock, UnevenFramesCarryTheirRemainders) {
    struct Case {
        std::vector<double> frames;
        std::vector<long long> steps;
    };
    const std::vector<Case> cases = {
        {{0.025, 0.025}, {2, 3}},                   // 5 ms carried, then filled
        {{0.0, -0.5, 0.004, 0.006}, {0, 0, 0, 1}},  // nothing and less than nothing run no step
        {{0.1}, {10}},
        {{0.016, 0.017, 0.016, 0.017}, {1, 2, 1, 2}},
        {{0.01, 0.01, 0.01}, {1, 1, 1}},  // rounding never loses a step
    };
    for (const Case& c : cases) {
        GameClock clock;
        std::vector<long long> got;
        for (double f : c.frames) got.push_back(clock.take_frame(f));
        EXPECT_EQ(got, c.steps) << "first frame " << c.frames.front();
    }
}

TEST(GameClock, TwentyFiveMillisecondFramesGiveTwoAndAHalfSecondsAndTwentyFiveTicks) {
    GameClock clock;
    int ticks = 0;
    for (int frame = 0; frame < 100; ++frame) {
        for (long long s = clock.take_frame(0.025); s > 0; --s) {
            clock.advance_step();
            ticks += clock.add_level_time();
        }
    }
    EXPECT_NEAR(clock.now(), 2.5, 1e-9);
    EXPECT_EQ(clock.steps(), 250);
    EXPECT_EQ(ticks, 25);
}

TEST(GameClock, KeepsPaceWithTheWallClockOverALongRun) {
    // An hour of frames at an awkward rate: game time never runs ahead of the
    // frames, never falls a step behind, and every tenth step is a tick.
    GameClock clock;
    const double frame = 1.0 / 144.0;
    const long long frames = 144LL * 3600;
    long long ticks = 0;
    for (long long i = 1; i <= frames; ++i) {
        for (long long s = clock.take_frame(frame); s > 0; --s) {
            clock.advance_step();
            ticks += clock.add_level_time();
        }
        const double wall = static_cast<double>(i) * frame;
        ASSERT_LE(clock.now(), wall + 1e-6) << "frame " << i;
        ASSERT_GT(clock.now(), wall - GameClock::STEP - 1e-6) << "frame " << i;
    }
    EXPECT_NEAR(clock.now(), 3600.0, 1e-6);
    EXPECT_EQ(ticks, clock.steps() / 10);
}

// ---- A game over a small data folder -------------------------------------

class TempDir {
public:
    TempDir() { path_ = make_temp_folder("quorrel_game_"); }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

void write_file(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

struct Said {
    std::vector<std::string> lines;
};

// A game with fake sounds playing on game time (and the menu's on menu
// time), levels written as maps into a temporary data folder, and every
// delivery on the bus recorded.
class GameTest : public ::testing::Test {
protected:
    TempDir dir;
    SimClock clock;       // game time, for the levels' sounds
    SimClock menu_clock;  // menu time, for the interface and atmosphere sounds
    Rng rng{7};
    std::unique_ptr<InMemoryProgress> progress = std::make_unique<InMemoryProgress>();
    FakeBank menu_bank{menu_clock, "", &rng};
    std::vector<std::string> banks_made;
    std::vector<FakeBank*> atmos_banks;
    std::vector<std::string> said;
    std::vector<std::pair<double, std::string>> deliveries;
    TutorialLines tutorial_lines;
    std::unique_ptr<Settings> settings;
    std::unique_ptr<Game> game;
    // Set while the menus run: banks made then are the atmosphere's, on menu time.
    bool in_menu = false;

    void SetUp() override {
        for (const char* n : {"click_button", "click_other"}) declare(menu_bank, n, 0.2);
        TiledMap room(400, 400, {{"OnEnter", "T_RoomIn"}});
        room.player({0, 0});
        add_level("room_a", room);
        add_level("room_b", room);
        // Prompts after 0.3 s without a move: the first comes with the tick
        // that follows 0.3 s, so it shows exactly when the ticks run.
        TiledMap idle(400, 400, {{"inactivityTime", "0.3"}, {"inactivitySounds", "prompt"}});
        idle.player({0, 0});
        add_level("idle", idle);
        settings = std::make_unique<Settings>(dir.path() / "config" / "settings.json");
    }

    static void declare(FakeBank& bank, const std::string& name, double duration) {
        SoundSpec spec;
        spec.name = name;
        bank.declare(spec, duration);
    }

    void add_level(const std::string& name, const TiledMap& map) {
        write_file(dir.path() / "Exports" / "The Quorrel" / (name + ".json"), map.json());
    }

    Game& make(bool with_settings = true) {
        GameSetup s;
        s.bundle = dir.path().string();
        s.progress = progress.get();
        s.settings = with_settings ? settings.get() : nullptr;
        s.bank_factory = [this](const std::string& level) -> std::unique_ptr<SoundBank> {
            banks_made.push_back(level);
            const bool for_menu = in_menu;
            auto bank = std::make_unique<FakeBank>(for_menu ? menu_clock : clock, "", &rng);
            declare(*bank, "prompt", 1.0);
            declare(*bank, "loose", 30.0);
            declare(*bank, "atmos_wind", 4.0);
            declare(*bank, "footstep", 0.3);
            declare(*bank, "ATMOS_rain", 4.0);
            if (for_menu) atmos_banks.push_back(bank.get());
            return bank;
        };
        s.menu_bank = &menu_bank;
        s.say = [this](const std::string& text) { said.push_back(text); };
        s.tutorial_lines = tutorial_lines;
        s.rng = &rng;
        s.wall = [] { return 0.0; };  // loading takes no time, so sitting time is game plus menu time
        s.on_step = [this](double now) { clock.now = now; };
        game = std::make_unique<Game>(std::move(s));
        game->bus().subscribe(std::nullopt, this, [this](std::string_view name, const Params&) {
            deliveries.emplace_back(game->now(), std::string(name));
        });
        return *game;
    }

    // Frames of the given length until `seconds` of frame time have passed.
    void run(double seconds, double frame = 0.01) {
        const long long n = std::llround(seconds / frame);
        for (long long i = 0; i < n; ++i) game->update(frame);
    }
    void menu_run(double seconds, double frame = 0.01) {
        const long long n = std::llround(seconds / frame);
        in_menu = true;
        for (long long i = 0; i < n; ++i) {
            menu_clock.now += frame;
            game->menu_update(frame);
        }
        in_menu = false;
    }
    std::vector<SoundPtr> play_menu_atmos() {
        in_menu = true;
        auto atmos = game->play_menu_atmos();
        in_menu = false;
        return atmos;
    }

    void send(std::string_view name, Params p = {}) {
        game->bus().post(name, p);
        game->bus().update(game->now());
    }
    void load_level_with_name(const std::string& name) {
        Params p;
        p.emplace("name", name);
        send(msg::TAV_MESSAGE_LoadLevelWithName, p);
    }

    int delivered(std::string_view name) const {
        int n = 0;
        for (const auto& d : deliveries) n += d.second == name;
        return n;
    }
    std::vector<double> plays_of(const std::string& name) const {
        std::vector<double> out;
        for (const auto& e : clock.log) {
            if (e.kind == "play" && e.name == name) out.push_back(e.time);
        }
        return out;
    }
    std::shared_ptr<FakeSound> fake(SoundBank& bank, const std::string& name) {
        return std::dynamic_pointer_cast<FakeSound>(bank.sound(name));
    }
};

TEST_F(GameTest, LoadingBuildsTheLevelAndDeliversWhatTheBuildQueued) {
    make();
    Level& level = game->load("room_a");
    EXPECT_EQ(&level, game->level());
    EXPECT_EQ(game->level_name(), "room_a");
    ASSERT_NE(level.player(), nullptr);
    // The room's OnEnter came with the player's first placement and was
    // delivered before load returned.
    EXPECT_EQ(delivered("TAV_MESSAGE_T_RoomIn"), 1);
    EXPECT_EQ(progress->get_last_playlist(), "room_a");
    EXPECT_TRUE(game->interpreter().player_can_walk());
    EXPECT_FALSE(game->finished());

    // A second level replaces the first; its subscriptions went with it, so
    // the old room does not answer as well.
    game->load("room_b");
    EXPECT_EQ(delivered("TAV_MESSAGE_T_RoomIn"), 2);
    EXPECT_EQ(banks_made, (std::vector<std::string>{"room_a", "room_b"}));
}

TEST_F(GameTest, ALevelThatCannotBeReadReachesTheCallerAndLeavesNoLevel) {
    make();
    game->load("room_a");
    EXPECT_THROW(game->load("no_such_level"), FileNotFound);
    EXPECT_EQ(game->level(), nullptr);
    EXPECT_EQ(game->bank(), nullptr);
    // The game is still whole: the next level loads and ends as usual.
    game->load("room_b");
    load_level_with_name("room_a");
    ASSERT_TRUE(game->finished());
    EXPECT_EQ(game->outcome()->kind, "win");
}

TEST_F(GameTest, KnowsItsLevelsAndTheirSpokenNames) {
    write_file(dir.path() / "Exports" / "The Quorrel_hubList.plist", R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
  <key>a</key><dict><key>fileName</key><string>room_a</string><key>positionInMenu</key><integer>1</integer>
  <key>altName</key><string>The Hall</string></dict>
</dict></plist>)");
    make();
    EXPECT_TRUE(game->has_level("room_a"));
    EXPECT_FALSE(game->has_level("room_c"));
    EXPECT_FALSE(game->has_level(""));
    EXPECT_EQ(game->title("room_a"), "The Hall");
    EXPECT_EQ(game->title("room_b"), "room_b");
}

TEST_F(GameTest, TicksComeEveryTenthStepFromUnevenFrames) {
    make();
    game->load("idle");
    // 25 ms frames: the prompt is due once more than 0.3 s passed, which the
    // tick at 0.4 s notices.
    run(1.0, 0.025);
    EXPECT_NEAR(game->now(), 1.0, 1e-9);
    const auto plays = plays_of("prompt");
    ASSERT_EQ(plays.size(), 1u);
    EXPECT_NEAR(plays[0], 0.4, 1e-9);
}

TEST_F(GameTest, PausingHoldsTheLevelButNotTheBus) {
    make();
    game->load("idle");
    game->bus().post_after(0.5, "TAV_MESSAGE_T_Later");
    Params loose;
    loose.emplace("soundName", std::string("loose"));
    send(msg::TAV_MESSAGE_PlaySpatialSound, loose);
    auto sound = fake(*game->bank(), "loose");
    ASSERT_TRUE(sound->playing());

    game->pause();
    EXPECT_TRUE(game->level()->paused);
    EXPECT_TRUE(sound->paused());
    run(10.0, 0.1);
    EXPECT_EQ(delivered("TAV_MESSAGE_T_Later"), 1);  // delayed entries still fall due
    EXPECT_TRUE(plays_of("prompt").empty());         // no tick, no prompt

    game->resume();
    EXPECT_FALSE(game->level()->paused);
    EXPECT_TRUE(sound->playing());
    EXPECT_NEAR(sound->offset(), 0.0, 1e-9);  // it held where it was
    // The pause does not bring the prompt forward: it waits its 0.3 s
    // again from the resume.
    run(0.2, 0.1);
    EXPECT_TRUE(plays_of("prompt").empty());
    run(0.2, 0.1);
    ASSERT_EQ(plays_of("prompt").size(), 1u);
    EXPECT_GT(plays_of("prompt")[0], 10.3 - 1e-6);
}

TEST_F(GameTest, EndingsSetTheOutcomeAndSaveWins) {
    struct Case {
        std::vector<std::pair<std::string, std::string>> endings;  // message, name
        std::optional<Outcome> outcome;
        bool completed;  // room_a saved as completed and room_b as unlocked
    };
    const std::string LOAD(msg::TAV_MESSAGE_LoadLevelWithName);
    const std::string ADIOS(msg::TAV_MESSAGE_PresentAdiosVC);
    const std::vector<Case> cases = {
        {{{LOAD, "room_b"}}, Outcome{"win", "room_a", "room_b"}, true},
        {{{LOAD, "room_a"}}, Outcome{"lose", "room_a", "room_a"}, false},
        {{{LOAD, ""}}, std::nullopt, false},
        {{{ADIOS, ""}}, Outcome{"end", "room_a", std::nullopt}, false},
        {{{LOAD, "room_b"}, {ADIOS, ""}}, Outcome{"win", "room_a", "room_b"}, true},
        {{{LOAD, "room_a"}, {LOAD, "room_b"}}, Outcome{"lose", "room_a", "room_a"}, false},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        game.reset();
        progress = std::make_unique<InMemoryProgress>();
        make();
        game->load("room_a");
        run(2.0, 0.1);
        ASSERT_TRUE(game->interpreter().player_can_walk());
        for (const auto& [message, name] : c.endings) {
            Params p;
            if (message == LOAD) p.emplace("name", name);
            send(message, p);
        }
        EXPECT_EQ(game->outcome(), c.outcome) << "case " << i;
        EXPECT_EQ(game->finished(), c.outcome.has_value()) << "case " << i;
        EXPECT_EQ(progress->is_level_completed("room_a"), c.completed) << "case " << i;
        EXPECT_EQ(progress->is_level_unlocked("room_b"), c.completed) << "case " << i;
        if (c.endings.front().first == LOAD) {
            // Every level-loading ending locks the controls and marks the
            // headphones time, even one that names nothing.
            EXPECT_FALSE(game->interpreter().player_can_walk()) << "case " << i;
            ASSERT_TRUE(game->headphones_time().has_value()) << "case " << i;
            EXPECT_NEAR(*game->headphones_time(), 2.0, 1e-9) << "case " << i;
        }
    }
}

TEST_F(GameTest, TheNextLevelStartsWithoutAnOutcome) {
    make();
    game->load("room_a");
    load_level_with_name("room_b");
    ASSERT_TRUE(game->finished());
    game->load("room_b");
    EXPECT_FALSE(game->finished());
    load_level_with_name("room_b");
    EXPECT_EQ(game->outcome(), (Outcome{"lose", "room_b", "room_b"}));
}

TEST_F(GameTest, TheSkipControlWaitsOutTheHeadphonesNotice) {
    struct Case {
        double after_mark;     // sitting time between the mark and the offer request
        double expected_wait;  // game time until the control is offered
    };
    for (const Case& c : std::vector<Case>{{2.0, 4.2}, {7.0, 0.0}, {6.4, 0.0}}) {
        game.reset();
        make();
        game->load("room_a");
        game->show_headphones();
        // Sitting time runs on menus too: half of the wait on the menu clock.
        menu_run(c.after_mark / 2);
        run(c.after_mark / 2);
        send(msg::TAV_MESSAGE_ShowSkipButton);
        if (c.expected_wait == 0.0) {
            EXPECT_TRUE(game->skip_button()) << c.after_mark;
            continue;
        }
        run(c.expected_wait - 0.01);
        EXPECT_FALSE(game->skip_button()) << c.after_mark;
        run(0.01);
        EXPECT_TRUE(game->skip_button()) << c.after_mark;
    }
}

TEST_F(GameTest, WithoutAMarkTheSkipControlIsOfferedAtOnce) {
    make();
    game->load("room_a");
    send(msg::TAV_MESSAGE_ShowSkipButton);
    EXPECT_TRUE(game->skip_button());
    send(msg::TAV_MESSAGE_RemoveFullScreenImage);
    EXPECT_FALSE(game->skip_button());
}

TEST_F(GameTest, SkippingPostsADoubleTapAndClicksOnce) {
    make();
    game->load("room_a");
    EXPECT_FALSE(game->skip());  // nothing offered: nothing happens
    EXPECT_EQ(delivered(msg::TAV_INPUT_DoubleTap), 0);
    EXPECT_EQ(menu_clock.log.size(), 0u);

    send(msg::TAV_MESSAGE_ShowSkipButton);
    EXPECT_TRUE(game->skip());
    EXPECT_EQ(delivered(msg::TAV_INPUT_DoubleTap), 1);
    EXPECT_FALSE(game->skip_button());
    ASSERT_EQ(menu_clock.log.size(), 1u);
    EXPECT_EQ(menu_clock.log[0].name, "click_button");
    EXPECT_FALSE(fake(menu_bank, "click_button")->spatialized());

    EXPECT_FALSE(game->skip());
    EXPECT_EQ(delivered(msg::TAV_INPUT_DoubleTap), 1);
}

TEST_F(GameTest, ALineBecomingSkippableIsCuedOnceBySoundOrWord) {
    declare(menu_bank, Game::SKIP_CUE, 0.3);
    auto cues = [this] {
        int n = 0;
        for (const auto& e : menu_clock.log) n += e.kind == "play" && e.name == Game::SKIP_CUE;
        return n;
    };
    make();
    game->load("room_a");
    game->show_headphones();
    send(msg::TAV_MESSAGE_ShowSkipButton);
    run(6.1);
    EXPECT_EQ(cues(), 0) << "not before the control is offered";
    run(0.2);
    EXPECT_EQ(cues(), 1);
    send(msg::TAV_MESSAGE_ShowSkipButton);  // offered already: no second cue
    EXPECT_EQ(cues(), 1);
    EXPECT_TRUE(said.empty());

    // Spoken cues: the word instead of the sound.
    settings->toggle(Settings::SPOKEN_CUES);
    send(msg::TAV_MESSAGE_RemoveFullScreenImage);
    send(msg::TAV_MESSAGE_ShowSkipButton);
    EXPECT_EQ(said, std::vector<std::string>{Game::SKIP_CUE_WORD});
    EXPECT_EQ(cues(), 1);
}

TEST_F(GameTest, AnOfferStillWaitingGoesWithTheLevel) {
    make();
    game->load("room_a");
    game->show_headphones();
    send(msg::TAV_MESSAGE_ShowSkipButton);
    send(msg::TAV_MESSAGE_RemoveFullScreenImage);  // does not withdraw the waiting offer...
    run(6.2);
    EXPECT_TRUE(game->skip_button());  // ...which still sets the flag when due

    game->show_headphones();
    send(msg::TAV_MESSAGE_ShowSkipButton);
    game->load("room_b");
    run(10.0, 0.1);
    EXPECT_FALSE(game->skip_button());
}

TEST_F(GameTest, InterfaceSoundsPlayOneAtATime) {
    make();
    auto first = fake(menu_bank, "click_button");
    auto second = fake(menu_bank, "click_other");
    game->play_ui_sound("click_button");
    EXPECT_TRUE(first->playing());
    game->play_ui_sound("click_other");
    EXPECT_FALSE(first->playing());
    EXPECT_TRUE(second->playing());
    EXPECT_FALSE(second->spatialized());
    EXPECT_FALSE(second->looping());
    EXPECT_DOUBLE_EQ(second->gain(), 1.0);

    // The same sound again starts over rather than cutting itself.
    menu_clock.now += 0.1;
    game->play_ui_sound("click_other");
    EXPECT_EQ(second->plays(), 2);
    EXPECT_TRUE(second->playing());
    EXPECT_NEAR(second->offset(), 0.0, 1e-12);

    game->play_ui_sound("no_such_sound");  // quietly nothing
    EXPECT_TRUE(second->playing());
}

TEST_F(GameTest, TheAtmosphereComesFromTheLastLevelAndFadesIn) {
    make();
    game->load("room_b");
    game->unload();
    const auto atmos = play_menu_atmos();
    EXPECT_EQ(banks_made.back(), "room_b");
    ASSERT_EQ(atmos.size(), 2u);
    EXPECT_EQ(atmos[0]->name(), "atmos_wind");  // declaration order, any letter case
    EXPECT_EQ(atmos[1]->name(), "ATMOS_rain");
    for (const auto& s : atmos) {
        EXPECT_TRUE(s->playing());
        EXPECT_TRUE(s->looping());
        EXPECT_DOUBLE_EQ(s->gain(), 0.0);
    }
    menu_run(0.25);
    EXPECT_NEAR(atmos[0]->gain(), 0.5, 1e-6);
    menu_run(0.3);
    EXPECT_DOUBLE_EQ(atmos[0]->gain(), 1.0);
    EXPECT_EQ(game->menu().monitors().size(), 0u);  // the fade is over

    game->load("room_a");  // a level stops the atmosphere
    for (const auto& s : atmos) EXPECT_FALSE(s->playing());
    EXPECT_TRUE(game->menu().atmos().empty());
}

TEST_F(GameTest, WithoutSavedProgressTheAtmosphereIsTheFirstLevels) {
    make();
    play_menu_atmos();
    EXPECT_EQ(banks_made.back(), "quorRel_1");
}

TEST_F(GameTest, QuittingALevelBringsTheAtmosphereASecondLater) {
    make();
    game->load("room_a");
    game->quit_level();
    EXPECT_EQ(game->level(), nullptr);
    menu_run(0.99);
    EXPECT_TRUE(game->menu().atmos().empty());
    menu_run(0.01);
    EXPECT_EQ(game->menu().atmos().size(), 2u);

    // Loading a level within that second cancels it.
    game->load("room_a");
    game->quit_level();
    menu_run(0.5);
    game->load("room_b");
    menu_run(2.0);
    EXPECT_TRUE(game->menu().atmos().empty());
}

TEST_F(GameTest, MenuTimersRunInTheOrderOfTheirTime) {
    make();
    std::vector<int> order;
    game->call_menu_later(0.3, [&] { order.push_back(3); });
    game->call_menu_later(0.1, [&] { order.push_back(1); });
    game->call_menu_later(0.3, [&] { order.push_back(4); });
    game->call_menu_later(0.2, [&] { order.push_back(2); });
    game->menu_update(0.05);
    EXPECT_TRUE(order.empty());
    game->menu_update(0.5);  // one long frame: all due, in time order
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4}));
    game->menu_update(-1.0);  // menu time never goes back
    EXPECT_NEAR(game->menu_now(), 0.55, 1e-12);
}

TEST_F(GameTest, AnEndedLineSpeaksItsKeyboardInstructions) {
    int asked = 0;
    tutorial_lines.emplace("prompt", std::function<std::string()>([&] {
                               ++asked;
                               return std::string("Press the left and right arrows to turn.");
                           }));
    make();
    game->load("idle");
    run(0.4);  // the prompt starts...
    EXPECT_TRUE(said.empty());
    run(1.0);  // ...and ends
    EXPECT_EQ(said, (std::vector<std::string>{"Press the left and right arrows to turn."}));
    EXPECT_EQ(asked, 1);

    // With the instructions turned off in the settings the line stays silent.
    said.clear();
    settings->set_pc_instructions(false);
    game->load("idle");
    run(1.4);
    EXPECT_TRUE(said.empty());
}

TEST_F(GameTest, AFixedInstructionTextIsSpokenAsItIs) {
    tutorial_lines.emplace("prompt", std::string("Walk with the left and right feet."));
    make(false);  // no settings: the instructions are on
    game->load("idle");
    run(1.4);
    EXPECT_EQ(said, (std::vector<std::string>{"Walk with the left and right feet."}));
}

TEST_F(GameTest, SittingTimeRunsThroughPlayMenusAndLoading) {
    double wall = 100.0;
    make();
    game.reset();
    GameSetup s;
    s.bundle = dir.path().string();
    s.bank_factory = [this](const std::string&) { return std::make_unique<FakeBank>(clock, "", &rng); };
    // Every reading of the wall clock is a quarter second later.
    s.wall = [&wall] { return wall += 0.25; };
    game = std::make_unique<Game>(std::move(s));
    game->load("room_a");
    EXPECT_NEAR(game->load_time(), 0.25, 1e-9);
    run(1.0);
    game->menu_update(0.5);
    EXPECT_NEAR(game->sitting_now(), 1.75, 1e-9);
}

}  // namespace
}  // namespace quorrel
