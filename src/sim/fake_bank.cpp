/*
 * Keeps a level's sound declarations and makes simulated sounds from them on demand. Playlists,
 * direct declarations and added files all end in put, which fills specs_; sound and new_sound then
 * look names up there and note the ones they cannot find. Two maps each have a vector beside them
 * that holds the order, and each pair must change together.
 */
#include "sim/fake_bank.h"

#include <algorithm>

#include "assets/data_layer.h"

namespace quorrel {

// The loader reads the member data_root_, since the parameter has been moved from by then;
// data_root_ must therefore stay declared before loader_.
FakeBank::FakeBank(SimClock& clock, std::string data_root, Rng* rng)
    : SoundBank(rng), clock_(clock), data_root_(std::move(data_root)), loader_(data_root_) {}

FakeBank::FakeBank(SimClock& clock, std::string data_root, const std::string& level, Rng* rng)
    : FakeBank(clock, std::move(data_root), rng) {
    load_playlist(level);
}

std::size_t FakeBank::load_playlist(const std::string& stem) {
    // As in the game's bank, a sound made before a reload keeps its old declaration.
    return loader_.load(stem, [this](SoundSpec spec) { put(spec, std::nullopt, false); });
}

bool FakeBank::has(std::string_view name) const { return !name.empty() && specs_.find(name) != specs_.end(); }

std::shared_ptr<FakeSound> FakeBank::make(const Declared& d) const {
    if (d.duration)
        return std::make_shared<FakeSound>(clock_, d.spec.name, d.spec.path, d.spec.spatialized, *d.duration);
    return std::make_shared<FakeSound>(clock_, d.spec.name, d.spec.path, d.spec.spatialized);
}

SoundPtr FakeBank::sound(const std::string& name) {
    if (name.empty()) return nullptr;
    // Repeated calls share one object, so a sound started by one caller is the same one another
    // caller stops.
    if (auto it = cache_.find(name); it != cache_.end()) return it->second;
    auto it = specs_.find(name);
    if (it == specs_.end()) {
        note_missing(name);
        return nullptr;
    }
    auto s = make(it->second);
    cache_.emplace(name, s);
    cache_order_.push_back(name);
    return s;
}

void FakeBank::note_missing(std::string what) {
    // A linear search keeps the list in the order asked, with each name in it once.
    if (std::find(missing_.begin(), missing_.end(), what) == missing_.end())
        missing_.push_back(std::move(what));
}

void FakeBank::nothing_with_prefix(std::string_view prefix) { note_missing(std::string(prefix) + "*"); }

SoundPtr FakeBank::new_sound(const std::string& name) {
    auto it = specs_.find(name);
    if (name.empty()) return nullptr;
    if (it == specs_.end()) {
        note_missing(name);
        return nullptr;
    }
    // Not put in the cache, so each call gives a separate sound that live_sounds does not list.
    return make(it->second);
}

std::shared_ptr<FakeSound> FakeBank::cached(const std::string& name) const {
    auto it = cache_.find(name);
    return it == cache_.end() ? nullptr : it->second;
}

void FakeBank::declare(const SoundSpec& spec, std::optional<double> duration) { put(spec, duration, true); }

void FakeBank::put(const SoundSpec& spec, std::optional<double> duration, bool drop_cached) {
    auto it = specs_.find(spec.name);
    if (it == specs_.end()) {
        specs_.emplace(spec.name, Declared{spec, duration});
        order_.push_back(spec.name);
    } else {
        it->second = Declared{spec, duration};
    }
    // Both containers must lose the name: live_sounds looks up each entry of cache_order_ with
    // at(), which throws for a name the cache no longer holds.
    if (drop_cached && cache_.erase(spec.name) > 0) {
        cache_order_.erase(std::find(cache_order_.begin(), cache_order_.end(), spec.name));
    }
}

bool FakeBank::ensure(const std::string& name, const std::string& rel_path, bool spatialized) {
    // An existing declaration wins, whatever its path; add_file, by contrast, replaces it.
    if (has(name)) return true;
    std::string path = data_path(data_root_, rel_path);
    if (!isfile(path)) return false;
    SoundSpec spec;
    spec.name = name;
    spec.path = path;
    spec.spatialized = spatialized;
    declare(spec);
    return true;
}

bool FakeBank::add_file(const std::string& name, const std::string& path, bool spatialized, bool trim_lead) {
    if (!isfile(path)) return false;
    SoundSpec spec;
    spec.name = name;
    spec.path = path;
    spec.spatialized = spatialized;
    spec.trim_lead = trim_lead;
    declare(spec);
    return true;
}

const SoundSpec* FakeBank::spec(std::string_view name) const {
    auto it = specs_.find(name);
    return it == specs_.end() ? nullptr : &it->second.spec;
}

std::vector<SoundPtr> FakeBank::live_sounds() const {
    std::vector<SoundPtr> out;
    out.reserve(cache_order_.size());
    for (const auto& name : cache_order_) out.push_back(cache_.at(name));
    return out;
}

}  // namespace quorrel
