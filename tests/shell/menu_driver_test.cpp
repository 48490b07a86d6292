/*
 * Drives whole menus from a script of timed actions and checks what a player would get: the
 * answer, the sentences spoken, the interface sounds played and what ends up in the settings and
 * binding files. A test queues presses, then run() starts the menu loop, which reads the script
 * through the app until a row, a cancel, a poll or the closing window gives an answer. The fixture
 * wires one app to a scripted input, a speech recorder and a logging sound bank, and its files
 * live in temporary folders. A few tests skip the loop and call the handlers for volume, help keys
 * and rebinding directly.
 */
#include "shell/menu_driver.h"

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "audio/audio_engine.h"
#include "game/game.h"
#include "input/key_map.h"
#include "input/pad_map.h"
#include "input/scripted_input.h"
#include "save/settings.h"
#include "shell/app.h"
#include "shell/help_keys.h"
#include "shell/menus.h"
#include "shell/speech_history.h"
#include "sound/fake_bank.h"
#include "speech/reporter.h"
#include "support/temp_dir.h"

namespace quorrel {
namespace {

using testing_support::slurp;
using testing_support::TempDir;
using Said = std::vector<std::string>;

// Remembers whether each sentence cut off the one before.
struct Recorder : NullSpeech {
    // Runs parallel to the list of spoken sentences: entry i tells whether sentence i was asked to
    // interrupt. Whoever clears one list must clear the other.
    std::vector<bool> interrupts;
    bool speak(const std::string& text, bool interrupt) override {
        interrupts.push_back(interrupt);
        return NullSpeech::speak(text, interrupt);
    }
};

// The screens as a player meets them: keys come from a script, speech goes
// to a recorder, the interface clicks to a bank that logs what it plays.
// Without a frame clock every frame takes no time.
class Driver : public ::testing::Test {
protected:
    // The order of these members matters, because they are built from top to bottom and destroyed
    // in reverse. The folder must exist before the maps load from it, the maps before the input
    // that takes them, and the clock before the bank.
    TempDir dir{"quorrel-driver"};
    KeyMap keymap = KeyMap::load(dir.path() / "keys.json");
    PadMap padmap = PadMap::load(dir.path() / "controller.json");
    ScriptedInput input{{}, keymap, padmap};
    // Borrowed: the reporter owns the recorder, so this pointer is good only as long as rep is.
    Recorder* speech = nullptr;
    std::ostringstream printed;
    std::unique_ptr<Reporter> rep;
    SimClock sounds;
    FakeBank menu_bank{sounds, dir.path().string()};
    SpeechHistory history;
    TempDir audio{"quorrel-driver-audio"};
    // Empty unless a test calls open_engine(). It comes after the audio folder, so the engine is
    // gone before the folder that holds its volume file.
    std::unique_ptr<AudioEngine> engine_;
    std::unique_ptr<Game> game;
    App app;
    // Stamp of the next press. Each press moves it on by a second, so the first lands at 1.0 and
    // the second at 2.0.
    double t = 1.0;

    void SetUp() override {
        auto recorder = std::make_unique<Recorder>();
        // The raw pointer has to be taken before the move, which leaves recorder empty.
        speech = recorder.get();
        rep = std::make_unique<Reporter>(std::move(recorder), Console{&printed, nullptr});
        for (auto name : {UI_CLICK, UI_BACK}) {
            SoundSpec spec;
            spec.name = name;
            spec.path = "ui.wav";
            menu_bank.declare(spec, 0.2);
        }
        GameSetup setup;
        setup.bundle = dir.path().string();
        // The game gets only a pointer to the bank. Being declared later, the game is destroyed
        // first and does not outlive it.
        setup.menu_bank = &menu_bank;
        game = std::make_unique<Game>(std::move(setup));
        app.rep = rep.get();
        app.keymap = &keymap;
        app.padmap = &padmap;
        app.src = &input;
        app.game = game.get();
        app.history = &history;
    }

    // One press of a key that gives these actions, all with one stamp.
    void press(std::initializer_list<const char*> actions) {
        for (const char* a : actions) input.add({a, "down", t});
        for (const char* a : actions) input.add({a, "up", t + 0.05});
        t += 1.0;
    }
    void press(const char* action) { press({action}); }

    // Runs the menu to its answer; a script that runs out closes the window.
    MenuAnswer run(Menu& menu, const MenuPoll& poll = {}) {
        input.close_window_when_done();
        speech->spoken.clear();
        speech->interrupts.clear();
        return run_menu(app, menu, poll);
    }
    // An engine with no device, its volume file in a folder of its own; the
    // screens use it from now on.
    AudioEngine& open_engine() {
        AudioEngineOptions options;
        options.hrtf_dir = (audio.path() / "hrtf").string();
        options.alsoft_config_path = (audio.path() / "alsoft.ini").string();
        options.volume_file = (audio.path() / "audio.json").string();
        engine_ = std::make_unique<AudioEngine>(options);
        app.engine = engine_.get();
        return *engine_;
    }
    const Said& said() const { return speech->spoken; }
    // Keeps only the "play" entries of the log, in the order they happened, so other kinds of
    // event do not disturb the comparison.
    std::vector<std::string> clicks() const {
        std::vector<std::string> out;
        for (const auto& e : sounds.log) {
            if (e.kind == "play") out.push_back(e.name);
        }
        return out;
    }
};

// The first press goes up from the first row and wraps to "Quit"; the next wraps back to
// "Continue". Cancelling gives a hint instead of an answer and makes no sound, so the one click
// heard belongs to the final choice.
TEST_F(Driver, MovesThroughTheMainMenuAndContinues) {
    Menu menu = main_menu(nullptr, true);
    press("menu_up");
    press("menu_down");
    press({"pause", "cancel"});  // the main menu has nothing behind it
    press({"confirm", "skip"});
    press("menu_down");  // after the answer: never read
    EXPECT_EQ(run(menu), (MenuAnswer{"continue", "quorRel_1"}));
    EXPECT_EQ(said(), (Said{"The Quorrel. Continue.", "Quit", "Continue",
                            "This is the main menu. To leave the game, choose Quit."}));
    EXPECT_EQ(clicks(), std::vector<std::string>{"click_button"});
    EXPECT_NE(printed.str().find("  [The Quorrel]\n"), std::string::npos);
}

TEST_F(Driver, ClosingTheWindowEndsAnyMenuWithQuit) {
    Menu menu = main_menu(nullptr, true);
    press("menu_down");
    // One press has been queued, so t is 2.0 here. The confirm below gets the same stamp as the
    // closing, and the closing wins.
    input.close_window_at(t);
    press({"confirm", "skip"});  // never reached
    EXPECT_EQ(run_menu(app, menu), (MenuAnswer{"quit", std::nullopt}));
    EXPECT_EQ(said(), (Said{"The Quorrel. Continue.", "Select Level"}));
    EXPECT_TRUE(clicks().empty());
}

// Leaving with Escape uses the answer and sound of the menu's cancel entry, whichever row is
// current. The sound differs by menu: a finished level plays "back_button", while the update offer
// and the pause menu play "click_button".
TEST_F(Driver, EscapeAnswersWithTheCancelRowAndItsSound) {
    struct Case {
        Menu menu;
        MenuAnswer answer;
        std::string sound;
    };
    Case cases[] = {
        {level_complete_menu("quorRel_2"), {"main", std::nullopt}, "back_button"},
        {update_offer_menu("Version 2 is available."), {"no", std::nullopt}, "click_button"},
        {pause_menu(), {"resume", std::nullopt}, "click_button"},
    };
    for (auto& c : cases) {
        sounds.log.clear();
        // Each case has its own script. The confirm at 2.0 would choose the first row if the
        // cancel at 1.0 failed to end the menu.
        ScriptedInput escape({{"cancel", "down", 1.0}, {"confirm", "down", 2.0}}, keymap, padmap);
        app.src = &escape;
        EXPECT_EQ(run_menu(app, c.menu), c.answer) << c.menu.title;
        EXPECT_EQ(clicks(), std::vector<std::string>{c.sound}) << c.menu.title;
    }
}

// The "no" row of the update offer plays "back_button" when chosen, though cancelling the same
// menu gives the same answer with "click_button". The sound therefore belongs to the way the
// answer was given, not to the answer.
TEST_F(Driver, ChoosingPlaysTheRowsSoundUnlessItIsSilent) {
    Menu offer = update_offer_menu("Version 2 is available.");
    press("menu_down");
    press({"confirm", "skip"});
    EXPECT_EQ(run(offer), (MenuAnswer{"no", std::nullopt}));
    EXPECT_EQ(clicks(), std::vector<std::string>{"back_button"});

    // Without this the sound of the first menu would still be in the log and the check for silence
    // below would fail.
    sounds.log.clear();
    Menu win = level_complete_menu(std::nullopt);
    press({"confirm", "skip"});
    EXPECT_EQ(run(win), (MenuAnswer{"replay", std::nullopt}));
    EXPECT_TRUE(clicks().empty());  // "Play this again" makes no sound
}

TEST_F(Driver, RowsHandledInsideTheMenuKeepItOpen) {
    Menu menu;
    menu.title = "Rows";
    menu.items = {{"Locked level", "play", "quorRel_5"},
                  {"A line to read", "info"},
                  {"A setting", "adjust"},
                  {"Leave", "back"}};
    menu.items[0].enabled = false;
    // Chooses each row and then moves down. The locked row explains itself, the "info" row is read
    // again, the "adjust" row says nothing, and "Leave" ends the menu, so the last move down is
    // not read.
    for (int row = 0; row < 4; ++row) {
        press({"confirm", "skip"});
        press("menu_down");
    }
    EXPECT_EQ(run(menu), (MenuAnswer{"back", std::nullopt}));
    EXPECT_EQ(said(), (Said{"Rows. Locked level.", "That level is locked.", "A line to read",
                            "A line to read", "A setting", "Leave"}));
    EXPECT_EQ(clicks(), std::vector<std::string>{"back_button"});
}

// Enter sends two actions that both choose. If each counted, the switch would go from on to off
// and back to on, so the test expects exactly one change. The file is then loaded afresh to show
// that the new value was saved, not just spoken.
TEST_F(Driver, OneEnterFlipsASwitchOnce) {
    Settings settings(dir.path() / "settings.json");
    Menu menu = settings_menu(settings, nullptr);
    menu.index = 2;
    press({"confirm", "skip"});
    EXPECT_EQ(run(menu), (MenuAnswer{"quit", std::nullopt}));
    EXPECT_EQ(said(), (Said{"Settings. PC instructions, on.", "PC instructions, off"}));
    EXPECT_FALSE(Settings(dir.path() / "settings.json").pc_instructions());
    EXPECT_TRUE(clicks().empty());
}

// The D-pad's sides are both menu moves and volume steps: in a menu one
// press only moves, while the volume keys still work on their own.
TEST_F(Driver, ADPadPressOnlyAdjustsTheRowWhileVolumeKeysStillWork) {
    AudioEngine& engine = open_engine();
    Settings settings(dir.path() / "settings.json");
    Menu menu = settings_menu(settings, &engine);
    menu.index = 1;
    // The row goes from 120 to 135 and the volume stays put. The lone volume key then lowers it by
    // 2 decibels, and the last press takes the row back to 120 without a second volume step.
    // Either order of the two actions must give the same result.
    press({"volume_up", "menu_right"});   // D-pad right
    press("volume_down");                 // Page Down
    press({"menu_left", "volume_down"});  // D-pad left, in the other order
    EXPECT_EQ(run(menu), (MenuAnswer{"quit", std::nullopt}));
    EXPECT_EQ(said(), (Said{"Settings. Turning speed, 120 degrees per second.",
                            "Turning speed, 135 degrees per second", "Volume -2 decibels.",
                            "Turning speed, 120 degrees per second"}));
    EXPECT_NEAR(engine.master_volume_db(), -2.0, 1e-9);
    // The file holds the volume as a linear factor, not in decibels: 10 to the power of -2/20 is
    // about 0.7943.
    EXPECT_NE(slurp(audio.path() / "audio.json").find("0.7943"), std::string::npos);
}

// The volume key works while the volume row is selected, yet the row itself is not read again at
// once. Its label must still be refreshed, or going away and back would read the old "+0
// decibels".
TEST_F(Driver, AVolumeKeyInTheSettingsLeavesTheVolumeRowCurrent) {
    AudioEngine& engine = open_engine();
    Settings settings(dir.path() / "settings.json");
    Menu menu = settings_menu(settings, &engine);
    press("volume_up");
    press("menu_down");
    press("menu_up");
    EXPECT_EQ(run(menu), (MenuAnswer{"quit", std::nullopt}));
    EXPECT_EQ(said(), (Said{"Settings. Sound volume, +0 decibels.", "Volume +2 decibels.",
                            "Turning speed, 120 degrees per second", "Sound volume, +2 decibels"}));
}

TEST_F(Driver, VolumeSaysWhereItStops) {
    AudioEngine& engine = open_engine();
    Said heard;
    // Steps are 2 decibels from 0, so the ninth press reaches 18. The tenth covers the small rest,
    // which rounds to the same number, and only the eleventh finds nothing left to raise and adds
    // "maximum".
    for (int i = 0; i < 11; ++i) {
        change_volume(app, true);
        heard.push_back(speech->spoken.back());
    }
    EXPECT_EQ(heard[8], "Volume +18 decibels.");
    EXPECT_EQ(heard[9], "Volume +18 decibels.");  // the last bit up to the ceiling
    EXPECT_EQ(heard[10], "Volume +18 decibels, maximum.");
    engine.set_master_volume(MIN_MASTER_VOLUME);
    change_volume(app, false);
    EXPECT_EQ(speech->spoken.back(), "Volume -12 decibels, minimum.");

    // No engine, no sound, nothing said.
    app.engine = nullptr;
    const std::size_t before = speech->spoken.size();
    change_volume(app, true);
    EXPECT_EQ(speech->spoken.size(), before);
}

// Repeat speaks the sentence at the current place in the history, and previous steps one back
// before speaking. After stepping back to the oldest, repeat says that one, not the newest. A new
// sentence moves the place to the end: once "About" is read, previous gives "Credits".
TEST_F(Driver, RepeatKeysSayEarlierSentencesAgainWithoutKeepingThem) {
    // Before anything is in the history the key still answers. That answer is not kept either, as
    // the count of four at the end shows.
    answer_help_key(app, "repeat_speech");
    EXPECT_EQ(said().back(), "Nothing has been said yet.");
    Menu menu = main_menu(nullptr, true);
    press("menu_down");
    press("menu_down");
    press("repeat_speech");
    press("previous_speech");
    press("previous_speech");
    press("previous_speech");  // the oldest stays
    press("repeat_speech");
    press("menu_down");  // the menu is where it was
    press("previous_speech");
    EXPECT_EQ(run(menu), (MenuAnswer{"quit", std::nullopt}));
    EXPECT_EQ(said(), (Said{"The Quorrel. Continue.", "Select Level", "Credits", "Credits", "Select Level",
                            "The Quorrel. Continue.", "The Quorrel. Continue.", "The Quorrel. Continue.",
                            "About", "Credits"}));
    // The four are the opening, "Select Level", "Credits" and "About"; the six repeats add
    // nothing.
    EXPECT_EQ(history.size(), 4u) << "a repeat is not kept as something new";
}

// Help opens as a menu on top of the current one, with its own row and its own wrap-around.
// Leaving it reads the title and the row that was current before, so the last press goes on from
// "Select Level" to "Credits".
TEST_F(Driver, HelpKeyReadsEveryKeyAndComesBackToTheMenu) {
    Menu menu = main_menu(nullptr, true);
    press("menu_down");
    press("help");
    press("menu_down");
    press("menu_up");
    press("menu_up");  // round to the last row
    press({"pause", "cancel"});
    press("menu_down");
    EXPECT_EQ(run(menu), (MenuAnswer{"quit", std::nullopt}));
    EXPECT_EQ(
        said(),
        (Said{"The Quorrel. Continue.", "Select Level", "Help. Left foot: A. Controller: Left trigger, L2.",
              "Right foot: D. Controller: Right trigger, R2.", "Left foot: A. Controller: Left trigger, L2.",
              "Back", "The Quorrel. Select Level.", "Credits"}));
    // Reading rows is silent; leaving sounds like leaving any screen.
    EXPECT_EQ(clicks(), std::vector<std::string>{"back_button"});
}

// Each press of mute switches the state, so three presses leave the sound off. The volume key then
// does two things at once: it lifts the mute and still takes its step, from 0 to -2 decibels.
TEST_F(Driver, MuteKeyTurnsAllSoundOffAndAVolumeKeyBringsItBack) {
    AudioEngine& engine = open_engine();
    Menu menu = main_menu(nullptr, true);
    press("mute");
    press("mute");
    press("mute");
    press("volume_down");
    EXPECT_EQ(run(menu), (MenuAnswer{"quit", std::nullopt}));
    EXPECT_EQ(said(), (Said{"The Quorrel. Continue.", "Sound off.", "Sound on.", "Sound off.",
                            "Volume -2 decibels."}));
    EXPECT_FALSE(engine.muted());
    EXPECT_NEAR(engine.master_volume_db(), -2.0, 1e-9);

    // No engine: the key does nothing and says nothing.
    app.engine = nullptr;
    const std::size_t before = said().size();
    answer_help_key(app, "mute");
    EXPECT_EQ(said().size(), before);
}

TEST_F(Driver, ResetSettingsAsksFirstThenPutsEverythingBack) {
    AudioEngine& engine = open_engine();
    Settings settings(dir.path() / "settings.json");
    // Resetting needs the settings through the app as well as in the menu.
    app.settings = &settings;
    settings.set_turn_rate(300.0);
    settings.adjust(Settings::EFFECTS_VOLUME, -2.0);
    settings.set_last_version("1.0.0");
    // A factor of 2.0 is about 6.02 decibels, which the first row reads as "+6".
    engine.set_master_volume(2.0, false);
    engine.set_kind_volume(SoundKind::effects, 0.5);

    // Two moves up from the first row wrap to "Back" and then reach "Reset settings". The first
    // question is cancelled and the second accepted, so the question is heard twice. After the
    // reset the menu is still on the same row, and moving down reads "Back".
    Menu menu = settings_menu(settings, &engine);
    press("menu_up");
    press("menu_up");  // "Reset settings", just above "Back"
    press({"confirm", "skip"});
    press({"pause", "cancel"});  // asked, and left: nothing changes
    press({"confirm", "skip"});
    press("menu_down");  // "Cancel"
    press("menu_up");
    press({"confirm", "skip"});  // "Reset every setting"
    press("menu_down");
    EXPECT_EQ(run(menu), (MenuAnswer{"quit", std::nullopt}));
    const std::string asked =
        "Reset settings. Every setting and the volumes go back to their defaults; keys and buttons stay as "
        "they are. Reset every setting.";
    EXPECT_EQ(said(), (Said{"Settings. Sound volume, +6 decibels.", "Back", "Reset settings", asked,
                            "Settings. Reset settings.", asked, "Cancel", "Reset every setting",
                            "Every setting is back to its default.", "Back"}));
    EXPECT_EQ(settings.turn_rate(), 120.0);
    EXPECT_EQ(settings.volume_db(Settings::EFFECTS_VOLUME), 0.0);
    // The last version is a record, not a preference, so it survives the reset.
    EXPECT_EQ(settings.last_version(), "1.0.0");
    EXPECT_DOUBLE_EQ(engine.master_volume(), 1.0);
    EXPECT_DOUBLE_EQ(engine.kind_volume(SoundKind::effects), 1.0);
    EXPECT_EQ(menu.items[1].label, "Turning speed, 120 degrees per second") << "the rows say the new values";
}

// A key may serve several actions: the new binding is made, the others keep theirs, and the clash
// is only announced. The captured "Left" is stored in lower case, which is what lets it match the
// existing "left" bindings.
TEST_F(Driver, RebindingAKeyThatOtherActionsShareTellsTheClash) {
    Menu menu = keys_menu(keymap);
    input.add_key_capture({"Left"});
    press({"confirm", "skip"});
    press("cancel");
    EXPECT_EQ(run(menu), (MenuAnswer{"back", std::nullopt}));
    EXPECT_EQ(said(),
              (Said{"Keys. Left foot: a.",
                    "Press the key you want for Left foot. Press escape to leave it as it is.",
                    "Left foot is now left. That key is also Turn left, Menu left.", "Left foot: left"}));
    EXPECT_EQ(keymap.keys_for("foot_left"), std::vector<std::string>{"left"});
    EXPECT_EQ(keymap.keys_for("turn_left"), std::vector<std::string>{"left"});
    EXPECT_EQ(keymap.keys_for("menu_left"), std::vector<std::string>{"left"});
    EXPECT_EQ(KeyMap::load(dir.path() / "keys.json").keys_for("foot_left"), std::vector<std::string>{"left"});
    EXPECT_EQ(input.capture_timeouts(), std::vector<double>{10.0});
    // The row waits for the outcome to be heard: the clash is not cut off.
    EXPECT_EQ(speech->interrupts, (std::vector<bool>{true, true, true, false}));
    // Rebinding is not a choice that clicks; only leaving the menu does.
    EXPECT_EQ(clicks(), std::vector<std::string>{"back_button"});
}

TEST_F(Driver, ASymbolKeyIsSpokenAsAWordAndStoredAsItIs) {
    Menu menu = keys_menu(keymap);
    menu.index = 13;  // Volume down
    // The new key replaces the whole list, so "page down" goes too and the file ends up with "-"
    // alone.
    input.add_key_capture({"-"});
    press({"confirm", "skip"});
    press("cancel");
    EXPECT_EQ(run(menu), (MenuAnswer{"back", std::nullopt}));
    EXPECT_EQ(said(), (Said{"Keys. Volume down: page down or minus.",
                            "Press the key you want for Volume down. Press escape to leave it as it is.",
                            "Volume down is now minus.", "Volume down: minus"}));
    EXPECT_EQ(KeyMap::load(dir.path() / "keys.json").keys_for("volume_down"), std::vector<std::string>{"-"});
}

TEST_F(Driver, NoKeyLeavesTheBindingAsItWas) {
    // Escape and the ten seconds running out both give nothing; so does
    // closing the window, which then ends the menu.
    Menu menu = keys_menu(keymap);
    menu.index = 1;
    input.add_key_capture({std::nullopt});
    // The second value closes the window during the capture. The outcome and the row are still
    // spoken before the menu answers "quit".
    input.add_key_capture({std::nullopt, true});
    press({"confirm", "skip"});
    press({"confirm", "skip"});
    press("menu_down");  // never reached: the window is closed
    EXPECT_EQ(run(menu), (MenuAnswer{"quit", std::nullopt}));
    const std::string prompt = "Press the key you want for Right foot. Press escape to leave it as it is.";
    EXPECT_EQ(said(), (Said{"Keys. Right foot: d.", prompt, "Right foot is still d.", "Right foot: d", prompt,
                            "Right foot is still d.", "Right foot: d"}));
    EXPECT_EQ(keymap.keys_for("foot_right"), std::vector<std::string>{"d"});
}

TEST_F(Driver, RestoringTheKeysPutsEveryDefaultBack) {
    keymap.bind("foot_left", {"q"});
    keymap.bind("confirm", {"space"});
    Menu menu = keys_menu(keymap);
    // The restore row comes right after the rows for the actions, so its index equals their
    // number.
    menu.index = static_cast<long long>(REBINDABLE.size());
    press("skip");  // Enter's other action chooses too
    EXPECT_EQ(run(menu), (MenuAnswer{"quit", std::nullopt}));
    EXPECT_EQ(said(),
              (Said{"Keys. Restore all keys to their defaults.", "Every key is back to its default."}));
    EXPECT_EQ(keymap.keys_for("foot_left"), std::vector<std::string>{"a"});
    // The open menu rewrites its labels in place; otherwise it would go on reading "q" and "space"
    // after the restore.
    EXPECT_EQ(menu.items[0].label, "Left foot: a");
    EXPECT_EQ(menu.items[6].label, "Select: return or keypad enter");
    EXPECT_EQ(KeyMap::load(dir.path() / "keys.json").keys_for("foot_left"), std::vector<std::string>{"a"});
}

// A folder stands where the file should go, so writing must fail. The new key is still announced
// and used from memory.
TEST_F(Driver, AKeyFileThatCannotBeWrittenKeepsTheBindingForTheRun) {
    TempDir blocked{"quorrel-driver-blocked"};
    std::filesystem::create_directories(blocked.path() / "keys.json");  // a folder where the file should be
    KeyMap stuck = KeyMap::load(blocked.path() / "keys.json", false);
    app.keymap = &stuck;
    input.add_key_capture({"q"});
    rebind(app, "foot_left", "Left foot");
    EXPECT_EQ(speech->spoken.back(), "Left foot is now q.");
    EXPECT_EQ(stuck.keys_for("foot_left"), std::vector<std::string>{"q"});
}

TEST_F(Driver, WithoutAControllerThereIsNothingToPress) {
    Menu menu = pad_menu(padmap);
    // Beyond one row for each action there are two more; the first of them restores the defaults.
    EXPECT_EQ(menu.items.size(), PAD_REBINDABLE.size() + 2);
    press({"confirm", "skip"});
    press("menu_down");
    EXPECT_EQ(run(menu), (MenuAnswer{"quit", std::nullopt}));
    EXPECT_EQ(said(), (Said{"Controller buttons. Left foot: Left trigger, L2.",
                            "No controller is connected, so there is nothing to press.",
                            "Left foot: Left trigger, L2", "Right foot: Right trigger, R2"}));
    // The press is turned down before any waiting starts, so the player does not sit through ten
    // seconds that cannot succeed.
    EXPECT_TRUE(input.capture_timeouts().empty());
}

// Calls the handler without a menu, so the recorder holds just a prompt and an outcome for each
// action. The button is stored as "a" but spoken with both names, "A, or cross". No button within
// the time leaves the old one bound.
TEST_F(Driver, RebindingAControllerButton) {
    input.set_controller(true, "A pad.");
    input.add_button_capture({"A"});
    input.add_button_capture({std::nullopt});
    rebind_button(app, "foot_left", "Left foot");
    rebind_button(app, "foot_right", "Right foot");
    const std::string tail = " Press escape on the keyboard to leave it as it is.";
    EXPECT_EQ(speech->spoken, (Said{"Press the controller button you want for Left foot." + tail,
                                    "Left foot is now A, or cross.",
                                    "Press the controller button you want for Right foot." + tail,
                                    "Right foot is still Right trigger, R2."}));
    EXPECT_EQ(padmap.buttons_for("foot_left"), std::vector<std::string>{"a"});
    EXPECT_EQ(PadMap::load(dir.path() / "controller.json").buttons_for("foot_left"),
              std::vector<std::string>{"a"});
    EXPECT_EQ(input.capture_timeouts(), (std::vector<double>{10.0, 10.0}));
}

TEST_F(Driver, RestoringTheButtons) {
    padmap.bind("pause", {"y"});
    Menu menu = pad_menu(padmap);
    // As in the keys menu, the restore row follows the last action.
    menu.index = static_cast<long long>(PAD_REBINDABLE.size());
    press({"confirm", "skip"});
    run(menu);
    EXPECT_EQ(said().back(), "Every controller button is back to its default.");
    EXPECT_EQ(padmap.buttons_for("pause"), std::vector<std::string>{"start"});
    EXPECT_EQ(menu.items[3].label, "Pause: Start, or options");
}

// The poll is asked again for each frame. By the second time only the first move has been read, so
// its answer ends the menu with "Credits" unspoken.
TEST_F(Driver, APollAnswerEndsTheMenuBeforeTheNextFrame) {
    Menu menu = main_menu(nullptr, true);
    press("menu_down");
    press("menu_down");
    int frames = 0;
    const MenuAnswer answer = run(menu, [&]() -> std::optional<MenuAnswer> {
        if (++frames == 2) return MenuAnswer{"update_found", std::nullopt};
        return std::nullopt;
    });
    EXPECT_EQ(answer, (MenuAnswer{"update_found", std::nullopt}));
    EXPECT_EQ(said(), (Said{"The Quorrel. Continue.", "Select Level"}));
}

}  // namespace
}  // namespace quorrel
