/*
 * Supplies the shared binding code with the controller's defaults, version and file name, and
 * turns button names into the labels that are spoken.
 */
#include "input/pad_map.h"

#include "util/paths.h"

namespace quorrel {

namespace fs = std::filesystem;

std::string button_label(std::string_view name) {
    const std::string lowered = lower_ascii(name);
    for (const auto& [button, label] : BUTTONS) {
        if (button == lowered) return std::string(label);
    }
    // An unknown name comes back with its original case, not the lowered copy used for the search.
    return std::string(name);
}

PadMap::PadMap() : BindingMap(DEFAULT_PAD_BINDINGS, PAD_BINDINGS_VERSION, FILE_NAME) {}

PadMap::PadMap(const Bindings& bindings)
    : BindingMap(DEFAULT_PAD_BINDINGS, bindings, PAD_BINDINGS_VERSION, FILE_NAME) {}

PadMap PadMap::load(const std::optional<fs::path>& path, bool write_default) {
    PadMap map;
    map.load_file(path ? *path : default_path(), write_default);
    return map;
}

fs::path PadMap::default_path() { return config_dir() / FILE_NAME; }

// Speaks labels, so the default pause gives "Start, or options".
std::string PadMap::describe(ActionRef action) const {
    return join_or(buttons_for(action), button_label, "unbound");
}

}  // namespace quorrel
