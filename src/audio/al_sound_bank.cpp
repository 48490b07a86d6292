#include "audio/al_sound_bank.h"

#include <algorithm>

#include "assets/data_layer.h"

namespace quorrel {

AlSoundBank::AlSoundBank(AudioEngine& engine, std::string bundle_dir, std::string meta_dir, Rng* rng)
    : SoundBank(rng), engine_(engine), loader_(std::move(bundle_dir), std::move(meta_dir)) {}

std::size_t AlSoundBank::load_playlist(const std::string& stem) {
    std::size_t declared = loader_.load(stem, [this](SoundSpec spec) { declare(std::move(spec)); });
    if (name_.empty()) name_ = loader_.name();
    return declared;
}

void AlSoundBank::declare(SoundSpec spec) {
    auto it = specs_.find(spec.name);
    if (it == specs_.end()) {
        order_.push_back(spec.name);
        specs_.emplace(spec.name, std::move(spec));
    } else {
        it->second = std::move(spec);
    }
}

bool AlSoundBank::has(std::string_view name) const {
    return !name.empty() && specs_.find(name) != specs_.end();
}

const SoundSpec* AlSoundBank::spec(std::string_view name) const {
    auto it = specs_.find(name);
    return it == specs_.end() ? nullptr : &it->second;
}

SoundPtr AlSoundBank::sound(const std::string& name) {
    if (name.empty()) return nullptr;
    if (auto it = cache_.find(name); it != cache_.end()) return it->second;
    auto it = specs_.find(name);
    if (it == specs_.end()) return nullptr;
    auto s = engine_.load(it->second);
    cache_.emplace(name, s);
    cache_order_.push_back(name);
    return s;
}

SoundPtr AlSoundBank::new_sound(const std::string& name) {
    auto it = specs_.find(name);
    if (name.empty() || it == specs_.end()) return nullptr;
    return engine_.load(it->second);
}

bool AlSoundBank::ensure(const std::string& name, const std::string& rel_path, bool spatialized) {
    if (has(name)) return true;
    std::string path = data_path(bundle_dir(), rel_path);
    if (!isfile(path)) return false;
    SoundSpec spec;
    spec.name = name;
    spec.path = std::move(path);
    spec.spatialized = spatialized;
    declare(std::move(spec));
    return true;
}

bool AlSoundBank::add_file(const std::string& name, const std::string& path, bool spatialized,
                           bool trim_lead) {
    if (!isfile(path)) return false;
    SoundSpec spec;
    spec.name = name;
    spec.path = path;
    spec.spatialized = spatialized;
    spec.trim_lead = trim_lead;
    declare(std::move(spec));
    // The next lookup makes a new sound; holders of the old one keep it.
    if (cache_.erase(name) > 0) cache_order_.erase(std::find(cache_order_.begin(), cache_order_.end(), name));
    return true;
}

std::vector<SoundPtr> AlSoundBank::live_sounds() const {
    std::vector<SoundPtr> out;
    out.reserve(cache_order_.size());
    for (const auto& name : cache_order_) out.push_back(cache_.at(name));
    return out;
}

}  // namespace quorrel
