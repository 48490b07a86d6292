#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/menu.h"

namespace quorrel {

class AudioEngine;
class GameProgress;
class KeyMap;
class PadMap;
class Settings;

// Every screen outside play, built afresh each time it is shown so its
// labels say the current values. The texts are what the player hears:
// ordinary case throughout, so a screen reader reads words, not letters.

inline constexpr std::string_view WIN_TITLE = "You're through but you're not safe yet";
inline constexpr std::string_view LOSE_TITLE = "0 human life-forms detected";
inline constexpr std::string_view END_TITLE = "The End";
inline constexpr std::string_view PAUSE_TITLE = "Paused";
// The pause menu's ways back into play, said again as they are chosen.
inline constexpr std::string_view PAUSE_RESUME = "Continue game";
inline constexpr std::string_view PAUSE_RESTART = "Restart Level";

extern const std::vector<std::string> CREDITS;
extern const std::vector<std::string> CAST;
extern const std::vector<std::string> ABOUT;

// The actions a player may rebind, with the label said for each, in the
// order the keys menu lists them. Turning has no controller button (the
// stick turns), so the controller's list leaves it out.
using RebindableAction = std::pair<std::string_view, std::string_view>;
inline constexpr std::array<RebindableAction, 19> REBINDABLE = {{
    {"foot_left", "Left foot"},
    {"foot_right", "Right foot"},
    {"turn_left", "Turn left"},
    {"turn_right", "Turn right"},
    {"skip", "Skip"},
    {"pause", "Pause"},
    {"confirm", "Select"},
    {"cancel", "Back"},
    {"menu_up", "Menu up"},
    {"menu_down", "Menu down"},
    {"menu_left", "Menu left"},
    {"menu_right", "Menu right"},
    {"volume_up", "Volume up"},
    {"volume_down", "Volume down"},
    {"repeat_speech", "Repeat the last sentence"},
    {"previous_speech", "Previous sentence"},
    {"where_am_i", "Where am I"},
    {"help", "Help"},
    {"mute", "Mute"},
}};
inline constexpr std::array<RebindableAction, 17> PAD_REBINDABLE = {{
    {"foot_left", "Left foot"},
    {"foot_right", "Right foot"},
    {"skip", "Skip"},
    {"pause", "Pause"},
    {"confirm", "Select"},
    {"cancel", "Back"},
    {"menu_up", "Menu up"},
    {"menu_down", "Menu down"},
    {"menu_left", "Menu left"},
    {"menu_right", "Menu right"},
    {"volume_up", "Volume up"},
    {"volume_down", "Volume down"},
    {"repeat_speech", "Repeat the last sentence"},
    {"previous_speech", "Previous sentence"},
    {"where_am_i", "Where am I"},
    {"help", "Help"},
    {"mute", "Mute"},
}};

// The label said for an action: its entry in the table, else its own name.
template <std::size_t N>
std::string rebind_label(const std::array<RebindableAction, N>& table, std::string_view action) {
    for (const auto& [name, label] : table) {
        if (name == action) return std::string(label);
    }
    return std::string(action);
}

// A volume change and how far it got: the engine stops at its limits, and
// a step that no longer moves the volume says so.
struct VolumeStep {
    double decibels = 0.0;  // the volume after the step
    bool at_limit = false;  // it moved by less than 0.01 dB
};
inline constexpr double VOLUME_STEP_DB = 2.0;
// Moves the master volume by `step` volume steps (heard at once, saved).
VolumeStep step_volume(AudioEngine& engine, int step);
// "+0", "-4", "+18": the volume's decibels, signed and rounded.
std::string signed_decibels(double decibels);

// With `update_note`, a copy that something else keeps up to date says so
// where "Check for updates" would be.
Menu main_menu(const GameProgress* progress, bool updates, const std::string& update_note = "");
// The main menu's sentence for a copy the system's package manager installed.
inline constexpr const char* PACKAGE_MANAGER_UPDATES =
    "This copy is kept up to date by your system's package manager.";
Menu level_menu(const std::string& bundle_dir, const GameProgress* progress);
Menu text_menu(const std::string& title, const std::vector<std::string>& rows,
               const std::vector<std::string>& head = {}, const std::vector<std::string>& tail = {});
Menu credits_menu();
Menu about_menu(const std::optional<std::string>& version = std::nullopt,
                const std::optional<std::string>& pc_note = std::nullopt);
Menu settings_menu(Settings& settings, AudioEngine* engine);
// Asked before "Reset settings" does anything: "reset" or "back".
Menu reset_settings_menu();
Menu keys_menu(const KeyMap& keymap);
Menu pad_menu(const PadMap& padmap);
Menu pause_menu();
Menu level_complete_menu(const std::optional<std::string>& next_level);
Menu level_failed_menu();
Menu adios_menu();
Menu update_offer_menu(const std::string& message);
Menu update_ready_menu(const std::string& message);

}  // namespace quorrel
