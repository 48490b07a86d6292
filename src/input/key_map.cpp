/*
 * Supplies the shared binding code with the keyboard's defaults, version and file name, and picks
 * the default path when load is given none.
 */
#include "input/key_map.h"

#include "util/paths.h"

namespace quorrel {

namespace fs = std::filesystem;

KeyMap::KeyMap() : BindingMap(DEFAULT_BINDINGS, BINDINGS_VERSION, FILE_NAME) {}

KeyMap::KeyMap(const Bindings& bindings)
    : BindingMap(DEFAULT_BINDINGS, bindings, BINDINGS_VERSION, FILE_NAME) {}

KeyMap KeyMap::load(const std::optional<fs::path>& path, bool write_default) {
    KeyMap map;
    map.load_file(path ? *path : default_path(), write_default);
    return map;
}

fs::path KeyMap::default_path() { return config_dir() / FILE_NAME; }

// Joins the raw key names, not the spoken ones: the default confirm gives "return or keypad
// enter".
std::string KeyMap::describe(ActionRef action) const {
    return join_or(
        keys_for(action), [](const std::string& key) { return key; }, "unbound");
}

}  // namespace quorrel
