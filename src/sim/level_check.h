#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace quorrel {

// The level makers' checker: reads levels with the game's own readers and
// reports, one line each, what would make a level silent, stuck or
// unwinnable in the game, naming the file a maker edits, the object (type,
// name and id) and the property.
//
// The folder is either a maker's content folder (maps/, playlists/ and the
// level list beside them) or a built game data folder (Exports/, meta/), a
// mounted pack included; in a built folder every declared sound must also
// have its file, and a file the game can play.
struct CheckResult {
    std::vector<std::string> problems;
    std::size_t levels_checked = 0;
};

// levels: the level names to check; empty checks every map in the folder.
CheckResult check_levels(const std::string& root, const std::vector<std::string>& levels = {});

// The names a folder's levels may use, each list sorted: every sound its
// playlists declare, the footstep banks among them (the PREFIX of
// PREFIX_s1_...), and its levels.
struct FolderNames {
    std::vector<std::string> sounds;
    std::vector<std::string> footstep_banks;
    std::vector<std::string> levels;
    // Each playlist by its stem (_footsteps_stone), with the names it
    // declares in its own order.
    std::map<std::string, std::vector<std::string>> playlists;
};
FolderNames folder_names(const std::string& root);

// Where a level's map lies in a content folder or a built data folder.
std::string level_map_path(const std::string& root, const std::string& level);

}  // namespace quorrel
