/*
 * Keeps the player's place in a spoken list and turns it into text to say and choices to act on.
 * Moving, speaking, choosing and adjusting all find their row through current(), so they agree on
 * it however far the index has drifted. A row's callbacks make its new label, which is stored in
 * the row before anyone says it.
 */
#include "shell/menu.h"

#include <algorithm>
#include <utility>

namespace quorrel {

namespace {

// Sentences are joined with their own full stops, so a part's trailing dots
// (an intro that ends in "...", say) would otherwise pile up.
std::string_view without_final_stops(std::string_view text) {
    while (!text.empty() && (text.back() == '.' || text.back() == ' ')) text.remove_suffix(1);
    return text;
}

}  // namespace

std::optional<std::string> MenuItem::ui_sound() const {
    switch (sound) {
        case UiSound::CLICK:
            return std::string(UI_CLICK);
        case UiSound::BACK:
            return std::string(UI_BACK);
        case UiSound::NONE:
            return std::nullopt;
        case UiSound::AUTO:
            break;
    }
    const bool back = std::find(BACK_ACTIONS.begin(), BACK_ACTIONS.end(), action) != BACK_ACTIONS.end();
    return std::string(back ? UI_BACK : UI_CLICK);
}

const MenuItem* Menu::current() const {
    if (items.empty()) return nullptr;
    const auto n = static_cast<long long>(items.size());
    // The added n lifts a negative remainder: with five rows, index -1 gives (-1 + 5) % 5 = 4, the
    // last row.
    return &items[static_cast<std::size_t>((index % n + n) % n)];
}

// The pointer goes into items, so it is dead once the rows are replaced.
MenuItem* Menu::current() { return const_cast<MenuItem*>(std::as_const(*this).current()); }

std::string Menu::move(long long delta) {
    if (items.empty()) return "";
    const auto n = static_cast<long long>(items.size());
    index = ((index + delta) % n + n) % n;
    return speak_current();
}

std::string Menu::speak_current() const {
    const MenuItem* row = current();
    return row ? row->label : title + ". Empty.";
}

std::string Menu::announce() const {
    // Title "Keys" and row "Back" give "Keys. Back."; an empty menu's "Empty." loses its dot here
    // and gets it back below.
    std::string sentence(without_final_stops(title));
    if (!intro.empty()) sentence.append(". ").append(without_final_stops(intro));
    sentence.append(". ").append(without_final_stops(speak_current()));
    return sentence + ".";
}

std::optional<MenuChoice> Menu::choose() {
    MenuItem* row = current();
    if (!row) return std::nullopt;
    if (!row->enabled) return MenuChoice{"blocked", std::nullopt, row};
    // Only "toggle" rows change on Enter; an "adjust" row falls through with its setting
    // untouched.
    if (row->adjust && row->action == "toggle") {
        row->label = row->adjust(+1);
        return MenuChoice{"toggled", std::nullopt, row};
    }
    return MenuChoice{row->action, row->value, row};
}

void Menu::relabel() {
    for (MenuItem& row : items) {
        if (row.relabel) row.label = row.relabel();
    }
}

std::optional<std::string> Menu::adjust_current(int step) {
    MenuItem* row = current();
    if (!row || !row->adjust) return std::nullopt;
    row->label = row->adjust(step);
    return row->label;
}

}  // namespace quorrel
