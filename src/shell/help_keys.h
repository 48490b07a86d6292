#pragma once

#include <string>

#include "shell/menu.h"

namespace quorrel {

struct App;
class KeyMap;
class PadMap;

// "Facing north-east, on gravel.": the compass word for a bearing (degrees
// from east toward north) and the floor the footsteps are heard from. It
// names only what the player already hears underfoot, never what is to be
// found by listening.
std::string where_am_i_sentence(double bearing_degrees, const std::string& footsteps_prefix);

// Every rebindable action with its keys and controller buttons, one row
// each, read a row at a time like the other text screens.
Menu help_menu(const KeyMap& keymap, const PadMap& padmap);

// The keys that help a player by ear, answered the same on every screen and
// in play: the last sentence again, earlier ones, the player's facing and
// floor (only while a level is loaded), the help screen, and all sound off
// or on. True when `action` was one of them.
bool answer_help_key(App& app, const std::string& action);

}  // namespace quorrel
