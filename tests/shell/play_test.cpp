#include "shell/play.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numbers>
#include <sstream>

#include "core/messages.h"
#include "entities/player.h"
#include "game/game.h"
#include "input/scripted_input.h"
#include "save/progress.h"
#include "save/settings.h"
#include "shell/app.h"
#include "shell/frame_clock.h"
#include "shell/replay_log.h"
#include "shell/screens.h"
#include "sim/sim.h"
#include "sim/sim_bank.h"
#include "sim/sim_fixture.h"
#include "sim/sim_script.h"
#include "speech/reporter.h"
#include "support/temp_dir.h"
#include "world/level.h"

namespace quorrel {
namespace {

using simtest::GameTree;
using simtest::Map;
using simtest::SoundFile;

constexpr double DEG = std::numbers::pi / 180.0;

TEST(TurnDegrees, KeysAndStickAddUp) {
    struct Case {
        bool left, right;
        double stick, want;
    };
    // 120 degrees a second over a 10 ms frame: 1.2 degrees a key.
    const Case cases[] = {
        {false, false, 0.0, 0.0}, {true, false, 0.0, 1.2},   {false, true, 0.0, -1.2},
        {true, true, 0.0, 0.0},   {false, false, -1.0, 1.2}, {false, false, 0.5, -0.6},
        {true, false, -1.0, 2.4}, {true, true, 0.25, -0.3},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(turn_degrees(c.left, c.right, c.stick, 120.0, 0.01), c.want, 1e-12)
            << c.left << c.right << " stick " << c.stick;
    }
}

// The game over a small level whose sounds last their files' lengths on the
// game clock, with a scripted keyboard and a frame clock that sleeps only in
// make-believe: a whole level plays in a moment and exactly the same way
// every time.
class PlayTest : public ::testing::Test {
protected:
    static constexpr double START_X = 5.0;
    static constexpr double START_Y = -195.0;

    void SetUp() override {
        wall = 1000.0;
        frames.restart();
        step_times.clear();
        door_level("yard", "yard2");

        GameSetup setup;
        setup.bundle = tree.str();
        setup.progress = &progress;
        setup.settings = &settings;
        setup.rng = &rng;
        setup.bank_factory = [this](const std::string& level) {
            return std::make_unique<SimBank>(sound_clock, tree.str(), level, &rng);
        };
        setup.on_step = [this](double now) { sound_clock.now = now; };
        setup.wall = [this] { return wall; };
        game = std::make_unique<Game>(std::move(setup));

        input = std::make_unique<ScriptedInput>(std::vector<InputTriple>{}, [this] { return wall; });
        app.rep = &rep;
        app.base = tree.root;
        app.settings = &settings;
        app.progress = &progress;
        app.src = input.get();
        app.clock = &frames;
        app.game = game.get();
        app.replay = &replay;
        app.rng = &rng;
        game->bus().subscribe(msg::TAV_ACTION_OneStep, this, [this] { step_times.push_back(game->now()); });
    }
    void TearDown() override { game->bus().forget(this); }

    // A beacon ahead and to the left: turn, then walk into it to win into `next`.
    void door_level(const std::string& name, const std::string& next) {
        Map map(400, 600, {{"footstepsPrefix", "foot_stone"}});
        map.player({START_X, START_Y}, {{"startAngle", "90"}, {"pixelsPerStep", "5"}});
        const double b = 120.0 * DEG;
        map.agent("Collectible", "door", {START_X + 60.0 * std::cos(b), START_Y + 60.0 * std::sin(b)},
                  {{"active", "true"},
                   {"collideRadius", "12"},
                   {"loopSound", "hum"},
                   {"collectSound", "chime"},
                   {"OnCollide", "ShutDownLevel"},
                   {"OnSoundEnd", "LoadLevelWithName:name=" + next}});
        tree.level(name, map);
        tree.playlist(name, {{"hum", 2.0, true},
                             {"chime", 0.5},
                             {"foot_stone_s1_L_a", 0.3},
                             {"foot_stone_s1_L_b", 0.25},
                             {"foot_stone_s1_R_a", 0.3},
                             {"foot_stone_s1_R_b", 0.35}});
    }

    // Turns towards the door and walks into it, from wall time `from`.
    void walk_to_the_door(double from) {
        hold({{"turn_left", 0.25}}, from + 0.3);
        for (int i = 0; i < 16; ++i) input->tap(i % 2 ? "foot_right" : "foot_left", from + 1.0 + 0.6 * i);
    }

    // Holds keys from `from`, each for its seconds of wall time. The
    // script must be in time order, so all go down before any comes up.
    void hold(const std::vector<std::pair<const char*, double>>& keys, double from) {
        std::vector<InputTriple> ups;
        for (const auto& [action, seconds] : keys) {
            input->add({action, "down", from});
            ups.push_back({action, "up", from + seconds});
        }
        std::sort(ups.begin(), ups.end(), [](const auto& a, const auto& b) { return a.stamp < b.stamp; });
        for (const InputTriple& up : ups) input->add(up);
    }

    Player& player() { return *game->level()->player(); }

    testing_support::TempDir dir;
    GameTree tree;
    SimClock sound_clock;
    Rng rng{99};
    InMemoryProgress progress;
    Settings settings{dir.path() / "settings.json"};
    double wall = 1000.0;
    FrameClock frames{FRAME_HZ, [this] { return wall; }, [this](double s) { wall += s; }};
    std::ostringstream printed;
    std::unique_ptr<NullSpeech> reader = std::make_unique<NullSpeech>();
    NullSpeech* heard = reader.get();
    Reporter rep{std::move(reader), Console{&printed, nullptr}};
    ReplayLog replay{dir.path() / "last-play.txt"};
    std::unique_ptr<Game> game;
    std::unique_ptr<ScriptedInput> input;
    App app;
    std::vector<double> step_times;
};

TEST_F(PlayTest, AFootIsAStepInTheFrameItArrivesAtTheGamesTime) {
    input->tap("foot_left", 1000.5);
    input->tap("foot_right", 1001.1);
    input->close_window_at(1002.0);
    play(app, "yard");
    ASSERT_EQ(step_times.size(), 2u);
    // The level was loaded at wall time 1000, so game time and wall time
    // differ by that and the frame the press waited in.
    EXPECT_NEAR(step_times[0], 0.5, 0.0101);
    EXPECT_NEAR(step_times[1], 1.1, 0.0101);
    EXPECT_NEAR(player().position().y, START_Y + 10.0, 1e-9) << "two steps of 5 straight ahead";
    EXPECT_NE(printed.str().find("--- yard: yard ---"), std::string::npos) << printed.str();
    EXPECT_TRUE(progress.is_level_unlocked("yard"));
}

TEST_F(PlayTest, TheLevelsNameIsSpokenAndThePauseChoicesAreConfirmed) {
    input->tap("pause", 1000.5);
    input->tap("confirm", 1001.0);  // Continue game
    input->tap("pause", 1001.5);
    input->tap("menu_down", 1002.0);
    input->tap("confirm", 1002.5);  // Restart Level
    input->close_window_at(1003.5);
    play(app, "yard");
    EXPECT_EQ(heard->spoken,
              (std::vector<std::string>{"yard", "Paused. Continue game.", "Continue game",
                                        "Paused. Continue game.", "Restart Level", "Restart Level", "yard"}));
}

TEST_F(PlayTest, HeldKeysTurnAtTheSettingsRate) {
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, double>> held;  // action, seconds held from 1000.5
        double stick;
        double want_degrees;
    };
    const Case cases[] = {
        {"left for half a second", {{"turn_left", 0.5}}, 0.0, 60.0},
        {"right for a quarter", {{"turn_right", 0.25}}, 0.0, -30.0},
        {"both at once", {{"turn_left", 0.5}, {"turn_right", 0.5}}, 0.0, 0.0},
        {"the stick half left all the while", {}, -0.5, 90.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        hold(c.held, 1000.5);
        // The stick stays where it is from the start, 1.5 s in all.
        input->set_turn_rate(c.stick);
        input->close_window_at(1001.5);
        play(app, "yard");
        EXPECT_NEAR(player().bearing_degrees(), 90.0 + c.want_degrees, 1.2 + 1e-9);
        game->bus().forget(this);
    }
}

TEST_F(PlayTest, WhereAmIAndHelpAnswerInPlay) {
    auto& speech = static_cast<NullSpeech&>(rep.speech());
    input->tap("where_am_i", 1000.3);
    hold({{"turn_left", 0.375}}, 1000.5);  // 45 degrees at the default rate
    input->tap("where_am_i", 1001.2);
    input->tap("help", 1001.5);
    input->tap("foot_left", 1001.7);  // the help screen takes no steps
    input->tap("menu_down", 1001.9);
    input->add({"pause", "down", 1002.1});
    input->add({"cancel", "down", 1002.1});
    input->tap("foot_right", 1002.5);  // back in the level, it walks again
    input->close_window_at(1003.0);
    play(app, "yard");
    const std::vector<std::string> expected = {
        "yard", "Facing north, on stone.", "Facing north-west, on stone.",
        "Help. Left foot: A. Controller: Left trigger, L2.", "Right foot: D. Controller: Right trigger, R2.",
        // Leaving help says that play goes on, as leaving the pause screen does.
        "Continue game"};
    EXPECT_EQ(speech.spoken, expected);
    EXPECT_EQ(step_times.size(), 1u);
    EXPECT_FALSE(game->level()->paused);
}

// Everything a player did in a level, replayed in the simulator from the
// log the game wrote, comes out the same: the same steps with the same
// footstep takes, the same place and the same way out.
TEST_F(PlayTest, TheReplayLogPlaysBackTheSameInTheSimulator) {
    walk_to_the_door(1000.0);
    input->close_window_at(1030.0);
    std::optional<Point> won_at;
    game->bus().subscribe(msg::TAV_MESSAGE_LoadLevelWithName, this,
                          [this, &won_at] { won_at = player().position(); });
    play(app, "yard");

    ASSERT_TRUE(game->outcome().has_value()) << "the door was not reached";
    EXPECT_EQ(*game->outcome(), (Outcome{"win", "yard", "yard2"}));
    ASSERT_TRUE(won_at.has_value());
    std::vector<std::string> game_steps;
    for (const SoundEvent& e : sound_clock.log)
        if (e.kind == "play" && e.name.rfind("foot_", 0) == 0) game_steps.push_back(e.name);

    const std::string log = testing_support::slurp(dir.path() / "last-play.txt");
    Sim sim("yard", 1, tree.str());
    play_script(sim, parse_script(log, "last-play.txt"), 60.0);
    ASSERT_TRUE(sim.level().finished) << log;
    const auto loads = sim.sent(msg::TAV_MESSAGE_LoadLevelWithName);
    ASSERT_EQ(loads.size(), 1u);
    EXPECT_EQ(loads[0].text("name"), "yard2");
    EXPECT_NEAR(sim.player().position().x, won_at->x, 1e-9) << log;
    EXPECT_NEAR(sim.player().position().y, won_at->y, 1e-9) << log;
    std::vector<std::string> sim_steps;
    for (const std::string& name : sim.played())
        if (name.rfind("foot_", 0) == 0) sim_steps.push_back(name);
    EXPECT_EQ(sim_steps, game_steps) << "the same random takes";
    EXPECT_GT(game_steps.size(), 8u);
}

// The log of a level after the first of a run holds times since that
// level's load, so it replays too: the simulator, which starts the level at
// time 0, takes the same steps at the same times into the level.
TEST_F(PlayTest, TheReplayLogOfALaterLevelOfTheRunPlaysBackTheSame) {
    door_level("yard2", "yard3");
    walk_to_the_door(1000.0);
    // The win screen opens on "Continue", into yard2.
    input->tap("confirm", 1015.0);
    std::optional<double> second_loaded;
    std::optional<Point> won_at;
    game->bus().subscribe(msg::TAV_MESSAGE_LevelInited, this, [this, &second_loaded] {
        if (game->level_name() == "yard2") second_loaded = game->now();
    });
    game->bus().subscribe(msg::TAV_MESSAGE_LoadLevelWithName, this, [this, &won_at] {
        if (game->level_name() == "yard2") won_at = player().position();
    });
    walk_to_the_door(1016.0);
    input->close_window_at(1040.0);
    play(app, "yard");

    ASSERT_TRUE(second_loaded.has_value()) << printed.str();
    ASSERT_TRUE(game->outcome().has_value());
    EXPECT_EQ(*game->outcome(), (Outcome{"win", "yard2", "yard3"}));
    EXPECT_GT(*second_loaded, 5.0) << "the second level starts well into the run";
    std::vector<double> game_steps;
    for (double t : step_times)
        if (t > *second_loaded) game_steps.push_back(t - *second_loaded);
    ASSERT_GT(game_steps.size(), 8u);

    const std::string log = testing_support::slurp(dir.path() / "last-play.txt");
    EXPECT_NE(log.find("quorrel-sim yard2 --input"), std::string::npos) << log;
    Sim sim("yard2", 1, tree.str());
    play_script(sim, parse_script(log, "last-play.txt"), 60.0);
    ASSERT_TRUE(sim.level().finished) << log;
    EXPECT_EQ(sim.sent(msg::TAV_MESSAGE_LoadLevelWithName).at(0).text("name"), "yard3");
    ASSERT_TRUE(won_at.has_value());
    EXPECT_NEAR(sim.player().position().x, won_at->x, 1e-9) << log;
    EXPECT_NEAR(sim.player().position().y, won_at->y, 1e-9) << log;
    std::vector<double> sim_steps;
    for (const auto& [time, name, params] : sim.messages())
        if (name == msg::TAV_ACTION_OneStep) sim_steps.push_back(time);
    ASSERT_EQ(sim_steps.size(), game_steps.size()) << log;
    for (std::size_t i = 0; i < sim_steps.size(); ++i) EXPECT_NEAR(sim_steps[i], game_steps[i], 1e-6) << i;
}

// A level named that the game data lacks is not unlocked on the way to
// failing, so "Continue" keeps working.
TEST_F(PlayTest, ALevelTheDataLacksIsRefusedBeforeItIsUnlocked) {
    for (const char* name : {"nowhere", "../yard", "yard/"}) {
        EXPECT_THROW(start_level(app, name), std::runtime_error) << name;
        EXPECT_FALSE(progress.is_level_unlocked(name)) << name;
    }
    EXPECT_EQ(progress.last_unlocked_level(), "quorRel_1");
    EXPECT_EQ(game->level(), nullptr);
}

// A level whose data cannot be read is said in plain words and leads back
// to the main menu, from which another level plays; the reason is logged.
TEST_F(PlayTest, ALevelThatCannotBeReadLeadsToTheMainMenuNotOutOfTheGame) {
    struct Case {
        const char* what;
        std::function<void(const std::filesystem::path&)> spoil;  // given the data folder
        const char* logged;
    };
    const Case cases[] = {
        {"a cut-off map",
         [](const std::filesystem::path& data) {
             const std::filesystem::path map = data / "Exports" / "The Quorrel" / "broken.json";
             const std::string text = testing_support::slurp(map);
             std::ofstream(map, std::ios::trunc) << text.substr(0, text.size() / 2);
         },
         "not valid JSON"},
        {"a playlist that does not parse",
         [](const std::filesystem::path& data) {
             std::ofstream(data / "meta" / "S3DPlayListModel" / "broken.S3DPlayListModel#0.sexp",
                           std::ios::trunc)
                 << "(playlist (name broken) (sound";
         },
         "broken"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        heard->spoken.clear();
        app.log_dir = dir.path() / c.what;
        std::filesystem::create_directories(app.log_dir);
        app.update_started = true;
        door_level("broken", "yard");
        c.spoil(tree.root);
        // Played before, so the main menu's "Continue" is the other level.
        progress.player_did_unlock_level("broken");
        progress.player_did_unlock_level("yard");
        input->tap("confirm", wall + 0.5);  // Continue
        input->close_window_at(wall + 1.5);
        play(app, "broken");

        ASSERT_NE(game->level(), nullptr);
        EXPECT_EQ(game->level_name(), "yard");
        const std::vector<std::string> expected = {
            "broken",
            "The level broken could not be loaded, because its game data is damaged. The details are in "
            "crash.log.",
            "The Quorrel. Continue.", "yard"};
        EXPECT_EQ(heard->spoken, expected);
        const std::string log = testing_support::slurp(app.log_dir / "crash.log");
        EXPECT_NE(log.find(c.logged), std::string::npos) << log;
        game->bus().forget(this);
    }
}

// A save made with other game data may name a level this data lacks;
// "Continue" then plays the first level rather than failing every time.
TEST_F(PlayTest, ContinueOnALevelTheDataLacksPlaysTheFirstLevel) {
    struct Case {
        const char* unlocked;
        const char* continues;
    };
    for (const Case& c : {Case{"gone", "quorRel_1"}, Case{"yard", "yard"}}) {
        SCOPED_TRACE(c.unlocked);
        progress.player_did_unlock_level(c.unlocked);
        app.update_started = true;
        input->tap("confirm", wall + 0.5);
        EXPECT_EQ(main_menu_loop(app), std::optional<std::string>(c.continues));
    }
}

}  // namespace
}  // namespace quorrel
