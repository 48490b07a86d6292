#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "input/action.h"
#include "input/binding_map.h"

namespace quorrel {

// The bindings every new player starts with, in binding order. One key may
// produce several actions: "return" both chooses in menus and skips in play,
// and the arrows both turn and move through menus, because no screen listens
// for both at once.
inline const Bindings DEFAULT_BINDINGS = {
    {"foot_left", {"a"}},
    {"foot_right", {"d"}},
    {"turn_left", {"left"}},
    {"turn_right", {"right"}},
    {"confirm", {"return", "keypad enter"}},
    {"skip", {"return", "keypad enter"}},
    {"pause", {"escape"}},
    {"cancel", {"escape", "backspace"}},
    {"menu_up", {"up"}},
    {"menu_down", {"down"}},
    {"menu_left", {"left"}},
    {"menu_right", {"right"}},
    {"volume_up", {"page up", "="}},
    {"volume_down", {"page down", "-"}},
    // Letters away from the feet, so a hurried step never sets them off.
    {"repeat_speech", {"r"}},
    {"previous_speech", {"b"}},
    {"where_am_i", {"l"}},
    {"help", {"h", "f1"}},
    {"mute", {"m"}},
};

// A key name as words a speech engine cannot drop: screen readers leave
// most symbols unsaid by default, so "=" is said "equals" and "keypad -"
// "keypad minus". Names without symbols are unchanged; the binding files
// keep the input source's own spellings.
std::string spoken_key(std::string_view key);

// Which keyboard keys produce which action, kept in `keys.json` in the
// config folder so a player can also edit it by hand. Key names are the
// input source's: lower case, a printable key as its character ("a", "=")
// and a named key as words ("left", "keypad enter", "page up").
class KeyMap : public BindingMap {
public:
    static constexpr int BINDINGS_VERSION = 1;
    static constexpr std::string_view FILE_NAME = "keys.json";

    KeyMap();
    explicit KeyMap(const Bindings& bindings);

    // Reads `path` (default: `default_path()`); never fails. Writes the
    // defaults there when there is no file and `write_default` is set, and
    // over a file of another version (then `was_reset()` is true).
    static KeyMap load(const std::optional<std::filesystem::path>& path = std::nullopt,
                       bool write_default = true);
    // `keys.json` in the config folder of the writable root, creating the folder.
    static std::filesystem::path default_path();

    std::vector<std::string> keys_for(ActionRef action) const { return names_for(action); }
    // The action's key names as spoken (spoken_key) joined by " or ", or
    // "unbound".
    std::string describe(ActionRef action) const;
    std::map<std::string, std::vector<std::string>> conflicts(
        std::span<const Action> among = GAMEPLAY_ACTIONS) const {
        return BindingMap::conflicts(among);
    }
};

}  // namespace quorrel
