#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorrel {

// The interface sounds a row's choice may play.
inline constexpr std::string_view UI_CLICK = "click_button";
inline constexpr std::string_view UI_BACK = "back_button";
// Rows whose choice leaves a screen: by default they sound like going back.
inline constexpr std::array<std::string_view, 3> BACK_ACTIONS = {"back", "main", "quit"};

enum class UiSound { CLICK, BACK, NONE, AUTO };

// One row of a spoken list. A setting row carries `adjust`, which changes
// the setting by a step (-1 or +1) and returns the row's new label; a switch
// ignores the step, so left and right both flip it.
struct MenuItem {
    MenuItem() = default;
    MenuItem(std::string label_, std::string action_, std::optional<std::string> value_ = std::nullopt,
             UiSound sound_ = UiSound::AUTO)
        : label(std::move(label_)), action(std::move(action_)), value(std::move(value_)), sound(sound_) {}

    std::string label;
    std::string action;
    std::optional<std::string> value;
    bool enabled = true;
    std::function<std::string(int step)> adjust;
    // A row showing a value that also changes from elsewhere (the volume
    // keys work on every screen) gives its current label again.
    std::function<std::string()> relabel;
    UiSound sound = UiSound::AUTO;

    // The interface sound name the row's choice plays, or nothing.
    std::optional<std::string> ui_sound() const;
};

// What choosing a row asks for. `row` is the row itself (never null), so
// the caller can say its label or play its sound.
struct MenuChoice {
    std::string action;
    std::optional<std::string> value;
    MenuItem* row = nullptr;
};

// One screen: a title, an optional intro and rows the player moves through
// with up and down. Nothing is drawn; everything here returns what to say.
// `index` is always read modulo the number of rows, so the rows may be
// replaced while the menu is open and the position stays where it can.
struct Menu {
    std::string title;
    std::vector<MenuItem> items;
    std::string intro;
    long long index = 0;
    bool cancellable = true;
    MenuItem cancel{"Back", "back"};
    // Said when Escape is pressed on a menu that cannot be left that way.
    std::string cancel_hint;

    // Absent when there are no rows.
    MenuItem* current();
    const MenuItem* current() const;
    // Moves by `delta` rows, wrapping at both ends; returns the new row's
    // label, or an empty text when there are no rows.
    std::string move(long long delta);
    std::string speak_current() const;
    // The sentence said on entering: "The Quorrel. Continue."
    std::string announce() const;
    // A disabled row answers "blocked" and a switch answers "toggled" after
    // flipping; any other row answers its own action and value.
    std::optional<MenuChoice> choose();
    // The current setting row's new label after a step; nothing for a row
    // that is no setting (or no row at all).
    std::optional<std::string> adjust_current(int step);
    // Every row that can read its value again does so.
    void relabel();
};

}  // namespace quorrel
