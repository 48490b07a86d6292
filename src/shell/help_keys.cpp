/*
 * Answers the help keys from any screen or from play. The caller passes an action name to
 * answer_help_key, which runs the matching helper and reports whether the action was one of its
 * own, so other actions can be handled elsewhere. Answers go out through App::say and enter the
 * speech history, except repeats, which go straight to the reporter. The help screen runs its own
 * menu loop and holds a running level meanwhile.
 */
#include "shell/help_keys.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "audio/audio_engine.h"
#include "entities/player.h"
#include "game/game.h"
#include "input/instruction_lines.h"
#include "input/key_map.h"
#include "input/pad_map.h"
#include "shell/app.h"
#include "shell/menu_driver.h"
#include "shell/menus.h"
#include "shell/speech_history.h"
#include "speech/reporter.h"
#include "world/level.h"

namespace quorrel {

namespace {

// The floor's word from its footsteps prefix: "foot_gravel" is gravel.
std::string floor_word(const std::string& prefix) {
    // The underscore added to the end closes the last word, so the loop needs no extra step after
    // it. Empty words from doubled underscores are dropped: "foot_wet__gravel" gives "wet gravel".
    std::vector<std::string> words;
    std::string word;
    for (char c : prefix + "_") {
        if (c != '_') {
            word += c;
        } else if (!word.empty()) {
            words.push_back(std::move(word));
            word.clear();
        }
    }
    // A first word starting with "foot" is dropped only when the prefix has an underscore, so a
    // plain "footpath" would keep its name. "foot_" leaves nothing, and the sentence then names no
    // floor.
    const bool named_for_feet = prefix.find('_') != std::string::npos;
    if (named_for_feet && !words.empty() && words.front().starts_with("foot")) words.erase(words.begin());
    std::string out;
    for (const std::string& w : words) out += (out.empty() ? "" : " ") + w;
    return out;
}

// Heard again exactly as before: a repeat is not itself something said.
void say_unrecorded(App& app, const std::string& text) {
    // Going through App::say would add the repeated sentence to the history as a new one.
    if (app.rep) app.rep->say(text);
}

void repeat_speech(App& app, bool step_back) {
    std::optional<std::string> sentence;
    if (app.history) sentence = step_back ? app.history->previous() : app.history->current();
    say_unrecorded(app, sentence ? *sentence : "Nothing has been said yet.");
}

void where_am_i(App& app) {
    // Without a level or a player nothing is spoken, yet the key still counts as answered.
    const Level* level = app.game ? app.game->level() : nullptr;
    const Player* player = level ? level->player() : nullptr;
    if (!player) return;
    app.say(where_am_i_sentence(player->bearing_degrees(), player->footsteps_prefix));
}

void toggle_mute(App& app) {
    if (!app.engine) return;
    app.engine->set_muted(!app.engine->muted());
    // The state is read back after the switch, so the words match what the engine now does.
    app.say(app.engine->muted() ? "Sound off." : "Sound on.");
}

// In play the level holds while the player reads; a level already paused
// (help asked for on the pause screen) stays paused afterwards.
void show_help(App& app) {
    Level* level = app.game ? app.game->level() : nullptr;
    // Only a level paused here is resumed here; otherwise closing help would set a paused level
    // running behind the pause screen.
    const bool hold = level && !level->paused;
    if (hold) app.game->pause();
    Menu help = help_menu(keys_of(app), buttons_of(app));
    const MenuAnswer answer = run_menu(app, help);
    if (!hold) return;
    // The level is heard again at once; without a word the player cannot
    // tell play from a screen that is still open.
    if (answer.action != "quit") app.say(std::string(PAUSE_RESUME), Weight::must_hear);
    app.game->resume();
}

}  // namespace

std::string where_am_i_sentence(double bearing_degrees, const std::string& footsteps_prefix) {
    static constexpr const char* COMPASS[] = {"east", "north-east", "north", "north-west",
                                              "west", "south-west", "south", "south-east"};
    // fmod keeps the sign, so -90 stays -90 and becomes 270, which is south.
    double b = std::fmod(bearing_degrees, 360.0);
    if (b < 0.0) b += 360.0;
    // Each compass word covers 45 degrees centred on its bearing: 30 rounds to 1, north-east. From
    // 337.5 up the result is 8, and the remainder brings it back to 0, east.
    const auto sector = static_cast<std::size_t>(std::lround(b / 45.0)) % 8;
    std::string said = std::string("Facing ") + COMPASS[sector];
    const std::string floor = floor_word(footsteps_prefix);
    if (!floor.empty()) said += ", on " + floor;
    return said + ".";
}

Menu help_menu(const KeyMap& keymap, const PadMap& padmap) {
    Menu m;
    m.title = "Help";
    for (const auto& [action, label] : REBINDABLE) {
        std::string text =
            std::string(label) + ": " + join_or(keymap.keys_for(action), instructions::key_name, "unbound");
        // The stick turns and has no button to name.
        const bool on_pad =
            std::any_of(PAD_REBINDABLE.begin(), PAD_REBINDABLE.end(),
                        [&name = action](const RebindableAction& a) { return a.first == name; });
        text += ". Controller: " + (on_pad ? padmap.describe(action) : std::string("the left stick")) + ".";
        m.items.emplace_back(std::move(text), "info", std::nullopt, UiSound::NONE);
    }
    m.items.emplace_back("Back", "back");
    return m;
}

bool answer_help_key(App& app, const std::string& action) {
    if (action == "repeat_speech" || action == "previous_speech") {
        repeat_speech(app, action == "previous_speech");
    } else if (action == "where_am_i") {
        where_am_i(app);
    } else if (action == "help") {
        show_help(app);
    } else if (action == "mute") {
        toggle_mute(app);
    } else {
        return false;
    }
    return true;
}

}  // namespace quorrel
