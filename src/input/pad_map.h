#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "input/action.h"
#include "input/binding_map.h"

namespace quorrel {

// Controller buttons by SDL's game-controller names, so a binding made on
// one pad means the same physical button on another ("a" is always the
// bottom face button). The two triggers are axes in SDL and buttons here.
// Each comes with the label the menus speak.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 17> BUTTONS = {{
    {"a", "A, or cross"},
    {"b", "B, or circle"},
    {"x", "X, or square"},
    {"y", "Y, or triangle"},
    {"back", "Back, or share"},
    {"start", "Start, or options"},
    {"guide", "Guide"},
    {"leftshoulder", "Left shoulder, L1"},
    {"rightshoulder", "Right shoulder, R1"},
    {"lefttrigger", "Left trigger, L2"},
    {"righttrigger", "Right trigger, R2"},
    {"leftstick", "Left stick click, L3"},
    {"rightstick", "Right stick click, R3"},
    {"dpup", "D-pad up"},
    {"dpdown", "D-pad down"},
    {"dpleft", "D-pad left"},
    {"dpright", "D-pad right"},
}};

// The spoken label of a button name (any case), or the name itself when it
// is not a known button.
std::string button_label(std::string_view name);

// Walking is two alternating presses whose timing matters, so the feet are
// the triggers; the left stick turns and is not bindable, so the turns have
// no buttons. In play the d-pad's sides change the volume, in menus they
// adjust the current item.
inline const Bindings DEFAULT_PAD_BINDINGS = {
    {"foot_left", {"lefttrigger"}},
    {"foot_right", {"righttrigger"}},
    {"volume_down", {"dpleft"}},
    {"volume_up", {"dpright"}},
    {"confirm", {"a"}},
    {"skip", {"a"}},
    {"cancel", {"b", "back"}},
    {"pause", {"start"}},
    {"menu_up", {"dpup"}},
    {"menu_down", {"dpdown"}},
    {"menu_left", {"dpleft"}},
    {"menu_right", {"dpright"}},
    {"turn_left", {}},
    {"turn_right", {}},
    // The buttons nothing else uses; the guide button is left to the system.
    {"repeat_speech", {"y"}},
    {"previous_speech", {"leftshoulder"}},
    {"where_am_i", {"x"}},
    {"help", {"rightshoulder"}},
    {"mute", {"rightstick"}},
};

// Which controller buttons produce which action, kept in `controller.json`
// beside `keys.json` and read by the same rules.
class PadMap : public BindingMap {
public:
    static constexpr int PAD_BINDINGS_VERSION = 1;
    static constexpr std::string_view FILE_NAME = "controller.json";

    PadMap();
    explicit PadMap(const Bindings& bindings);

    static PadMap load(const std::optional<std::filesystem::path>& path = std::nullopt,
                       bool write_default = true);
    // `controller.json` in the config folder of the writable root, creating the folder.
    static std::filesystem::path default_path();

    std::vector<std::string> buttons_for(ActionRef action) const { return names_for(action); }
    // The labels of the action's buttons joined by " or ", or "unbound".
    std::string describe(ActionRef action) const;
};

}  // namespace quorrel
