#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace quorrel {

// Everything the player can ask of the game. Gameplay and menus speak only of
// actions, never of keys or buttons, so a key and a button that do the same
// thing are indistinguishable downstream. Each action's text value is also
// its name in the binding files and in every input triple.
enum class Action {
    FOOT_LEFT,
    FOOT_RIGHT,
    TURN_LEFT,
    TURN_RIGHT,
    PAUSE,
    CONFIRM,
    CANCEL,
    MENU_UP,
    MENU_DOWN,
    MENU_LEFT,
    MENU_RIGHT,
    SKIP,
    VOLUME_UP,
    VOLUME_DOWN,
    // Help for playing by ear, heard on every screen: the last sentence
    // again, earlier sentences one by one, the player's facing and floor,
    // every key and button, and all sound off or on.
    REPEAT_SPEECH,
    PREVIOUS_SPEECH,
    WHERE_AM_I,
    HELP,
    MUTE,
};

// In declaration order.
inline constexpr std::array<Action, 19> ALL_ACTIONS = {
    Action::FOOT_LEFT,  Action::FOOT_RIGHT,  Action::TURN_LEFT,     Action::TURN_RIGHT,
    Action::PAUSE,      Action::CONFIRM,     Action::CANCEL,        Action::MENU_UP,
    Action::MENU_DOWN,  Action::MENU_LEFT,   Action::MENU_RIGHT,    Action::SKIP,
    Action::VOLUME_UP,  Action::VOLUME_DOWN, Action::REPEAT_SPEECH, Action::PREVIOUS_SPEECH,
    Action::WHERE_AM_I, Action::HELP,        Action::MUTE,
};

inline constexpr std::array<std::string_view, 19> ACTION_VALUES = {
    "foot_left",     "foot_right",      "turn_left",  "turn_right", "pause", "confirm",   "cancel",
    "menu_up",       "menu_down",       "menu_left",  "menu_right", "skip",  "volume_up", "volume_down",
    "repeat_speech", "previous_speech", "where_am_i", "help",       "mute",
};

// The actions live during play: a key shared among them is a real clash,
// where a key shared between a menu action and a play action is not.
inline constexpr std::array<Action, 13> GAMEPLAY_ACTIONS = {
    Action::FOOT_LEFT,     Action::FOOT_RIGHT,      Action::TURN_LEFT,  Action::TURN_RIGHT,
    Action::SKIP,          Action::PAUSE,           Action::VOLUME_UP,  Action::VOLUME_DOWN,
    Action::REPEAT_SPEECH, Action::PREVIOUS_SPEECH, Action::WHERE_AM_I, Action::HELP,
    Action::MUTE,
};

constexpr std::string_view action_value(Action action) {
    return ACTION_VALUES[static_cast<std::size_t>(action)];
}

// The action a value names, or nothing for text that names no action.
constexpr std::optional<Action> action_from(std::string_view value) {
    for (std::size_t i = 0; i < ACTION_VALUES.size(); ++i) {
        if (ACTION_VALUES[i] == value) return ALL_ACTIONS[i];
    }
    return std::nullopt;
}

// An action given either as an `Action` or as its text value. The binding
// files may hold values that are no action at all, and those still name an
// entry of the maps, so lookups take text as readily as the enumeration.
class ActionRef {
public:
    constexpr ActionRef(Action action) : value_(action_value(action)) {}
    constexpr ActionRef(std::string_view value) : value_(value) {}
    constexpr ActionRef(const char* value) : value_(value) {}
    ActionRef(const std::string& value) : value_(value) {}

    constexpr std::string_view value() const { return value_; }

private:
    std::string_view value_;
};

}  // namespace quorrel
