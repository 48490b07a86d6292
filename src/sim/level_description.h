#pragma once

#include <string>

#include "assets/level_map.h"

namespace quorrel {

// A level told in words, for a maker who cannot see the map: the room's
// size, the floors and where they lie, where the player starts, every agent
// with its distance and direction from the start and from the one that
// wakes it, and what each trigger does. Distances are given in metres as
// the ear hears them (64 level units to the metre, as the audio engine
// places sounds) and in the player's steps; directions as the map lies, the
// top of the map ahead.
std::string describe_level(const LevelData& level);

}  // namespace quorrel
