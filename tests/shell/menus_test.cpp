/*
 * Builds menus through their factory functions, drives them with move, choose and adjust_current,
 * and compares the labels, actions and sounds that come back with exact values. A settings menu
 * works on the Settings object, and optionally the AudioEngine, it was made with, so a change can
 * be followed from the row's label to the live object and on to the file in a temporary folder.
 * Tests often set index directly to reach a row, which makes the row order part of what they
 * check: a row put in the middle shifts the numbers used after it.
 */
#include "shell/menus.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "audio/audio_engine.h"
#include "save/progress.h"
#include "save/settings.h"
#include "support/temp_dir.h"
#include "util/paths.h"

namespace quorrel {
namespace {

using testing_support::put;
using testing_support::slurp;
using testing_support::TempDir;

// Gathers the labels in row order, so one comparison of vectors catches a missing, extra, renamed
// or moved row. A label includes the row's present value, as in "PC instructions, on".
std::vector<std::string> labels(const Menu& m) {
    std::vector<std::string> out;
    for (const auto& item : m.items) out.push_back(item.label);
    return out;
}

// An engine that never opens a device: enough for the master volume, which
// it keeps and saves without one.
struct VolumeFixture {
    // Must stay above the engine. Members are made in the order they are declared and the engine's
    // options read dir.path(); they are destroyed in reverse, so the engine is gone before its
    // folder is.
    TempDir dir{"quorrel-menus"};
    AudioEngine engine{[this] {
        AudioEngineOptions o;
        o.hrtf_dir = (dir.path() / "hrtf").string();
        o.alsoft_config_path = (dir.path() / "alsoft.ini").string();
        // The same path as volume_file() gives below. The two must change together, or a test
        // would look for the saved volume in a file the engine does not write.
        o.volume_file = (dir.path() / "config" / "audio.json").string();
        return o;
    }()};
    std::filesystem::path volume_file() const { return dir.path() / "config" / "audio.json"; }
};

TEST(MainMenu, RowsWrapAndEscapeDoesNothing) {
    Menu m = main_menu(nullptr, true);
    EXPECT_EQ(labels(m), (std::vector<std::string>{"Continue", "Select Level", "Credits", "About", "Settings",
                                                   "Check for updates", "Quit"}));
    EXPECT_EQ(m.announce(), "The Quorrel. Continue.");
    // move returns the label it lands on. One step up from row 0 of 7 lands on row 6, and one step
    // down from there is row 0 again.
    EXPECT_EQ(m.move(-1), "Quit");
    EXPECT_EQ(m.move(+1), "Continue");
    EXPECT_FALSE(m.cancellable);
    // With no progress to ask, "Continue" falls back to this level.
    EXPECT_EQ(m.items[0].value, "quorRel_1");
    EXPECT_EQ(m.items[3].ui_sound(), std::nullopt);  // About is silent
    EXPECT_EQ(m.items.back().ui_sound(), "back_button");
    // Without the updater the update row is left out altogether, 6 rows in place of 7, rather than
    // shown as blocked.
    EXPECT_EQ(main_menu(nullptr, false).items.size(), 6u);
}

TEST(MainMenu, APackagedCopySaysWhoUpdatesItWhereTheUpdateRowWouldBe) {
    // The text given takes the place of the update row at index 5, so the rows around it keep
    // their places. It only informs: its action is "info" and it makes no sound.
    const Menu m = main_menu(nullptr, true, PACKAGE_MANAGER_UPDATES);
    EXPECT_EQ(labels(m), (std::vector<std::string>{"Continue", "Select Level", "Credits", "About", "Settings",
                                                   PACKAGE_MANAGER_UPDATES, "Quit"}));
    EXPECT_EQ(m.items[5].action, "info");
    EXPECT_EQ(m.items[5].ui_sound(), std::nullopt);
    // A copy built without the updater has neither.
    EXPECT_EQ(main_menu(nullptr, false, PACKAGE_MANAGER_UPDATES).items.size(), 6u);
}

TEST(MainMenu, ContinueLeadsToTheLastUnlockedLevel) {
    InMemoryProgress progress;
    // Only level 3 is unlocked here, not level 2, so "Continue" does not depend on the levels
    // before it having been unlocked too.
    progress.player_did_unlock_level("quorRel_3");
    EXPECT_EQ(main_menu(&progress, true).items[0].value, "quorRel_3");
}

TEST(LevelMenu, ListsTheLevelsWithLockedOnesBlocked) {
    TempDir data{"quorrel-levels"};
    // Only the first entry has the "unlocked" key. The second starts out locked and can be opened
    // only by the player's progress, which the end of this test does.
    put(data.path() / "Exports" / "The Quorrel_hubList.plist", R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
 <key>a</key><dict><key>fileName</key><string>quorRel_1</string><key>positionInMenu</key><integer>1</integer>
  <key>altName</key><string>The Lantern Path</string><key>unlocked</key><true/></dict>
 <key>b</key><dict><key>fileName</key><string>quorRel_2</string><key>positionInMenu</key><integer>2</integer>
  <key>altName</key><string>The Gravel Yard</string></dict>
</dict></plist>)");
    InMemoryProgress progress;
    Menu m = level_menu(data.path().string(), &progress);
    EXPECT_EQ(m.title, "Select Level");
    EXPECT_EQ(labels(m), (std::vector<std::string>{"Play Level 1: The Lantern Path",
                                                   "Level 2: The Gravel Yard; locked", "Main Menu"}));
    auto play = m.choose();
    ASSERT_TRUE(play);
    EXPECT_EQ(play->action, "play");
    EXPECT_EQ(play->value, "quorRel_1");
    m.move(1);
    // A locked row still answers, with "blocked", rather than with an empty optional, so the
    // caller can tell it from a choice that gave nothing.
    auto locked = m.choose();
    ASSERT_TRUE(locked);
    EXPECT_EQ(locked->action, "blocked");
    EXPECT_EQ(m.cancel.label, "Main Menu");
    EXPECT_EQ(m.cancel.ui_sound(), "back_button");

    progress.player_did_unlock_level("quorRel_2");
    // The menu is built afresh after the unlock. Nothing here expects the menu already open to
    // change its rows.
    EXPECT_EQ(level_menu(data.path().string(), &progress).items[1].label, "Play Level 2: The Gravel Yard");
}

TEST(LevelMenu, WithoutALevelListOnlyTheWayBack) {
    TempDir empty{"quorrel-levels"};
    // Neither the level list nor the progress exists here. The menu must still come out with a way
    // back instead of throwing or being empty, since choose needs a row to stand on.
    Menu m = level_menu(empty.path().string(), nullptr);
    EXPECT_EQ(labels(m), std::vector<std::string>{"Main Menu"});
    EXPECT_EQ(m.choose()->action, "back");
}

TEST(TextScreens, CreditsAndAboutHaveTheirShape) {
    Menu credits = credits_menu();
    // The sum gives the layout the indexes below rely on: crew part in rows 0 to 23, "Cast" in row
    // 24, seven cast rows in 25 to 31, and "Main Menu" in row 32.
    ASSERT_EQ(credits.items.size(), 24u + 1 + 7 + 1);
    EXPECT_EQ(credits.items[1].label, "Crew:");
    EXPECT_EQ(credits.items[24].label, "Cast");
    EXPECT_EQ(credits.items.back().label, "Main Menu");
    // Looks for a colon followed by a space, which a heading such as "Crew:" lacks. Rows 0, 1 and
    // 23 are outside the range and are not held to this form.
    for (std::size_t i = 2; i < 23; ++i) EXPECT_NE(credits.items[i].label.find(": "), std::string::npos) << i;
    for (std::size_t i = 25; i < 32; ++i)
        EXPECT_NE(credits.items[i].label.find(": "), std::string::npos) << i;
    // Stops before the last row, "Main Menu". Adding 1 to i, rather than taking 1 from size(),
    // keeps the unsigned bound from wrapping round if the list were empty.
    for (std::size_t i = 0; i + 1 < credits.items.size(); ++i) {
        EXPECT_EQ(credits.items[i].action, "info");
        EXPECT_EQ(credits.items[i].ui_sound(), std::nullopt);
        // Ordinary case, so a screen reader reads words rather than letters.
        const std::string& l = credits.items[i].label;
        // Fails a label of more than 3 characters without one lower-case ASCII letter: "CAST"
        // would fail, "Cast" passes. Shorter labels may be all capitals.
        EXPECT_FALSE(l.size() > 3 &&
                     std::none_of(l.begin(), l.end(), [](char c) { return c >= 'a' && c <= 'z'; }))
            << l;
    }
    EXPECT_EQ(credits.cancel.action, "back");

    Menu about = about_menu("2026-09-26 number 2", "On this computer: walk.");
    // Row 0 is the version, 1 to 8 are the fixed text, 9 is the second argument and 10 closes the
    // screen. With both arguments left out, as at the end of this test, their rows vanish rather
    // than stay empty, leaving 9.
    ASSERT_EQ(about.items.size(), 1u + 8 + 1 + 1);
    EXPECT_EQ(about.items[0].label, "Version 2026-09-26 number 2");
    EXPECT_EQ(about.items[1].label, "About");
    EXPECT_EQ(about.items[4].label, "More games");
    EXPECT_EQ(about.items[7].label, "Technology");
    EXPECT_EQ(about.items[9].label, "On this computer: walk.");
    EXPECT_EQ(about_menu().items.size(), 8u + 1);
}

TEST(SettingsMenu, SwitchesFlipAndAreSavedAtOnce) {
    TempDir dir{"quorrel-settings"};
    // The folder is new and holds no settings file, so the labels below show the defaults.
    Settings settings(dir.path() / "settings.json");
    Menu m = settings_menu(settings, nullptr);
    EXPECT_EQ(labels(m),
              (std::vector<std::string>{
                  "Sound volume, unavailable", "Turning speed, 120 degrees per second", "PC instructions, on",
                  "Check for updates at start, on", "Keys", "Controller buttons",
                  "Narration volume, +0 decibels", "Effects volume, +0 decibels",
                  "Atmosphere and music volume, +0 decibels", "Interface volume, +0 decibels",
                  "Spoken cues, off", "Audio latency, normal", "Reset settings", "Back"}));
    m.index = 2;
    auto flipped = m.choose();
    ASSERT_TRUE(flipped);
    EXPECT_EQ(flipped->action, "toggled");
    EXPECT_EQ(m.items[2].label, "PC instructions, off");
    // A second Settings on the same path has to read the file, which proves the change was saved
    // and not merely held in memory by the first one.
    EXPECT_FALSE(Settings(dir.path() / "settings.json").pc_instructions());
    // A switch flips whichever way it is adjusted: -1 turns this one on, while +1 turns the update
    // check off below.
    EXPECT_EQ(m.adjust_current(-1), "PC instructions, on");
    EXPECT_TRUE(Settings(dir.path() / "settings.json").pc_instructions());
    m.index = 3;
    EXPECT_EQ(m.adjust_current(+1), "Check for updates at start, off");
    EXPECT_FALSE(settings.check_updates());
    // Without an engine the volume row stays as it is.
    m.index = 0;
    EXPECT_EQ(m.adjust_current(+1), "Sound volume, unavailable");
    m.index = 4;
    EXPECT_EQ(m.choose()->action, "keys");
    m.index = 10;
    EXPECT_EQ(m.adjust_current(+1), "Spoken cues, on");
    EXPECT_TRUE(Settings(dir.path() / "settings.json").spoken_cues());
    m.index = 12;
    EXPECT_EQ(m.choose()->action, "reset_settings");
}

TEST(SettingsMenu, TheAudioLatencySwitchesForTheNextStart) {
    TempDir dir{"quorrel-settings"};
    Settings settings(dir.path() / "settings.json");
    Menu m = settings_menu(settings, nullptr);
    m.index = 11;
    ASSERT_EQ(m.items[11].label, "Audio latency, normal");
    EXPECT_EQ(m.adjust_current(+1), "Audio latency, low, from the next start");
    EXPECT_TRUE(Settings(dir.path() / "settings.json").low_latency());
    // The added words stay even after switching back to the value the menu opened with. They mark
    // a row changed in this menu, not a value that differs from the one in use.
    EXPECT_EQ(m.adjust_current(-1), "Audio latency, normal, from the next start");
    EXPECT_FALSE(settings.low_latency());
    // A menu made at the next start says only what it is.
    EXPECT_EQ(settings_menu(settings, nullptr).items[11].label, "Audio latency, normal");
}

TEST(SettingsMenu, TurningSpeedStopsAtItsEnds) {
    TempDir dir{"quorrel-settings"};
    Settings settings(dir.path() / "settings.json");
    Menu m = settings_menu(settings, nullptr);
    m.index = 1;
    std::string label;
    // Steps are 15 degrees: 120 less 6 times 15 is 30. Arriving at the end already adds "slowest",
    // and a further step changes neither the value nor the text.
    for (int i = 0; i < 6; ++i) label = *m.adjust_current(-1);
    EXPECT_EQ(label, "Turning speed, 30 degrees per second, slowest");
    EXPECT_EQ(m.adjust_current(-1), "Turning speed, 30 degrees per second, slowest");
    EXPECT_DOUBLE_EQ(settings.turn_rate(), 30.0);
    // Choosing a row that holds a value only reports "adjust"; the rate must stay as it was.
    EXPECT_EQ(m.choose()->action, "adjust");
    EXPECT_DOUBLE_EQ(settings.turn_rate(), 30.0);

    settings.set_turn_rate(390);
    Menu fresh = settings_menu(settings, nullptr);
    fresh.index = 1;
    // A full step would give 405, so it is cut to 400, which is no multiple of 15. The step down
    // then goes to 390, not 385; otherwise 120 could not be reached again from the top.
    EXPECT_EQ(fresh.adjust_current(+1), "Turning speed, 400 degrees per second, fastest");
    // Back on the steps that lead to the default.
    EXPECT_EQ(fresh.adjust_current(-1), "Turning speed, 390 degrees per second");
    EXPECT_DOUBLE_EQ(Settings(dir.path() / "settings.json").turn_rate(), 390.0);
    // 390 less 17 times 15 is 135, one step above the default.
    for (int i = 0; i < 17; ++i) label = *fresh.adjust_current(-1);
    EXPECT_EQ(label, "Turning speed, 135 degrees per second");
    EXPECT_EQ(fresh.adjust_current(-1), "Turning speed, 120 degrees per second");
}

TEST(SettingsMenu, KindVolumeRowsMoveTheirKindInTwoDecibelSteps) {
    VolumeFixture f;
    TempDir dir{"quorrel-settings"};
    Settings settings(dir.path() / "settings.json");
    Menu m = settings_menu(settings, &f.engine);
    // Ties a row's index to the sound kind it must move in the engine, the name it shows and the
    // key it is saved under, so two kinds crossed over in any of these places would show.
    struct Row {
        std::size_t index;
        SoundKind kind;
        const char* name;
        std::string_view key;
    };
    const Row rows[] = {
        {6, SoundKind::narration, "Narration volume", Settings::NARRATION_VOLUME},
        {7, SoundKind::effects, "Effects volume", Settings::EFFECTS_VOLUME},
        {8, SoundKind::atmosphere, "Atmosphere and music volume", Settings::ATMOSPHERE_VOLUME},
        {9, SoundKind::interface, "Interface volume", Settings::INTERFACE_VOLUME}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const std::string name = r.name;
        m.index = static_cast<long long>(r.index);
        EXPECT_EQ(m.items[r.index].label, name + ", +0 decibels");
        EXPECT_EQ(m.choose()->action, "adjust");
        // For a kind, +0 is the ceiling, unlike the master volume, which can go above it. The rows
        // share one engine and one settings file with no reset between rounds, so finding +0 here
        // also shows that the rows before left this one alone.
        EXPECT_EQ(m.adjust_current(+1), name + ", +0 decibels, maximum");
        EXPECT_EQ(m.adjust_current(-1), name + ", -2 decibels");
        EXPECT_EQ(m.adjust_current(-1), name + ", -4 decibels");
        // The engine holds a linear gain and the settings hold decibels: -4 dB is 10 to the power
        // -0.2, about 0.631.
        EXPECT_NEAR(f.engine.kind_volume(r.kind), std::pow(10.0, -4.0 / 20.0), 1e-12);
        EXPECT_EQ(Settings(dir.path() / "settings.json").volume_db(r.key), -4.0);
        // From -4, 18 steps of 2 reach -40. The step that arrives does not say "minimum"; only the
        // next one, which cannot move, does.
        for (int i = 0; i < 18; ++i) m.adjust_current(-1);
        EXPECT_EQ(m.items[r.index].label, name + ", -40 decibels");
        EXPECT_EQ(m.adjust_current(-1), name + ", -40 decibels, minimum");
        EXPECT_DOUBLE_EQ(f.engine.master_volume(), 1.0) << "the master volume is its own";
    }
    // Each row moved only its own kind.
    Menu again = settings_menu(settings, &f.engine);
    EXPECT_EQ(again.items[6].label, "Narration volume, -40 decibels");
    EXPECT_EQ(again.items[9].label, "Interface volume, -40 decibels");
}

TEST(SettingsMenu, VolumeComesBackToZeroFromTheCeiling) {
    VolumeFixture f;
    TempDir dir{"quorrel-settings"};
    Settings settings(dir.path() / "settings.json");
    Menu m = settings_menu(settings, &f.engine);
    f.engine.set_master_volume(MAX_MASTER_VOLUME);
    std::string label;
    // The ceiling is about +18.06 dB, so the first step has to land on +16 for nine to end at 0.
    // If the odd 0.06 were carried along, the label would still round to "+0", which is why the
    // exact value is checked as well.
    for (int i = 0; i < 9; ++i) label = *m.adjust_current(-1);
    EXPECT_EQ(label, "Sound volume, +0 decibels");
    EXPECT_DOUBLE_EQ(f.engine.master_volume_db(), 0.0);
    // The file keeps 4 decimals: +2 dB comes back as 1.2589, and the next
    // step up is +4 dB exactly.
    f.engine.set_master_volume(1.2589);
    // 1.2589 is a hair below +2 dB. A step that merely went up to the next even number would stop
    // at +2 and seem to do nothing.
    m.adjust_current(+1);
    EXPECT_NEAR(f.engine.master_volume_db(), 4.0, 1e-12);
}

TEST(SettingsMenu, VolumeRowMovesTheEngineAndSaysItsLimits) {
    VolumeFixture f;
    TempDir dir{"quorrel-settings"};
    Settings settings(dir.path() / "settings.json");
    Menu m = settings_menu(settings, &f.engine);
    EXPECT_EQ(m.items[0].label, "Sound volume, +0 decibels");
    EXPECT_EQ(m.adjust_current(-1), "Sound volume, -2 decibels");
    // -2 dB is a gain of 10 to the power -0.1, written as 0.7943. The file is read straight after
    // the step, so the save may not wait for the menu to close.
    EXPECT_NE(slurp(f.volume_file()).find("\"master_volume\": 0.7943"), std::string::npos);
    // Ten steps of 2 from -2 dB give +18.
    for (int i = 0; i < 10; ++i) m.adjust_current(+1);
    EXPECT_EQ(m.items[0].label, "Sound volume, +18 decibels");
    // The last step reaches the ceiling (+18.06) and still moved.
    EXPECT_EQ(m.adjust_current(+1), "Sound volume, +18 decibels");
    EXPECT_EQ(m.adjust_current(+1), "Sound volume, +18 decibels, maximum");
    // The volume is changed behind the open menu's back. The row must start from the engine's
    // present value, not from the one its last step left.
    f.engine.set_master_volume(MIN_MASTER_VOLUME);
    EXPECT_EQ(m.adjust_current(-1), "Sound volume, -12 decibels, minimum");
    EXPECT_EQ(m.adjust_current(+1), "Sound volume, -10 decibels");
}

TEST(Volume, SignedDecibels) {
    struct Case {
        double db;
        std::string text;
    };
    // Rounds to whole decibels, with halves away from zero, so 2.5 gives "+3". What rounds to zero
    // from below is written "+0", never "-0", as -0.4 shows.
    const Case cases[] = {{0.0, "+0"},  {-0.4, "+0"},     {-0.6, "-1"},
                          {-4.0, "-4"}, {18.0618, "+18"}, {2.5, "+3"}};
    for (const auto& c : cases) EXPECT_EQ(signed_decibels(c.db), c.text) << c.db;
}

TEST(FixedScreens, RowsActionsAndEscape) {
    // Escape is kept in the menu's cancel, apart from the rows, so its action and sound have
    // fields of their own here.
    struct Case {
        Menu menu;
        std::string title;
        std::vector<std::string> rows;
        std::string escape_action;
        std::optional<std::string> escape_sound;
    };
    // level_complete_menu comes twice because "Continue" needs a next level: given std::nullopt,
    // that row is dropped and "Play this again" comes first. The two update menus have the same
    // rows but answer Escape differently, with "no" and "later".
    const Case cases[] = {
        {pause_menu(),
         "Paused",
         {"Continue game", "Restart Level", "Settings", "Quit game",
          WINDOWS ? "Quit to Windows" : "Quit to desktop"},
         "resume",
         "click_button"},
        {level_complete_menu("quorRel_2"),
         "You're through but you're not safe yet",
         {"Continue", "Play this again", "Select Level", "Main menu", "Quit"},
         "main",
         "back_button"},
        {level_complete_menu(std::nullopt),
         "You're through but you're not safe yet",
         {"Play this again", "Select Level", "Main menu", "Quit"},
         "main",
         "back_button"},
        {level_failed_menu(),
         "0 human life-forms detected",
         {"Retry", "Select Level", "Main Menu", "Quit"},
         "main",
         "back_button"},
        {adios_menu(), "The End", {"Play this again", "Main Menu", "Quit"}, "main", "back_button"},
        {update_offer_menu("Version 2 is available..."),
         "Update available",
         {"Update now", "Not now"},
         "no",
         "click_button"},
        {update_ready_menu("Ready."), "Update ready", {"Update now", "Not now"}, "later", "click_button"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.menu.title, c.title);
        EXPECT_EQ(labels(c.menu), c.rows) << c.title;
        EXPECT_TRUE(c.menu.cancellable) << c.title;
        EXPECT_EQ(c.menu.cancel.action, c.escape_action) << c.title;
        EXPECT_EQ(c.menu.cancel.ui_sound(), c.escape_sound) << c.title;
    }
}

TEST(FixedScreens, ChoicesCarryTheirLevelAndSound) {
    Menu win = level_complete_menu("quorRel_2");
    auto next = win.choose();
    ASSERT_TRUE(next);
    EXPECT_EQ(next->action, "next");
    // The choice hands back the level the menu was made with, so the caller need not remember it.
    EXPECT_EQ(next->value, "quorRel_2");
    EXPECT_EQ(win.items[1].ui_sound(), std::nullopt);  // "Play this again" is silent

    Menu offer = update_offer_menu("Version 2 is available. What is new: faster steps...");
    // The title, the text and the current row are joined as sentences. The three dots that end the
    // text become a single full stop, so "faster steps..." is followed directly by "Update now."
    EXPECT_EQ(offer.announce(),
              "Update available. Version 2 is available. What is new: faster steps. Update now.");
    EXPECT_EQ(offer.items[0].ui_sound(), "click_button");
    offer.move(1);
    auto no = offer.choose();
    EXPECT_EQ(no->action, "no");
    // The sound comes from the row that was chosen. "Not now" and Escape both answer "no", but
    // Escape in this menu sounds "click_button".
    EXPECT_EQ(no->row->ui_sound(), "back_button");

    Menu ready = update_ready_menu("Ready.");
    // The first row reads "Update now" in both update menus, so the caller must go by the action:
    // here it is "restart".
    EXPECT_EQ(ready.choose()->action, "restart");
}

}  // namespace
}  // namespace quorrel
