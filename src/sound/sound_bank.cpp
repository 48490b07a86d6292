#include "sound/sound_bank.h"

#include <algorithm>

namespace quorrel {

SoundBank::SoundBank(Rng* rng)
    : own_rng_(rng ? Rng() : Rng(std::random_device{}())), rng_(rng ? rng : &own_rng_) {}

std::size_t SoundBank::preload() {
    std::size_t n = 0;
    for (const auto& name : declared_names()) {
        if (const SoundSpec* s = spec(name); s && s->preload) {
            sound(name);
            ++n;
        }
    }
    return n;
}

std::size_t SoundBank::preload_all() {
    auto names = declared_names();
    for (const auto& name : names) sound(name);
    return names.size();
}

void SoundBank::stop_all() {
    for (const auto& s : live_sounds()) s->stop();
}

std::vector<std::string> SoundBank::names_in_order(std::string_view prefix) const {
    std::vector<std::string> out;
    for (auto& n : declared_names()) {
        if (n.starts_with(prefix)) out.push_back(std::move(n));
    }
    return out;
}

std::vector<std::string> SoundBank::names_with_prefix(std::string_view prefix) const {
    auto out = names_in_order(prefix);
    // std::string compares bytes, which for UTF-8 is code point order.
    std::sort(out.begin(), out.end());
    return out;
}

SoundPtr SoundBank::pick(const std::vector<std::string>& names) {
    if (names.empty()) return nullptr;
    return sound(names[pick_index(*rng_, names.size())]);
}

SoundPtr SoundBank::any_sound_with_prefix(std::string_view prefix) {
    const std::vector<std::string> names = names_with_prefix(prefix);
    if (names.empty()) nothing_with_prefix(prefix);
    return pick(names);
}

SoundPtr SoundBank::any_sound_containing(std::string_view needle) {
    std::vector<std::string> names;
    for (auto& n : declared_names()) {
        if (n.find(needle) != std::string::npos) names.push_back(std::move(n));
    }
    std::sort(names.begin(), names.end());
    return pick(names);
}

SoundPtr SoundBank::from_sound_list(std::string_view text) {
    auto pieces = split_sound_list(text, false);
    if (pieces.empty()) return nullptr;
    const std::string& chosen = pieces[pick_index(*rng_, pieces.size())];
    return has(chosen) ? sound(chosen) : nullptr;
}

std::vector<std::string> split_sound_list(std::string_view text, bool keep_empty) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (true) {
        std::size_t amp = text.find('&', start);
        std::string_view piece = text.substr(start, amp == std::string_view::npos ? amp : amp - start);
        if (keep_empty || !piece.empty()) out.emplace_back(piece);
        if (amp == std::string_view::npos) break;
        start = amp + 1;
    }
    return out;
}

}  // namespace quorrel
