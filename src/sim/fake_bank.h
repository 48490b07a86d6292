#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audio/sound_bank.h"
#include "sim/fake_sound.h"
#include "sim/sim_clock.h"

namespace quorrel {

// A level's sounds for the headless simulator: the same declarations and
// lookups as the game's bank, with FakeSounds that last as long as their
// files and play against the simulator's clock.
class FakeBank : public SoundBank {
public:
    // data_root: the game data root that declared paths are relative to.
    FakeBank(SimClock& clock, std::string data_root, Rng* rng = nullptr);

    // Declares the sounds of a level's playlist and, once each, of every
    // playlist it includes, from meta/S3DPlayListModel under the data root.
    // Only sounds whose files exist are declared; the first declaration of a
    // name wins. A playlist that does not exist is skipped.
    void load_playlists(const std::string& level_name);

    const std::string& name() const override { return name_; }
    std::vector<std::string> declared_names() const override { return order_; }
    bool has(std::string_view name) const override;

    SoundPtr sound(const std::string& name) override;
    SoundPtr new_sound(const std::string& name) override;

    bool ensure(const std::string& name, const std::string& rel_path, bool spatialized = true) override;
    bool add_file(const std::string& name, const std::string& path, bool spatialized = true,
                  bool trim_lead = false) override;

    std::size_t preload() override;
    std::size_t preload_all() override;
    std::vector<SoundPtr> live_sounds() const override;
    void stop_all() override;

    // Declares (or redeclares) a name directly, keeping its place when it was
    // declared before; a given duration stands in for the file's. The cached
    // sound of a redeclared name is dropped.
    void declare(const SoundSpec& spec, std::optional<double> duration = std::nullopt);

    // The shared FakeSound of a name, for inspection; null before first use.
    std::shared_ptr<FakeSound> cached(const std::string& name) const;
    const std::string& data_root() const { return data_root_; }
    void set_name(std::string name) { name_ = std::move(name); }

private:
    struct Declared {
        SoundSpec spec;
        std::optional<double> duration;
    };
    std::shared_ptr<FakeSound> make(const Declared& d) const;

    SimClock& clock_;
    std::string data_root_;
    std::string name_;
    std::map<std::string, Declared, std::less<>> specs_;
    std::vector<std::string> order_;  // declaration order of specs_
    std::map<std::string, std::shared_ptr<FakeSound>, std::less<>> cache_;
    std::vector<std::string> cache_order_;  // order of first use
};

}  // namespace quorrel
