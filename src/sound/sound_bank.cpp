/*
 * Keeps a catalogue of declarations by name and turns names into sounds on demand. Declarations
 * pass through declare_sound into specs_ and order_; lookups read them, have the derived bank's
 * make build the sound, and file a shared one in shared_ and shared_order_. Each map and its order
 * list must change together. The random lookups gather their candidates in a settled order first
 * and then draw one index.
 */
#include "sound/sound_bank.h"

#include <algorithm>

#include "util/paths.h"

namespace quorrel {

// With no source given, rng_ points at the bank's own member, which holds because the bank cannot
// be copied. A source passed in is only borrowed and must outlive the bank.
SoundBank::SoundBank(std::string data_root, Rng* rng)
    : data_root_(std::move(data_root)),
      own_rng_(rng ? Rng() : Rng(std::random_device{}())),
      rng_(rng ? rng : &own_rng_) {}

void SoundBank::declare_sound(SoundSpec spec, bool drop_shared) {
    // Copied because spec is moved away below while the name is still needed to drop the shared
    // sound.
    const std::string name = spec.name;
    if (auto it = specs_.find(name); it != specs_.end()) {
        it->second = std::move(spec);
    } else {
        order_.push_back(name);
        specs_.emplace(name, std::move(spec));
    }
    // Holders of a dropped sound keep it; the bank just stops sharing it.
    if (drop_shared && shared_.erase(name) > 0)
        shared_order_.erase(std::find(shared_order_.begin(), shared_order_.end(), name));
}

bool SoundBank::has(std::string_view name) const {
    return !name.empty() && specs_.find(name) != specs_.end();
}

const SoundSpec* SoundBank::spec(std::string_view name) const {
    auto it = specs_.find(name);
    return it == specs_.end() ? nullptr : &it->second;
}

SoundPtr SoundBank::sound(const std::string& name) {
    if (name.empty()) return nullptr;
    if (auto it = shared_.find(name); it != shared_.end()) return it->second;
    auto it = specs_.find(name);
    if (it == specs_.end()) {
        nothing_found(name);
        return nullptr;
    }
    // Filed only once make has returned, so if it throws, the name stays unshared and the next
    // lookup tries again.
    SoundPtr s = make(it->second);
    shared_.emplace(name, s);
    shared_order_.push_back(name);
    return s;
}

SoundPtr SoundBank::new_sound(const std::string& name) {
    if (name.empty()) return nullptr;
    auto it = specs_.find(name);
    if (it == specs_.end()) {
        nothing_found(name);
        return nullptr;
    }
    // Goes past shared_, so stop_all never reaches this sound; whoever asked for it has to stop
    // it.
    return make(it->second);
}

bool SoundBank::ensure(const std::string& name, const std::string& rel_path, bool spatialized) {
    if (has(name)) return true;
    std::string path = data_path(data_root_, rel_path);
    if (!file_exists(path)) return false;
    SoundSpec spec;
    spec.name = name;
    spec.kind = kind_of_path(rel_path);
    spec.path = std::move(path);
    spec.spatialized = spatialized;
    declare_sound(std::move(spec), true);
    return true;
}

bool SoundBank::add_file(const std::string& name, const std::string& path, bool spatialized, bool trim_lead,
                         std::optional<SoundKind> kind) {
    if (!file_exists(path)) return false;
    SoundSpec spec;
    spec.name = name;
    spec.path = path;
    spec.spatialized = spatialized;
    spec.trim_lead = trim_lead;
    spec.kind = kind ? *kind : kind_of_path(path);
    declare_sound(std::move(spec), true);
    return true;
}

std::vector<SoundPtr> SoundBank::live_sounds() const {
    std::vector<SoundPtr> out;
    out.reserve(shared_order_.size());
    for (const auto& name : shared_order_) out.push_back(shared_.at(name));
    return out;
}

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
    const auto names = order_;  // sound() may not declare, but be safe against it
    for (const auto& name : names) sound(name);
    return names.size();
}

void SoundBank::stop_all() {
    for (const auto& s : live_sounds()) s->stop();
}

std::vector<std::string> SoundBank::names_in_order(std::string_view prefix) const {
    std::vector<std::string> out;
    for (const auto& n : order_) {
        if (n.starts_with(prefix)) out.push_back(n);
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
    // Returns before the random source is touched, so a lookup without matches does not shift a
    // seeded sequence.
    if (names.empty()) return nullptr;
    return sound(names[pick_index(*rng_, names.size())]);
}

// Asked at every footstep, so the matching names are sorted where they are
// (the same order names_with_prefix gives), and only the one picked is copied.
SoundPtr SoundBank::any_sound_with_prefix(std::string_view prefix) {
    // The member keeps its capacity from call to call. Its pointers lead into order_ and may
    // dangle once that grows, so they are cleared before any new use.
    std::vector<const std::string*>& names = prefix_scratch_;
    names.clear();
    for (const auto& n : order_)
        if (n.starts_with(prefix)) names.push_back(&n);
    std::sort(names.begin(), names.end(), [](const std::string* a, const std::string* b) { return *a < *b; });
    // Chosen before the hooks run, while the names are surely where they were.
    std::optional<std::string> chosen;
    if (!names.empty()) chosen = *names[pick_index(*rng_, names.size())];
    prefix_asked(prefix);
    if (!chosen) {
        nothing_found(std::string(prefix) + "*");
        return nullptr;
    }
    return sound(*chosen);
}

// A miss here gives null without telling nothing_found, unlike the lookup by prefix.
SoundPtr SoundBank::any_sound_containing(std::string_view needle) {
    std::vector<std::string> names;
    for (const auto& n : order_) {
        if (n.find(needle) != std::string::npos) names.push_back(n);
    }
    std::sort(names.begin(), names.end());
    return pick(names);
}

SoundPtr SoundBank::from_sound_list(std::string_view text) {
    auto pieces = split_sound_list(text, false);
    if (pieces.empty()) return nullptr;
    // Drawn before the name is checked, so an undeclared choice still uses up a draw. Repeats add
    // weight: in "a&a&b", a holds two of the three places.
    const std::string& chosen = pieces[pick_index(*rng_, pieces.size())];
    return has(chosen) ? sound(chosen) : nullptr;
}

// For "a&&b" the pieces are "a", an empty one and "b", or just "a" and "b" when empty ones are
// dropped. Empty text gives one empty piece or none.
std::vector<std::string> split_sound_list(std::string_view text, bool keep_empty) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (true) {
        std::size_t amp = text.find('&', start);
        std::string_view piece = text.substr(start, amp == std::string_view::npos ? amp : amp - start);
        if (keep_empty || !piece.empty()) out.emplace_back(piece);
        if (amp == std::string_view::npos) break;
        // After a trailing '&' this equals the text's length, which substr still accepts, giving a
        // last empty piece.
        start = amp + 1;
    }
    return out;
}

}  // namespace quorrel
