#pragma once

#include <array>
#include <string_view>

namespace quorrel {

// The kinds of sound a player sets the level of apart: voices to follow,
// the effects that say what is happening, the background, and the menus'
// own clicks.
enum class SoundKind { narration, effects, atmosphere, interface };

inline constexpr std::array<SoundKind, 4> SOUND_KINDS = {SoundKind::narration, SoundKind::effects,
                                                         SoundKind::atmosphere, SoundKind::interface};

// A level's sound by the folder its file lies in, as the playlists file
// them: the narration and prompts folders hold voices, the atmos and music
// folders the background; everything else (footsteps, beacons, monsters)
// is an effect.
SoundKind kind_of_path(std::string_view path);

}  // namespace quorrel
