#pragma once

#include <memory>
#include <string>

#include "assets/level_map.h"
#include "audio/playlist_loader.h"
#include "util/shared_memo.h"

namespace quorrel {

// What the runs of one tool read alike: each playlist and level map read and
// parsed once, and whether each sound file is there asked once, for every
// run of the process on any thread (every seed of a level, every level of
// the game). A run given it plays exactly as one that reads everything
// itself; it is for game data that stays as it is while the runs last.
// Anything that fails to load is not kept, so each run meets the error.
class SharedGameData {
public:
    const std::shared_ptr<PlaylistShelf>& playlists() const { return playlists_; }
    // load_level(path, name), read once.
    LevelData level(const std::string& path, const std::string& name);

private:
    std::shared_ptr<PlaylistShelf> playlists_ = std::make_shared<PlaylistShelf>();
    SharedMemo<std::string, std::shared_ptr<const LevelData>> levels_;
};

}  // namespace quorrel
