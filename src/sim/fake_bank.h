#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audio/playlist_loader.h"
#include "sim/fake_sound.h"
#include "sim/sim_clock.h"
#include "sound/sound_bank.h"

namespace quorrel {

// A level's sounds for the headless simulator: the same declarations and
// lookups as the game's bank, with FakeSounds that last as long as their
// files and play against the simulator's clock.
class FakeBank : public SoundBank {
public:
    // data_root: the game data root that declared paths are relative to.
    FakeBank(SimClock& clock, std::string data_root, Rng* rng = nullptr);
    // A level's bank: its playlist and every playlist that one includes.
    FakeBank(SimClock& clock, std::string data_root, const std::string& level, Rng* rng);

    // Declares what a playlist and its includes declare; a name declared
    // twice takes the later declaration, as in the game's bank. Returns the
    // number of declarations, includes and replaced ones counted.
    std::size_t load_playlist(const std::string& stem);
    // The simulator's name for the same: a level's playlist with its includes.
    void load_playlists(const std::string& level_name) { load_playlist(level_name); }

    const std::string& name() const override { return loader_.name(); }
    std::vector<std::string> declared_names() const override { return order_; }
    bool has(std::string_view name) const override;

    SoundPtr sound(const std::string& name) override;
    SoundPtr new_sound(const std::string& name) override;

    bool ensure(const std::string& name, const std::string& rel_path, bool spatialized = true) override;
    bool add_file(const std::string& name, const std::string& path, bool spatialized = true,
                  bool trim_lead = false) override;

    std::vector<SoundPtr> live_sounds() const override;
    const SoundSpec* spec(std::string_view name) const override;

    // Declares (or redeclares) a name directly, keeping its place when it was
    // declared before; a given duration stands in for the file's. The cached
    // sound of a redeclared name is dropped.
    void declare(const SoundSpec& spec, std::optional<double> duration = std::nullopt);

    // The shared FakeSound of a name, for inspection; null before first use.
    std::shared_ptr<FakeSound> cached(const std::string& name) const;
    const std::string& data_root() const { return data_root_; }

    // Every name asked for that is not declared, and every prefix that
    // matched nothing (written "<prefix>*"), once each in the order asked:
    // what the game would silently not play.
    const std::vector<std::string>& missing() const { return missing_; }

protected:
    void nothing_with_prefix(std::string_view prefix) override;

private:
    void note_missing(std::string what);

    struct Declared {
        SoundSpec spec;
        std::optional<double> duration;
    };
    std::shared_ptr<FakeSound> make(const Declared& d) const;
    void put(const SoundSpec& spec, std::optional<double> duration, bool drop_cached);

    SimClock& clock_;
    std::string data_root_;
    PlaylistLoader loader_;
    std::map<std::string, Declared, std::less<>> specs_;
    std::vector<std::string> order_;  // declaration order of specs_
    std::map<std::string, std::shared_ptr<FakeSound>, std::less<>> cache_;
    std::vector<std::string> cache_order_;  // order of first use
    std::vector<std::string> missing_;
};

}  // namespace quorrel
