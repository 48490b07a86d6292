#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "assets/playlist.h"
#include "audio/sound.h"

namespace quorrel {

// Finds a level's playlists through the data layer and turns their sound
// declarations, includes and all, into SoundSpecs. Each playlist file is read
// and parsed at most once per loader; a stem with no file is remembered too.
class PlaylistLoader {
public:
    // bundle_dir: the game data root declared paths are under.
    // meta_dir: the playlist folder; empty means <bundle_dir>/meta/S3DPlayListModel.
    PlaylistLoader(std::string bundle_dir, std::string meta_dir = "");

    using Declare = std::function<void(SoundSpec)>;

    // Declares every sound of the stem's playlist whose file exists, then
    // those of its includes (so an include's declaration of a name wins).
    // Sets `bank_name` from the first playlist found when it is empty.
    // Returns how many declarations were made, replaced ones included.
    std::size_t load(const std::string& stem, const Declare& declare, std::string& bank_name);

    const std::string& bundle_dir() const { return bundle_dir_; }
    const std::string& meta_dir() const { return meta_dir_; }

private:
    std::size_t load(const std::string& stem, const Declare& declare, std::string& bank_name,
                     std::set<std::string>& visited);
    const PlayList* find(const std::string& stem);

    std::string bundle_dir_;
    std::string meta_dir_;
    std::map<std::string, std::optional<PlayList>> cache_;
};

// A '/'-separated path under a folder.
std::string join_data_path(const std::string& folder, const std::string& rel);

}  // namespace quorrel
