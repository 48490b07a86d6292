/*
 * Builds the game's menus as plain data: rows with a label, an action, a sound and sometimes a
 * value, plus the row that Escape stands for. Nothing here runs a menu; the action words are the
 * contract with whoever does, so changing one means changing its reader too. Setting rows also
 * carry callbacks that change the settings or the engine and return the new label. Those callbacks
 * hold references and pointers to both, so the settings and the engine must outlive the menu.
 */
#include "shell/menus.h"

#include <cmath>
#include <nlohmann/json.hpp>

#include "assets/hub_list.h"
#include "audio/audio_engine.h"
#include "input/key_map.h"
#include "input/pad_map.h"
#include "save/progress.h"
#include "save/settings.h"
#include "shell/sound_levels.h"
#include "util/grid_step.h"
#include "util/paths.h"

namespace quorrel {

// Each entry becomes one spoken row, in this order. Two literals with no comma between them are
// joined into a single row, as in the last entry.
const std::vector<std::string> CREDITS = {
    "The Quorrel sample game was made by the Corvane team, and published by Tessaly.",
    "Crew:",
    "Direction: Maren Holt",
    "Game design: Maren Holt and Idris Calloway",
    "Level design: Idris Calloway",
    "Writing: Sunniva Brandt",
    "Narration direction: Sunniva Brandt",
    "Sound design: Tomasz Wren",
    "Foley: Tomasz Wren and Ada Lindqvist",
    "Field recording: Ada Lindqvist",
    "Music: Oren Fairweather",
    "Binaural mixing: Tomasz Wren",
    "Engine programming: Pell Okafor",
    "Audio engine: Pell Okafor and Juno Reyes",
    "Input and controllers: Juno Reyes",
    "Accessibility: Bea Marchetti",
    "Screen reader support: Bea Marchetti",
    "Tools: Kasimir Lund",
    "Testing: Rosa Ibarra and Fen Adeyemi",
    "Blind play testing: Fen Adeyemi and the Tuesday listening group",
    "Localisation: Noor Haddad",
    "Production: Lorcan Bright",
    "Publishing: the Tessaly team",
    "Thank you to everyone who listened to the early builds with their eyes closed and told us where they "
    "got lost.",
};

// The first entry must stay a heading: credits_menu() skips it and speaks its own "Cast" row
// instead.
const std::vector<std::string> CAST = {
    "Cast:",
    "The narrator: Sunniva Brandt",
    "The Quorrel: Oren Fairweather",
    "Grumbler the dog: Biscuit",
    "The hound: Tomasz Wren",
    "The miller: Lorcan Bright",
    "The gatekeeper: Maren Holt",
    "The voice at the lantern: Rosa Ibarra",
};

// Headings such as "Technology" are ordinary rows, told apart only by their wording. Watch the
// commas: a missing one fuses two rows into one.
const std::vector<std::string> ABOUT = {
    "About",
    "The Quorrel is played by ear. Wear stereo headphones, with the left one on your left ear and the right "
    "one "
    "on your right ear, or you will walk the wrong way.",
    "Copyright 2026 Corvane. All rights reserved.",
    "More games",
    "Lantern Street: a quiet detective story told in sound, where every witness is a voice in the fog.",
    "Undertow: swim through a flooded city by following the bells that still ring above the water.",
    "Technology",
    "Every sound is placed around your head with a head-related transfer function, so you hear it in front, "
    "behind or beside you, and one reverb gives each room its size. The floor under your feet changes your "
    "footsteps, and everything is heard through OpenAL Soft.",
};

namespace {

// Takes the sound before the value, the reverse of MenuItem's constructor, because more rows name
// a sound than a value. With AUTO, the actions "back", "main" and "quit" sound like going back and
// the others click.
MenuItem row(std::string label, std::string action, UiSound sound = UiSound::AUTO,
             std::optional<std::string> value = std::nullopt) {
    return MenuItem(std::move(label), std::move(action), std::move(value), sound);
}

// The cancel row is never listed among the items; it only supplies the answer and sound for
// Escape. The menu starts on its first row and can be left with Escape unless the caller changes
// that.
Menu menu(std::string title, std::vector<MenuItem> items, MenuItem cancel = row("Back", "back")) {
    Menu m;
    m.title = std::move(title);
    m.items = std::move(items);
    m.cancel = std::move(cancel);
    return m;
}

// Labelled "Main Menu" but answers "back", like Escape on the same screens, so the caller has one
// case to handle.
MenuItem main_menu_row() { return row("Main Menu", "back", UiSound::BACK); }

std::string on_off(bool on) { return on ? "on" : "off"; }

// "Sound volume, +0 decibels", with ", maximum" or ", minimum" once a step
// no longer moves it.
std::string decibels_label(std::string_view name, double decibels, bool at_limit, int direction) {
    std::string label = std::string(name) + ", " + signed_decibels(decibels) + " decibels";
    // The direction matters only at a limit, so labels made without a step pass false and 0.
    if (at_limit) label += direction > 0 ? ", maximum" : ", minimum";
    return label;
}

// A null step means the label is being read and not changed, so no limit is named even when the
// volume sits at one. The level comes from the engine each time, never from the step.
std::string volume_label(AudioEngine* engine, const VolumeStep* step, int direction) {
    if (!engine) return "Sound volume, unavailable";
    return decibels_label("Sound volume", engine->master_volume_db(), step && step->at_limit, direction);
}

MenuItem kind_volume_row(Settings& settings, AudioEngine* engine, const KindVolume& k) {
    MenuItem item = row(decibels_label(k.name, settings.volume_db(k.key), false, 0), "adjust");
    // k is copied into the callback, while settings is held by reference and must outlive the row.
    item.adjust = [&settings, engine, k](int step) {
        const double before = settings.volume_db(k.key);
        const double after = settings.adjust(k.key, VOLUME_STEP_DB * step);
        // Without an engine the setting still changes; there is just nothing to apply it to.
        if (engine) engine->set_kind_volume(k.kind, gain_of_decibels(after));
        // A step that leaves the value within 0.01 dB of where it was has met a limit, and the
        // sign of the step says which one.
        return decibels_label(k.name, after, std::fabs(after - before) < 0.01, step);
    };
    return item;
}

// The limits are read from the rate itself, so unlike a volume label this one names them as soon
// as the menu opens, before any step.
std::string turn_label(double rate) {
    std::string label = "Turning speed, " + std::to_string(std::lround(rate)) + " degrees per second";
    if (rate <= Settings::MIN_TURN_RATE) label += ", slowest";
    if (rate >= Settings::MAX_TURN_RATE) label += ", fastest";
    return label;
}

// The callback keeps key as a view, so the text behind it must outlive the row; the name is
// copied. A stored value that is not a boolean makes get<bool>() throw while the menu is being
// built.
MenuItem switch_row(Settings& settings, std::string_view key, std::string name) {
    auto label = [name](bool on) { return name + ", " + on_off(on); };
    MenuItem item = row(label(settings.get(key).get<bool>()), "toggle");
    // The step is ignored, so Enter, left and right all flip the switch.
    item.adjust = [&settings, key, label](int) { return label(settings.toggle(key)); };
    return item;
}

// The sound card is opened once, at start, so a change waits for the next.
MenuItem latency_row(Settings& settings) {
    // The note about the next start follows any flip, even one that returns to the first value,
    // and goes away when the menu is built afresh.
    auto label = [](bool low, bool changed) {
        std::string text = std::string("Audio latency, ") + (low ? "low" : "normal");
        if (changed) text += ", from the next start";
        return text;
    };
    MenuItem item = row(label(settings.low_latency(), false), "toggle");
    item.adjust = [&settings, label](int) {
        settings.set_low_latency(!settings.low_latency());
        return label(settings.low_latency(), true);
    };
    return item;
}

}  // namespace

std::string signed_decibels(double decibels) {
    // The sign is taken after rounding, so -0.4 becomes 0 and reads "+0", never "-0"; +18.06 reads
    // "+18".
    const long n = std::lround(decibels);
    return (n < 0 ? "-" : "+") + std::to_string(std::labs(n));
}

VolumeStep step_volume(AudioEngine& engine, int step) {
    const double before = engine.master_volume_db();
    // Whole steps from 0 dB, so stepping back from a limit (the ceiling is a
    // gain of 8, +18.06 dB) or from a volume the file rounded lands on 0 dB
    // exactly again. The engine clamps to its range.
    const double wanted = grid_step(before, VOLUME_STEP_DB * step, 0.0, -HUGE_VAL, HUGE_VAL);
    engine.set_master_volume(gain_of_decibels(wanted));
    // The level is read back because the engine may have clamped it: at the +18.06 dB ceiling a
    // step up returns +18.06 again, a change below 0.01, so at_limit is true.
    const double after = engine.master_volume_db();
    return {after, std::fabs(after - before) < 0.01};
}

Menu main_menu(const GameProgress* progress, bool updates, const std::string& update_note) {
    // With no progress, Continue leads to the first level. The level travels as the row's value,
    // which the menu's answer hands back.
    const std::string level =
        progress ? progress->last_unlocked_level() : std::string(GameProgress::FIRST_LEVEL);
    std::vector<MenuItem> items = {
        row("Continue", "continue", UiSound::CLICK, level), row("Select Level", "levels", UiSound::CLICK),
        row("Credits", "credits", UiSound::CLICK),          row("About", "about", UiSound::NONE),
        row("Settings", "settings", UiSound::CLICK),
    };
    // At most one update row appears: a note takes the place of the check, and with updates off
    // there is neither. The note is an "info" row, so choosing it only says it again.
    if (updates && update_note.empty()) items.push_back(row("Check for updates", "updates", UiSound::CLICK));
    if (updates && !update_note.empty()) items.push_back(row(update_note, "info", UiSound::NONE));
    items.push_back(row("Quit", "quit", UiSound::BACK));
    Menu m = menu("The Quorrel", std::move(items));
    // Escape speaks the hint here, so the cancel row that menu() filled in is not used.
    m.cancellable = false;
    m.cancel_hint = "This is the main menu. To leave the game, choose Quit.";
    return m;
}

Menu level_menu(const std::string& bundle_dir, const GameProgress* progress) {
    std::vector<MenuItem> items;
    // Rows keep the order of the hub list. The file name is the row's value, so the answer to
    // "play" says which level to start.
    for (const LevelEntry& entry : load_hub_list(bundle_dir)) {
        MenuItem item = row(entry.spoken(progress), "play", UiSound::CLICK, entry.file_name);
        // Locked levels stay in the list to be heard; choosing one answers "blocked" instead of
        // "play".
        item.enabled = entry.is_unlocked(progress);
        items.push_back(std::move(item));
    }
    // Added after the loop, so the menu has a row even when the hub list is empty.
    items.push_back(main_menu_row());
    return menu("Select Level", std::move(items), main_menu_row());
}

Menu text_menu(const std::string& title, const std::vector<std::string>& rows,
               const std::vector<std::string>& head, const std::vector<std::string>& tail) {
    std::vector<MenuItem> items;
    // Going through pointers avoids copying the three lists. The order is head, rows, tail,
    // whatever the order of the parameters.
    for (const auto* part : {&head, &rows, &tail}) {
        for (const std::string& text : *part) items.push_back(row(text, "info", UiSound::NONE));
    }
    items.push_back(main_menu_row());
    return menu(title, std::move(items), main_menu_row());
}

Menu credits_menu() {
    std::vector<std::string> rows = CREDITS;
    rows.push_back("Cast");
    // Starts one past the beginning to drop the list's own heading, so CAST must not be empty.
    rows.insert(rows.end(), CAST.begin() + 1, CAST.end());
    return text_menu("Credits", rows);
}

// The version is heard before the fixed text and the PC note after it; an absent one leaves no row
// behind.
Menu about_menu(const std::optional<std::string>& version, const std::optional<std::string>& pc_note) {
    std::vector<std::string> head, tail;
    if (version) head.push_back("Version " + *version);
    if (pc_note) tail.push_back(*pc_note);
    return text_menu("About", ABOUT, head, tail);
}

Menu settings_menu(Settings& settings, AudioEngine* engine) {
    MenuItem volume = row(volume_label(engine, nullptr, 0), "adjust");
    volume.adjust = [engine](int step) {
        // Left and right still answer without an engine, repeating that the volume is unavailable.
        if (!engine) return volume_label(nullptr, nullptr, step);
        const VolumeStep moved = step_volume(*engine, step);
        return volume_label(engine, &moved, step);
    };
    // The volume keys can change the level while this menu is open; the driver then calls
    // relabel() so the row does not go stale. The fresh label names no limit, because no step is
    // passed.
    volume.relabel = [engine] { return volume_label(engine, nullptr, 0); };
    MenuItem turning = row(turn_label(settings.turn_rate()), "adjust");
    // The label is made from the rate that adjust() returns, so it tells what was stored and not
    // what was asked for.
    turning.adjust = [&settings](int step) {
        return turn_label(settings.adjust(Settings::TURN_RATE, Settings::TURN_RATE_STEP * step));
    };
    std::vector<MenuItem> items;
    items.push_back(std::move(volume));
    items.push_back(std::move(turning));
    items.push_back(switch_row(settings, Settings::PC_INSTRUCTIONS, "PC instructions"));
    items.push_back(switch_row(settings, Settings::CHECK_UPDATES, "Check for updates at start"));
    // These two rows have no callback: their actions end this menu and leave the caller to open
    // the binding screens.
    items.push_back(row("Keys", "keys"));
    items.push_back(row("Controller buttons", "buttons"));
    // One row for each kind in the table, so a kind added there shows up here without further
    // work.
    for (const KindVolume& k : KIND_VOLUMES) items.push_back(kind_volume_row(settings, engine, k));
    items.push_back(switch_row(settings, Settings::SPOKEN_CUES, "Spoken cues"));
    items.push_back(latency_row(settings));
    items.push_back(row("Reset settings", "reset_settings"));
    items.push_back(row("Back", "back"));
    return menu("Settings", std::move(items));
}

namespace {

// Shared by the key and the controller screens, whose tables differ in length, hence N. Each row's
// value is the action's name, which the driver needs to know what to rebind. Rows follow the
// table's order, so when the driver swaps in a rebuilt list after a rebind, the same index is
// still the same row.
template <std::size_t N, class Describe>
Menu bindings_menu(std::string title, const std::array<RebindableAction, N>& table, const std::string& rebind,
                   std::string reset_label, const std::string& reset, Describe describe) {
    std::vector<MenuItem> items;
    for (const auto& [action, label] : table) {
        items.push_back(
            row(std::string(label) + ": " + describe(action), rebind, UiSound::AUTO, std::string(action)));
    }
    items.push_back(row(std::move(reset_label), reset));
    items.push_back(row("Back", "back"));
    return menu(std::move(title), std::move(items));
}

}  // namespace

Menu reset_settings_menu() {
    // The Cancel row and Escape both answer "back"; the driver resets only on "reset", so any
    // other way out, a closed window included, changes nothing.
    Menu m =
        menu("Reset settings", {row("Reset every setting", "reset"), row("Cancel", "back", UiSound::BACK)},
             row("Cancel", "back"));
    m.intro = "Every setting and the volumes go back to their defaults; keys and buttons stay as they are.";
    return m;
}

// The labels are a snapshot of the bindings. The map is read only while the rows are being built,
// so a later change needs a new menu to be heard.
Menu keys_menu(const KeyMap& keymap) {
    return bindings_menu("Keys", REBINDABLE, "rebind", "Restore all keys to their defaults", "reset_keys",
                         [&](std::string_view action) { return keymap.describe(action); });
}

Menu pad_menu(const PadMap& padmap) {
    return bindings_menu("Controller buttons", PAD_REBINDABLE, "rebind_button",
                         "Restore all buttons to their defaults", "reset_buttons",
                         [&](std::string_view action) { return padmap.describe(action); });
}

// Escape gives the same answer and sound as the first row, so it resumes play. "Quit game" answers
// "main" and keeps the program running, while the last row answers "quit".
Menu pause_menu() {
    return menu(std::string(PAUSE_TITLE),
                {
                    row(std::string(PAUSE_RESUME), "resume", UiSound::CLICK),
                    row(std::string(PAUSE_RESTART), "restart", UiSound::CLICK),
                    row("Settings", "settings", UiSound::CLICK),
                    row("Quit game", "main", UiSound::BACK),
                    row(WINDOWS ? "Quit to Windows" : "Quit to desktop", "quit", UiSound::BACK),
                },
                row(std::string(PAUSE_RESUME), "resume", UiSound::CLICK));
}

Menu level_complete_menu(const std::optional<std::string>& next_level) {
    std::vector<MenuItem> items;
    // After the last level there is no Continue, and "Play this again" becomes the row the menu
    // opens on.
    if (next_level) items.push_back(row("Continue", "next", UiSound::CLICK, *next_level));
    items.push_back(row("Play this again", "replay", UiSound::NONE));
    items.push_back(row("Select Level", "levels", UiSound::CLICK));
    items.push_back(row("Main menu", "main", UiSound::BACK));
    items.push_back(row("Quit", "quit", UiSound::BACK));
    return menu(std::string(WIN_TITLE), std::move(items), row("Main menu", "main", UiSound::BACK));
}

// Retry shares the "replay" action with the other end screens, so one case in the caller can serve
// them all. Escape goes to the main menu and not back into the lost level.
Menu level_failed_menu() {
    return menu(std::string(LOSE_TITLE),
                {
                    row("Retry", "replay", UiSound::CLICK),
                    row("Select Level", "levels", UiSound::CLICK),
                    row("Main Menu", "main", UiSound::BACK),
                    row("Quit", "quit", UiSound::BACK),
                },
                row("Main Menu", "main", UiSound::BACK));
}

Menu adios_menu() {
    return menu(std::string(END_TITLE),
                {
                    row("Play this again", "replay", UiSound::CLICK),
                    row("Main Menu", "main", UiSound::BACK),
                    row("Quit", "quit", UiSound::BACK),
                },
                row("Main Menu", "main", UiSound::BACK));
}

namespace {

// Both update questions: choosing "Not now" sounds like going back, while
// Escape on them plays the ordinary click.
Menu update_question(std::string title, const std::string& message, std::string yes, std::string no) {
    // The action words "no" and "later" are not among BACK_ACTIONS, so the listed row has to ask
    // for the back sound, while Escape's row is left on AUTO and clicks. The word is used twice
    // and so is not moved.
    Menu m = menu(std::move(title), {row("Update now", yes), row("Not now", no, UiSound::BACK)},
                  row("Not now", no));
    // The message is spoken between the title and the first row; announce() trims its final dots,
    // so it may end with a full stop or without.
    m.intro = message;
    return m;
}

}  // namespace

// Answers "yes" or "no", where the ready question answers "restart" or "later", so the two cannot
// be mixed up by a caller that handles both.
Menu update_offer_menu(const std::string& message) {
    return update_question("Update available", message, "yes", "no");
}

Menu update_ready_menu(const std::string& message) {
    return update_question("Update ready", message, "restart", "later");
}

}  // namespace quorrel
