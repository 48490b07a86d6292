#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "assets/playlist.h"
#include "sound/sound.h"
#include "util/shared_memo.h"

namespace quorrel {

// Playlists as read and parsed, and whether the sound files they name are
// there, kept for every loader that is given the shelf: a tool that loads
// the same data over and over (every seed of a level, every level of a
// game, on several threads at once) reads and parses each playlist once.
// Only for data that stays as it is while the shelf lives. A playlist that
// fails to parse is not kept: each loader meets the same error afresh.
class PlaylistShelf {
public:
    using Found = std::shared_ptr<const std::optional<PlayList>>;
    // The playlist kept under `key`, or the one `read` gives, kept from now on.
    Found playlist(const std::string& key, const std::function<std::optional<PlayList>()>& read);
    // isfile(path), asked of the data layer once.
    bool isfile(const std::string& path);

private:
    SharedMemo<std::string, Found> playlists_;
    SharedMemo<std::string, bool> files_;
};

// Reads a playlist and every playlist it includes, through the data layer,
// and hands each declaration whose file exists to the bank as a SoundSpec.
// Each file is read and parsed at most once per loader (not-found included),
// and a ring of includes loads each playlist once. Shared by the game's bank
// and the simulator's, so both declare exactly the same sounds.
class PlaylistLoader {
public:
    using Declare = std::function<void(SoundSpec)>;

    // meta_dir defaults to <bundle_dir>/meta/S3DPlayListModel. With a shelf,
    // what another loader of the shelf read already is taken from it.
    explicit PlaylistLoader(std::string bundle_dir, std::string meta_dir = {},
                            std::shared_ptr<PlaylistShelf> shelf = nullptr);

    // Declarations handed over, includes counted (a name declared twice is
    // handed over twice; the later one is meant to win). A playlist that is
    // not found adds nothing; one that fails to parse throws the parser's error.
    std::size_t load(const std::string& stem, const Declare& declare);

    // The first playlist's name (its stem when the file gives none); empty before.
    const std::string& name() const { return name_; }
    const std::string& bundle_dir() const { return bundle_dir_; }
    const std::string& meta_dir() const { return meta_dir_; }

private:
    std::size_t load(const std::string& stem, const Declare& declare, std::set<std::string>& visited);
    const std::optional<PlayList>& find(const std::string& stem);
    std::optional<PlayList> read(const std::string& stem) const;

    std::string bundle_dir_;
    std::string meta_dir_;
    std::string name_;
    std::shared_ptr<PlaylistShelf> shelf_;
    std::map<std::string, PlaylistShelf::Found> cache_;
};

}  // namespace quorrel
