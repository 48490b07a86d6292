#pragma once

#include <string>

#include "audio/al_sound.h"
#include "audio/audio_engine.h"
#include "audio/playlist_loader.h"
#include "sound/sound_bank.h"

namespace quorrel {

// A level's sounds played through the audio engine: the declarations of its
// playlists (includes too), each decoded and uploaded the first time it is
// asked for.
class AlSoundBank : public SoundBank {
public:
    // meta_dir: the playlist folder; empty means <bundle_dir>/meta/S3DPlayListModel.
    AlSoundBank(AudioEngine& engine, std::string bundle_dir, std::string meta_dir = "", Rng* rng = nullptr);

    // Declares the sounds of a playlist and of everything it includes; returns
    // how many declarations were made. A missing playlist adds nothing.
    std::size_t load_playlist(const std::string& stem);

    const std::string& name() const override { return name_; }
    const std::string& bundle_dir() const { return loader_.bundle_dir(); }
    const std::string& meta_dir() const { return loader_.meta_dir(); }

protected:
    SoundPtr make(const SoundSpec& spec) override { return engine_.load(spec); }
    bool file_exists(const std::string& path) const override;

private:
    AudioEngine& engine_;
    PlaylistLoader loader_;
    std::string name_;
};

}  // namespace quorrel
