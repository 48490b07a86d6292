/*
 * Sorts a sound path by its folder names alone, without touching the disk.
 */
#include "sound/sound_kind.h"

#include <filesystem>

namespace quorrel {

SoundKind kind_of_path(std::string_view path) {
    SoundKind kind = SoundKind::effects;
    // The innermost telling folder wins: ".../narration/atmos/x" is background.
    for (const auto& part : std::filesystem::path(path).parent_path()) {
        // Whole names are compared, case included, so "Music" or "music2" stays an effect.
        const std::string name = part.string();
        if (name == "narration" || name == "prompts") kind = SoundKind::narration;
        if (name == "atmos" || name == "music") kind = SoundKind::atmosphere;
    }
    return kind;
}

}  // namespace quorrel
