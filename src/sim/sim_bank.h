#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "audio/playlist_loader.h"
#include "sound/fake_bank.h"

namespace quorrel {

// The simulator's bank: a level's playlists (includes too) read from the
// game data, packed or not, each sound lasting as long as its file.
class SimBank : public FakeBank {
public:
    SimBank(SimClock& clock, std::string data_root, Rng* rng = nullptr);
    // A level's bank: its playlist and every playlist that one includes.
    SimBank(SimClock& clock, std::string data_root, const std::string& level, Rng* rng);

    // Declares what a playlist and its includes declare; a name declared
    // twice takes the later declaration, as in the game's bank. Returns the
    // number of declarations, includes and replaced ones counted.
    std::size_t load_playlist(const std::string& stem);

    const std::string& name() const override { return loader_.name(); }

    // Checks every sound declared so far as the game checks them when it
    // loads a level: it decodes them all and refuses the level if one cannot
    // be played. Fails with a DataError naming the level, each such sound and
    // its file. Sounds that decode to nothing are kept for silent().
    void check_declared(const std::string& level);
    // "'<name>' (<file>)" for each declared sound found holding no sound.
    const std::vector<std::string>& silent() const { return silent_; }

private:
    PlaylistLoader loader_;
    std::vector<std::string> silent_;
};

}  // namespace quorrel
