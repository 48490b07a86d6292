#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "input/action.h"

namespace quorrel {

class KeyMap;
class PadMap;

// The narration was recorded for touch screens: a few lines tell the player
// to tap or swipe. After each of them the screen reader says how to do the
// same on this computer, naming the controls bound at that moment, so a
// rebound key is spoken as rebound.
namespace instructions {

// The spoken name of a key name: "Enter" for "return", "A" for "a",
// "equals" for "="; a name with no spoken form is said as it is, in lower
// case, its symbols as words.
std::string key_name(std::string_view key);
// The action's keys spoken, joined by " or "; "an unbound key" when none.
std::string keys(const KeyMap& keymap, ActionRef action);
// The action's button labels joined by " or "; "an unbound button" when none.
std::string buttons(const PadMap& padmap, ActionRef action);

using LineBuilder = std::function<std::string()>;

// Sound name → the sentence to say after that line ends. Each builder reads
// the maps (which must outlive it) and asks `pad_connected` when called, so
// the table need only be rebuilt when a map is replaced. The controller part
// is added only with a pad map and a connected controller.
std::map<std::string, LineBuilder> pc_lines(const KeyMap& keymap, const PadMap* padmap = nullptr,
                                            std::function<bool()> pad_connected = {});

// The keyboard summary that ends the About page; keyboard keys only.
std::string pc_about(const KeyMap& keymap);

}  // namespace instructions
}  // namespace quorrel
