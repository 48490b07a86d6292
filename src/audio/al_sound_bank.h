#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "audio/al_sound.h"
#include "audio/audio_engine.h"
#include "audio/playlist_loader.h"
#include "sound/sound_bank.h"

namespace quorrel {

// A level's sounds played through the audio engine: the declarations of its
// playlists (includes too), each decoded and uploaded the first time it is
// asked for, one shared sound per name.
class AlSoundBank : public SoundBank {
public:
    // meta_dir: the playlist folder; empty means <bundle_dir>/meta/S3DPlayListModel.
    AlSoundBank(AudioEngine& engine, std::string bundle_dir, std::string meta_dir = "", Rng* rng = nullptr);

    // Declares the sounds of a playlist and of everything it includes; returns
    // how many declarations were made. A missing playlist adds nothing.
    std::size_t load_playlist(const std::string& stem);

    const std::string& name() const override { return name_; }
    std::vector<std::string> declared_names() const override { return order_; }
    bool has(std::string_view name) const override;

    SoundPtr sound(const std::string& name) override;
    SoundPtr new_sound(const std::string& name) override;

    bool ensure(const std::string& name, const std::string& rel_path, bool spatialized = true) override;
    bool add_file(const std::string& name, const std::string& path, bool spatialized = true,
                  bool trim_lead = false) override;

    std::vector<SoundPtr> live_sounds() const override;

    const SoundSpec* spec(std::string_view name) const override;
    const std::string& bundle_dir() const { return loader_.bundle_dir(); }
    const std::string& meta_dir() const { return loader_.meta_dir(); }

private:
    void declare(SoundSpec spec);

    AudioEngine& engine_;
    PlaylistLoader loader_;
    std::string name_;
    std::map<std::string, SoundSpec, std::less<>> specs_;
    std::vector<std::string> order_;  // first declaration order of specs_
    std::map<std::string, std::shared_ptr<AlSound>, std::less<>> cache_;
    std::vector<std::string> cache_order_;  // order of first decoding
};

}  // namespace quorrel
