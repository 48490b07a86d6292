#pragma once

#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "assets/data_layer.h"

namespace quorrel {

// Asks the player's progress whether a level (by file name) is unlocked.
// An empty query stands for "no progress record".
using LevelUnlockQuery = std::function<bool(const std::string& file_name)>;

// One row of the level menu.
struct LevelEntry {
    std::string file_name;  // "quorRel_3", as used everywhere else
    std::string alt_name;   // the short name that is spoken
    std::string title;
    long long position = 0;  // the level's number in the menu
    bool unlocked_by_default = false;

    bool is_unlocked(const LevelUnlockQuery& progress = {}) const;
    // Anything with is_level_unlocked(name), such as the saved progress;
    // a null pointer means no progress record.
    template <class Progress>
    bool is_unlocked(const Progress* progress) const {
        if (!progress) return is_unlocked();
        return is_unlocked([progress](const std::string& n) { return progress->is_level_unlocked(n); });
    }

    // "Play Level 2: Cellar" when open, "Level 2: Cellar; locked" when not.
    std::string spoken(const LevelUnlockQuery& progress = {}) const;
    template <class Progress>
    std::string spoken(const Progress* progress) const {
        if (!progress) return spoken();
        return spoken([progress](const std::string& n) { return progress->is_level_unlocked(n); });
    }

    friend bool operator==(const LevelEntry&, const LevelEntry&) = default;
};

// File names left out of the level menu.
inline const std::set<std::string> HIDDEN = {};

inline constexpr std::string_view APP_NAME = "The Quorrel";

// Exports/<app name>_hubList.plist below the data folder.
std::string hub_list_path(const std::string& bundle_dir, std::string_view app_name = APP_NAME);

// The levels in menu order (position, then file name). Never fails: a list
// that is missing or unreadable gives no levels.
std::vector<LevelEntry> load_hub_list(const std::string& bundle_dir, std::string_view app_name = APP_NAME);

// The same from the file's bytes, in either property-list encoding. Bytes
// that are no property list give no levels; a list built to break the reader
// (nesting past MAX_NESTING, a NUL in a key) is a DataError naming `source`.
std::vector<LevelEntry> parse_hub_list(const Bytes& bytes, const std::string& source = "the level list");

}  // namespace quorrel
