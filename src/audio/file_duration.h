#pragma once

#include <string>

namespace quorrel {

// What the game's audio path makes of a sound file: how long it plays, or
// why the game cannot play it at all.
struct SoundCheck {
    double seconds = 0.0;
    // Empty when the game can play the file; otherwise the decoder's own
    // words, naming the file.
    std::string problem;

    bool playable() const { return problem.empty(); }
};

// Checks a sound file through the data layer (packed files too) as the game
// would load it, as cheaply as that can be known: the forms the game ships
// are read from their headers alone, exactly as long as the decoder makes
// them, without loading FFmpeg; any other file (and any whose header leaves
// a doubt: a corrupt or cut-short one) is decoded by the game's own decoder,
// so that what the game refuses is refused here too. A missing file, a
// folder, a file without sound and one FFmpeg cannot read are problems; a
// file that decodes to nothing lasts 0 s. Results are remembered per path
// for the life of the program.
SoundCheck check_sound(const std::string& path);

// check_sound's length, or 1.0 s for a file the game cannot play.
double file_duration(const std::string& path);

// Forgets remembered results (for tests that rewrite a file in place).
void clear_file_duration_cache();

}  // namespace quorrel
