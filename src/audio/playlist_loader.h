#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "assets/playlist.h"
#include "sound/sound.h"

namespace quorrel {

// Reads a playlist and every playlist it includes, through the data layer,
// and hands each declaration whose file exists to the bank as a SoundSpec.
// Each file is read and parsed at most once per loader (not-found included),
// and a ring of includes loads each playlist once. Shared by the game's bank
// and the simulator's, so both declare exactly the same sounds.
class PlaylistLoader {
public:
    using Declare = std::function<void(SoundSpec)>;

    // meta_dir defaults to <bundle_dir>/meta/S3DPlayListModel.
    explicit PlaylistLoader(std::string bundle_dir, std::string meta_dir = {});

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

    std::string bundle_dir_;
    std::string meta_dir_;
    std::string name_;
    std::map<std::string, std::optional<PlayList>> cache_;
};

}  // namespace quorrel
