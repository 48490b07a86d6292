#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "assets/level_map.h"

namespace quorrel {

class SoundBank;

// A fixed set of repairs to the loaded copy of a few levels, applied after
// the map is read and before the level is built. The game data itself is
// never changed; a level without an entry is used exactly as read.
namespace corrections {

// Answered by the level: stop the named sound if it is playing. Only the
// statements added here send it.
inline constexpr std::string_view STOP_SOUND = "TAV_MESSAGE_PortStopSound";

// Where recorded lines that the playlists do not declare are found.
inline constexpr std::string_view PROMPTS_FOLDER = "quorrel_sounds/prompts";

// The level's own repair, then the lines its playlists lack, declared flat
// from PROMPTS_FOLDER when the file is there. Returns the names the bank
// accepted, in table order.
std::vector<std::string> apply(LevelData& data, SoundBank& bank);

// The lines a level needs declared (for the level self-test).
const std::vector<std::string>& ensured_names(std::string_view level);

// The player's footstep gain in a level, when it differs from the default.
std::optional<double> footstep_gain(std::string_view level);
// Footstep gains by footstep bank prefix, taking precedence in every level.
const std::map<std::string, double>& footstep_gain_by_prefix();

}  // namespace corrections
}  // namespace quorrel
