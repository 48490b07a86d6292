/*
 * Composes the spoken sentences that tell the player how to do on this computer what a recorded
 * line asks for. Each sentence starts as a set of functions, not as text: pc_lines wraps them in a
 * closure for each sound name, and the closure joins the parts when it is called. The key and
 * button names are therefore looked up in the maps at that moment, through keys and buttons.
 * pc_about uses the same key lookup but returns finished text at once.
 */
#include "input/instruction_lines.h"

#include <array>
#include <utility>

#include "input/key_map.h"
#include "input/pad_map.h"

namespace quorrel::instructions {

namespace {

// Names are in lower case because key_name lowers its argument before comparing. The array size is
// written out, so adding a row means raising it too.
constexpr std::array<std::pair<std::string_view, std::string_view>, 18> KEY_NAMES = {{
    {"return", "Enter"},
    {"keypad enter", "keypad Enter"},
    {"escape", "Escape"},
    {"backspace", "Backspace"},
    {"space", "Space"},
    {"tab", "Tab"},
    {"left", "Left arrow"},
    {"right", "Right arrow"},
    {"up", "Up arrow"},
    {"down", "Down arrow"},
    {"left ctrl", "Left Control"},
    {"right ctrl", "Right Control"},
    {"left shift", "Left Shift"},
    {"right shift", "Right Shift"},
    {"left alt", "Left Alt"},
    {"right alt", "Right Alt"},
    {"page up", "Page Up"},
    {"page down", "Page Down"},
}};

// How the sentence for one kind of line is put together: the keyboard part
// always, the controller part only when a controller is there to use.
struct Sentence {
    // Opens the text, so it is a whole sentence with no leading space.
    std::function<std::string(const KeyMap&)> keyboard;
    // Follows the words " On the controller: ", so it starts mid-sentence and supplies its own
    // full stop.
    std::function<std::string(const PadMap&)> controller;
    // Said last, after the controller part: the key that helps most just
    // after this line.
    std::function<std::string(const KeyMap&)> hint;
};

// The leading space matters: pc_lines appends the hint directly after the previous full stop.
std::string help_hint(const KeyMap& k) { return " " + keys(k, Action::HELP) + " lists every key."; }

Sentence walking() {
    return {[](const KeyMap& k) {
                return "On this computer, your feet are " + keys(k, Action::FOOT_LEFT) + " and " +
                       keys(k, Action::FOOT_RIGHT) + ". Press them one after the other to walk.";
            },
            [](const PadMap& p) {
                return buttons(p, Action::FOOT_LEFT) + " and " + buttons(p, Action::FOOT_RIGHT) +
                       ", one after the other.";
            },
            help_hint};
}

Sentence stepping() {
    return {[](const KeyMap& k) {
                return "On this computer, press " + keys(k, Action::FOOT_LEFT) +
                       " for your left foot, then " + keys(k, Action::FOOT_RIGHT) + " for your right.";
            },
            [](const PadMap& p) {
                return buttons(p, Action::FOOT_LEFT) + ", then " + buttons(p, Action::FOOT_RIGHT) + ".";
            },
            help_hint};
}

// The controller part ignores its map, because turning is read from the stick's deflection and not
// from a bound button. The hint names the key that tells the facing, which lets the player check
// the turn just made.
Sentence turning() {
    return {
        [](const KeyMap& k) {
            return "On this computer, turn with " + keys(k, Action::TURN_LEFT) + " and " +
                   keys(k, Action::TURN_RIGHT) + "; hold one down to keep turning.";
        },
        [](const PadMap&) { return std::string("push the left stick left or right."); },
        [](const KeyMap& k) { return " " + keys(k, Action::WHERE_AM_I) + " tells you which way you face."; }};
}

}  // namespace

// Tries the table first, then single letters, then spoken_key. "Return" becomes "return" and then
// "Enter"; "a" becomes "A"; "keypad -" is in neither group and becomes "keypad minus"; "f1" comes
// back unchanged.
std::string key_name(std::string_view key) {
    const std::string lowered = lower_ascii(key);
    for (const auto& [name, spoken] : KEY_NAMES) {
        if (name == lowered) return std::string(spoken);
    }
    // The size test comes first, so an empty name never has its first character read.
    if (lowered.size() == 1 && lowered[0] >= 'a' && lowered[0] <= 'z')
        return std::string(1, static_cast<char>(lowered[0] - 'a' + 'A'));
    return spoken_key(lowered);
}

// With the default bindings, the help action gives "H or f1".
std::string keys(const KeyMap& keymap, ActionRef action) {
    return join_or(keymap.keys_for(action), key_name, "an unbound key");
}

std::string buttons(const PadMap& padmap, ActionRef action) {
    return join_or(padmap.buttons_for(action), button_label, "an unbound button");
}

std::map<std::string, LineBuilder> pc_lines(const KeyMap& keymap, const PadMap* padmap,
                                            std::function<bool()> pad_connected) {
    // The key map is held by reference and the pad map by pointer, so a rebinding made in either
    // shows up in the next sentence. The connection test and the sentence are stored in the
    // closure itself and survive the return of pc_lines.
    auto builder = [&keymap, padmap, pad_connected](Sentence sentence) -> LineBuilder {
        return [&keymap, padmap, pad_connected, sentence = std::move(sentence)] {
            std::string text = sentence.keyboard(keymap);
            // The order of the tests matters: the pad map may be null, and calling an empty
            // std::function throws, so both are ruled out before the connection is asked about.
            // Asking on each call lets the controller part come and go with the answer.
            if (padmap && pad_connected && pad_connected()) {
                text += " On the controller: " + sentence.controller(*padmap);
            }
            return text + sentence.hint(keymap);
        };
    };
    return {
        {"cutscene_friday3", builder(walking())}, {"prompt_d_lvl1_a", builder(stepping())},
        {"prompt_d_lvl1_b", builder(walking())},  {"prompt_d_lvl3_a", builder(turning())},
        {"prompt_d_lvl4_a", builder(turning())},  {"prompt_d_lvl5_a", builder(turning())},
    };
}

// The text is fixed once returned, so it has to be asked for again after a rebinding. An action
// with several keys has them all named: by default the volume part begins "Page Up or equals and
// Page Down or minus".
std::string pc_about(const KeyMap& keymap) {
    auto k = [&keymap](Action action) { return keys(keymap, action); };
    return "On this computer: walk by pressing your feet, " + k(Action::FOOT_LEFT) + " and " +
           k(Action::FOOT_RIGHT) + ", one after the other. Turn with " + k(Action::TURN_LEFT) + " and " +
           k(Action::TURN_RIGHT) + ". " + k(Action::SKIP) + " skips a line you have heard before, and " +
           k(Action::PAUSE) + " pauses. " + k(Action::VOLUME_UP) + " and " + k(Action::VOLUME_DOWN) +
           " change the volume, anywhere in the game. Every key can be changed in Settings. " +
           k(Action::REPEAT_SPEECH) + " says the last sentence again, and " + k(Action::PREVIOUS_SPEECH) +
           " goes back through the ones before. " + k(Action::WHERE_AM_I) +
           " tells you which way you face and what you stand on. " + k(Action::HELP) +
           " lists every key, and " + k(Action::MUTE) + " turns all sound off and on again.";
}

}  // namespace quorrel::instructions
