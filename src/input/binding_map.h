#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "input/action.h"
#include "save/player_file.h"

namespace quorrel {

class SaveQueue;

// Action value → the names (keys or buttons) that produce it, in binding
// order. The order matters: it is the order in which one name's actions are
// reported, so "return" gives "confirm" before "skip".
using Bindings = std::vector<std::pair<std::string, std::vector<std::string>>>;

inline constexpr std::string_view VERSION_KEY = "_version";

// Binding files larger than this are not read: no hand-written file comes
// near it, and parsing an arbitrarily large one would stall the start-up.
inline constexpr std::size_t MAX_BINDING_FILE_BYTES = 1 << 20;

// What key and controller bindings have in common: an ordered table the
// player can rebind and edit by hand, stored as a small JSON object beside
// the other player files. A file that cannot be read never stops the game
// (the defaults are used and the file is left for the player to mend); a
// file from an older build is replaced by the defaults, because a stored
// binding always overrides the default and a changed default would
// otherwise never reach anyone who had played before.
class BindingMap {
public:
    const Bindings& bindings() const { return bindings_; }
    const std::optional<std::filesystem::path>& path() const { return path_; }
    // A stored file was discarded for its version by the last `load`.
    bool was_reset() const { return was_reset_; }
    // The last `load` found a file it could not use (kept aside as
    // `<file>.damaged` by the save that replaces it).
    bool damaged() const { return damaged_; }

    // Every action, in binding order, one of whose names equals `name`
    // ignoring case.
    std::vector<std::string> actions_for(std::string_view name) const;
    // A copy of the action's names; empty when it is unbound or not in the map.
    std::vector<std::string> names_for(ActionRef action) const;
    // Replaces the action's names, stored in lower case; an action not yet
    // in the map is added at the end.
    void bind(ActionRef action, const std::vector<std::string>& names);
    // Every name (lower case) bound to two or more of `among`, with those
    // actions in binding order.
    std::map<std::string, std::vector<std::string>> conflicts(std::span<const Action> among) const;
    // Back to the defaults in memory; the file is not touched.
    void reset() { bindings_ = defaults_; }

    // Writes the file at `to`, else at the map's path, else at `fallback`;
    // returns the path written. Failures propagate, except through a save
    // queue, which writes the map's own file off the caller's thread.
    std::filesystem::path save(const std::optional<std::filesystem::path>& to = std::nullopt) const;
    void set_save_queue(SaveQueue* queue) { queue_ = queue; }

    // Lets a test stop or fail a write between any two of its steps.
    void set_write_hook(WriteHook hook) { hook_ = std::move(hook); }

    // The file's text for these bindings: "_version" first, members sorted.
    std::string file_text() const;

protected:
    BindingMap(const Bindings& defaults, int version, std::string_view file_name);
    BindingMap(const Bindings& defaults, const Bindings& bindings, int version, std::string_view file_name);

    // The load algorithm shared by both maps: start from the defaults at
    // `file`, then apply what the file holds.
    void load_file(const std::filesystem::path& file, bool write_default);
    // `file_name` in the config folder of the writable root, creating it.
    std::filesystem::path default_file() const;

private:
    void write_defaults_quietly(const std::filesystem::path& file) const;

    Bindings defaults_;
    Bindings bindings_;
    int version_;
    std::string file_name_;
    std::optional<std::filesystem::path> path_;
    bool was_reset_ = false;
    bool damaged_ = false;
    SaveQueue* queue_ = nullptr;
    WriteHook hook_;
};

// ASCII lower case: key and button names are compared and stored this way.
std::string lower_ascii(std::string_view text);

// `names` passed through `label` and joined by " or "; `none` when empty.
template <class Label>
std::string join_or(const std::vector<std::string>& names, Label label, std::string_view none) {
    if (names.empty()) return std::string(none);
    std::string out;
    for (const std::string& n : names) {
        if (!out.empty()) out += " or ";
        out += label(n);
    }
    return out;
}

}  // namespace quorrel
