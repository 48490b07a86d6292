#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "shell/menu.h"

namespace quorrel {

struct App;
class KeyMap;
class PadMap;

// How a menu ended: the chosen row's action and its value, or "quit" when
// the window was closed.
struct MenuAnswer {
    std::string action;
    std::optional<std::string> value;

    friend bool operator==(const MenuAnswer&, const MenuAnswer&) = default;
};

// Asked once a frame while a menu is open; an answer ends the menu (the
// main menu uses it to break off when an update turns up in the background).
using MenuPoll = std::function<std::optional<MenuAnswer>()>;

inline constexpr double REBIND_TIMEOUT = 10.0;

// Speaks the menu and runs it frame by frame until a row or Escape answers,
// or the window is closed. Settings, switches, rebinding and the volume keys
// are handled here and keep the menu open.
MenuAnswer run_menu(App& app, Menu& menu, const MenuPoll& poll = {});

// The bindings the screens read and rebind: the App's, else the input's.
KeyMap& keys_of(App& app);
PadMap& buttons_of(App& app);

// The volume keys, on every screen: one 2 dB step, said at once.
void change_volume(App& app, bool up);

// Waits for one key (or controller button) for the action and binds it,
// replacing its earlier ones. Escape, a closed window or ten seconds of
// nothing keep the old binding.
void rebind(App& app, std::string_view action, const std::string& label);
void rebind_button(App& app, std::string_view action, const std::string& label);

}  // namespace quorrel
