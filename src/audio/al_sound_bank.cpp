/*
 * Passes the sounds a playlist yields to the bank as declarations and reports how many there were.
 */
#include "audio/al_sound_bank.h"

#include "assets/data_layer.h"

namespace quorrel {

AlSoundBank::AlSoundBank(AudioEngine& engine, std::string bundle_dir, std::string meta_dir, Rng* rng)
    : SoundBank(bundle_dir, rng), engine_(engine), loader_(std::move(bundle_dir), std::move(meta_dir)) {}

std::size_t AlSoundBank::load_playlist(const std::string& stem) {
    std::size_t declared =
        loader_.load(stem, [this](SoundSpec spec) { declare_sound(std::move(spec), false); });
    // The first non-empty name sticks; loading further playlists does not rename the bank.
    if (name_.empty()) name_ = loader_.name();
    return declared;
}

bool AlSoundBank::file_exists(const std::string& path) const { return isfile(path); }

}  // namespace quorrel
