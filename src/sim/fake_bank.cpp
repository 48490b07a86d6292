#include "sim/fake_bank.h"

#include <algorithm>

#include "assets/data_layer.h"
#include "assets/playlist.h"

namespace quorrel {

namespace {

std::string join(const std::string& root, const std::string& rel) {
    if (root.empty()) return rel;
    if (root.back() == '/') return root + rel;
    return root + "/" + rel;
}

}  // namespace

FakeBank::FakeBank(SimClock& clock, std::string data_root, Rng* rng)
    : SoundBank(rng), clock_(clock), data_root_(std::move(data_root)) {}

void FakeBank::load_playlists(const std::string& level_name) {
    std::vector<std::string> todo = {level_name};
    std::vector<std::string> seen;
    for (std::size_t k = 0; k < todo.size(); ++k) {
        const std::string stem = todo[k];
        if (std::find(seen.begin(), seen.end(), stem) != seen.end()) continue;
        seen.push_back(stem);
        const std::string file =
            join(data_root_, "meta/S3DPlayListModel/" + stem + ".S3DPlayListModel#0.sexp");
        if (!isfile(file)) continue;
        PlayList list = parse_playlist(read_text(file, Utf8Errors::replace), stem);
        if (name_.empty()) name_ = list.name.empty() ? stem : list.name;
        for (const SoundDecl& d : list.sounds) {
            if (d.name.empty() || has(d.name)) continue;
            const std::string path = join(data_root_, d.bundle_path());
            if (!isfile(path)) continue;
            SoundSpec spec;
            spec.name = d.name;
            spec.path = path;
            spec.spatialized = d.spatialized;
            spec.preload = d.preload;
            spec.unload_on_stop = d.unload_on_stop;
            spec.gain = d.gain;
            declare(spec);
        }
        for (const auto& inc : list.includes) todo.push_back(include_stem(inc));
    }
}

bool FakeBank::has(std::string_view name) const { return !name.empty() && specs_.find(name) != specs_.end(); }

std::shared_ptr<FakeSound> FakeBank::make(const Declared& d) const {
    if (d.duration)
        return std::make_shared<FakeSound>(clock_, d.spec.name, d.spec.path, d.spec.spatialized, *d.duration);
    return std::make_shared<FakeSound>(clock_, d.spec.name, d.spec.path, d.spec.spatialized);
}

SoundPtr FakeBank::sound(const std::string& name) {
    if (name.empty()) return nullptr;
    if (auto it = cache_.find(name); it != cache_.end()) return it->second;
    auto it = specs_.find(name);
    if (it == specs_.end()) return nullptr;
    auto s = make(it->second);
    cache_.emplace(name, s);
    cache_order_.push_back(name);
    return s;
}

SoundPtr FakeBank::new_sound(const std::string& name) {
    auto it = specs_.find(name);
    if (name.empty() || it == specs_.end()) return nullptr;
    return make(it->second);
}

std::shared_ptr<FakeSound> FakeBank::cached(const std::string& name) const {
    auto it = cache_.find(name);
    return it == cache_.end() ? nullptr : it->second;
}

void FakeBank::declare(const SoundSpec& spec, std::optional<double> duration) {
    auto it = specs_.find(spec.name);
    if (it == specs_.end()) {
        specs_.emplace(spec.name, Declared{spec, duration});
        order_.push_back(spec.name);
    } else {
        it->second = Declared{spec, duration};
    }
    if (cache_.erase(spec.name) > 0) {
        cache_order_.erase(std::find(cache_order_.begin(), cache_order_.end(), spec.name));
    }
}

bool FakeBank::ensure(const std::string& name, const std::string& rel_path, bool spatialized) {
    if (has(name)) return true;
    std::string path = join(data_root_, rel_path);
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

std::size_t FakeBank::preload() {
    std::size_t n = 0;
    for (const auto& name : order_) {
        if (specs_.at(name).spec.preload) {
            sound(name);
            ++n;
        }
    }
    return n;
}

std::size_t FakeBank::preload_all() {
    for (const auto& name : order_) sound(name);
    return order_.size();
}

std::vector<SoundPtr> FakeBank::live_sounds() const {
    std::vector<SoundPtr> out;
    out.reserve(cache_order_.size());
    for (const auto& name : cache_order_) out.push_back(cache_.at(name));
    return out;
}

void FakeBank::stop_all() {
    for (const auto& s : live_sounds()) s->stop();
}

}  // namespace quorrel
