#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sound/fake_sound.h"
#include "sound/sim_clock.h"
#include "sound/sound_bank.h"

namespace quorrel {

// How a FakeBank sees the game data: whether a file is there, and how long
// its recording lasts. Left out, files are looked for on disk and every one
// lasts 1 s; the simulator reads the data layer and the real lengths.
struct FileProbe {
    std::function<bool(const std::string& path)> exists;
    std::function<double(const std::string& path)> seconds;
};

// A level's sounds without an audio device: the same declarations and
// lookups as the game's bank, with FakeSounds that play against a simulated
// clock. Tests declare what they need; the simulator's bank adds playlists.
class FakeBank : public SoundBank {
public:
    // data_root: the game data root that ensure()'s paths are relative to.
    FakeBank(SimClock& clock, std::string data_root, Rng* rng = nullptr, FileProbe probe = {});

    // Playlists name a bank; this one reads none.
    const std::string& name() const override { return name_; }

    // Declares (or redeclares) a name directly, keeping its place when it was
    // declared before; a given duration stands in for the file's. The shared
    // sound of a redeclared name is dropped.
    void declare(const SoundSpec& spec, std::optional<double> duration = std::nullopt);

    // Every name asked for that is not declared, and every prefix that
    // matched nothing (written "<prefix>*"), once each in the order asked:
    // what the game would silently not play.
    const std::vector<std::string>& missing() const { return missing_; }

protected:
    void declare_sound(SoundSpec spec, bool drop_shared) override;
    SoundPtr make(const SoundSpec& spec) override;
    bool file_exists(const std::string& path) const override;
    void nothing_found(std::string_view what) override;

private:
    SimClock& clock_;
    FileProbe probe_;
    std::string name_;
    std::map<std::string, double, std::less<>> durations_;  // given lengths, by name
    std::vector<std::string> missing_;
};

}  // namespace quorrel
