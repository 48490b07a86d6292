#include "shell/menu_driver.h"

#include <algorithm>
#include <set>
#include <vector>

#include "audio/audio_engine.h"
#include "input/input_source.h"
#include "input/key_map.h"
#include "input/pad_map.h"
#include "shell/app.h"
#include "shell/frame_clock.h"
#include "shell/help_keys.h"
#include "shell/menus.h"
#include "shell/sound_levels.h"

namespace quorrel {

namespace {

// A binding file that cannot be written leaves the binding in effect for
// this run; the player has already heard that it changed.
void save_quietly(const BindingMap& map) {
    try {
        map.save();
    } catch (const std::exception&) {
    }
}

// A capture may block for seconds; that wait is not one long frame.
void after_capture(App& app) {
    if (app.clock) app.clock->restart();
}

bool window_closed(const App& app) { return !app.src || app.src->quit_requested(); }

}  // namespace

KeyMap& keys_of(App& app) { return app.keymap ? *app.keymap : app.src->keymap(); }
PadMap& buttons_of(App& app) { return app.padmap ? *app.padmap : app.src->padmap(); }

void change_volume(App& app, bool up) {
    if (!app.engine) return;
    const VolumeStep moved = step_volume(*app.engine, up ? +1 : -1);
    std::string said = "Volume " + signed_decibels(moved.decibels) + " decibels";
    if (moved.at_limit) said += up ? ", maximum" : ", minimum";
    app.say(said + ".");
}

void rebind(App& app, std::string_view action, const std::string& label) {
    KeyMap& keymap = keys_of(app);
    app.say("Press the key you want for " + label + ". Press escape to leave it as it is.",
            Weight::must_hear);
    const std::optional<std::string> key = app.src ? app.src->capture_key(REBIND_TIMEOUT) : std::nullopt;
    after_capture(app);
    if (!key) {
        app.say(label + " is still " + keymap.describe(action) + ".", Weight::must_hear);
        return;
    }
    const std::string name = lower_ascii(*key);
    std::vector<std::string> others;
    for (const std::string& other : keymap.actions_for(name)) {
        if (other != action) others.push_back(rebind_label(REBINDABLE, other));
    }
    keymap.bind(action, {name});
    save_quietly(keymap);
    // A clash is told, not resolved: sharing a key across screens is how the
    // defaults work (the arrows turn in play and move through menus).
    std::string said = label + " is now " + spoken_key(name) + ".";
    if (!others.empty()) {
        said += " That key is also ";
        for (std::size_t i = 0; i < others.size(); ++i) said += (i ? ", " : "") + others[i];
        said += ".";
    }
    // Nothing more to do for the spoken instructions: they read the maps
    // each time a line is said, so the new key is named from now on.
    app.say(said, Weight::must_hear);
}

void rebind_button(App& app, std::string_view action, const std::string& label) {
    if (!app.src || !app.src->controller_connected()) {
        app.say("No controller is connected, so there is nothing to press.", Weight::must_hear);
        return;
    }
    PadMap& padmap = buttons_of(app);
    app.say("Press the controller button you want for " + label +
                ". Press escape on the keyboard to leave it as it is.",
            Weight::must_hear);
    const std::optional<std::string> button = app.src->capture_button(REBIND_TIMEOUT);
    after_capture(app);
    if (!button) {
        app.say(label + " is still " + padmap.describe(action) + ".", Weight::must_hear);
        return;
    }
    padmap.bind(action, {lower_ascii(*button)});
    save_quietly(padmap);
    app.say(label + " is now " + button_label(*button) + ".", Weight::must_hear);
}

namespace {

// What a chosen row does inside the driver; an answer means the menu ends.
std::optional<MenuAnswer> act_on_choice(App& app, Menu& menu) {
    std::optional<MenuChoice> choice = menu.choose();
    if (!choice) return std::nullopt;
    const std::string& action = choice->action;
    const std::string target = choice->row->value.value_or("");
    if (action == "blocked") {
        app.say("That level is locked.", Weight::must_hear);
    } else if (action == "toggled" || action == "info") {
        app.say(choice->row->label);
    } else if (action == "adjust") {
        // Enter on a setting does nothing: left and right change it.
    } else if (action == "rebind") {
        rebind(app, target, rebind_label(REBINDABLE, target));
        menu.items = keys_menu(keys_of(app)).items;
        // Queued behind the outcome: cutting it off would lose a clash.
        app.say(menu.speak_current(), false);
    } else if (action == "reset_settings") {
        Menu confirm = reset_settings_menu();
        if (run_menu(app, confirm).action == "reset" && app.settings) {
            reset_settings(app);
            menu.items = settings_menu(*app.settings, app.engine).items;
            app.say("Every setting is back to its default.");
        } else {
            app.say(menu.announce());
        }
    } else if (action == "reset_keys") {
        keys_of(app).reset();
        save_quietly(keys_of(app));
        menu.items = keys_menu(keys_of(app)).items;
        app.say("Every key is back to its default.", Weight::must_hear);
    } else if (action == "rebind_button") {
        rebind_button(app, target, rebind_label(PAD_REBINDABLE, target));
        menu.items = pad_menu(buttons_of(app)).items;
        app.say(menu.speak_current(), false);
    } else if (action == "reset_buttons") {
        buttons_of(app).reset();
        save_quietly(buttons_of(app));
        menu.items = pad_menu(buttons_of(app)).items;
        app.say("Every controller button is back to its default.", Weight::must_hear);
    } else {
        if (auto sound = choice->row->ui_sound()) app.ui(*sound);
        return MenuAnswer{action, choice->row->value};
    }
    return std::nullopt;
}

}  // namespace

MenuAnswer run_menu(App& app, Menu& menu, const MenuPoll& poll) {
    app.show("  [" + menu.title + "]");
    app.say(menu.announce());
    while (true) {
        if (window_closed(app)) return {"quit", std::nullopt};
        if (poll) {
            if (std::optional<MenuAnswer> answer = poll()) return *answer;
        }
        const std::vector<InputTriple> events = app.pump();
        // The controller's D-pad sides are bound both to moving in menus and
        // to the volume; one press gives both actions with one stamp, and in
        // a menu it only moves.
        std::set<double> sideways;
        for (const InputTriple& e : events) {
            if (e.action == "menu_left" || e.action == "menu_right") sideways.insert(e.stamp);
        }
        // Enter is both confirm and skip: one press chooses once.
        bool chosen = false;
        for (const InputTriple& e : events) {
            if (!e.down()) continue;
            const std::string& a = e.action;
            if (a == "volume_up" || a == "volume_down") {
                if (sideways.contains(e.stamp)) continue;
                change_volume(app, a == "volume_up");
                menu.relabel();
            } else if (a == "menu_up" || a == "menu_down") {
                app.say(menu.move(a == "menu_up" ? -1 : +1));
            } else if (a == "menu_left" || a == "menu_right") {
                if (auto label = menu.adjust_current(a == "menu_left" ? -1 : +1)) app.say(*label);
            } else if (a == "confirm" || a == "skip") {
                if (chosen) continue;
                chosen = true;
                if (auto answer = act_on_choice(app, menu)) return *answer;
            } else if (answer_help_key(app, a)) {
                // The help screen spoke over this one: say where the player is again.
                if (a == "help") app.say(menu.announce());
            } else if (a == "cancel") {
                if (!menu.cancellable) {
                    // Silence would leave the player wondering whether the key works.
                    if (!menu.cancel_hint.empty()) app.say(menu.cancel_hint);
                    continue;
                }
                if (auto sound = menu.cancel.ui_sound()) app.ui(*sound);
                return {menu.cancel.action, menu.cancel.value};
            }
        }
    }
}

}  // namespace quorrel
