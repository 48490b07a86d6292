#pragma once

#include <cstddef>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "audio/playlist_loader.h"
#include "sound/fake_bank.h"

namespace quorrel {

// The simulator's bank: a level's playlists (includes too) read from the
// game data, packed or not, each sound lasting as long as its file.
class SimBank : public FakeBank {
public:
    // With a shelf, playlists and whether files are there come from it.
    SimBank(SimClock& clock, std::string data_root, Rng* rng = nullptr,
            std::shared_ptr<PlaylistShelf> shelf = nullptr);
    // A level's bank: its playlist and every playlist that one includes.
    SimBank(SimClock& clock, std::string data_root, const std::string& level, Rng* rng,
            std::shared_ptr<PlaylistShelf> shelf = nullptr);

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
    // Whether some lookup tried this as the start of a name.
    bool asked_as_prefix(const std::string& prefix) const { return prefixes_asked_.count(prefix) > 0; }

protected:
    void prefix_asked(std::string_view prefix) override { prefixes_asked_.emplace(prefix); }

private:
    PlaylistLoader loader_;
    std::vector<std::string> silent_;
    std::set<std::string, std::less<>> prefixes_asked_;
};

}  // namespace quorrel
