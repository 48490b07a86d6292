/*
 * Supplies the base bank with FakeSounds on a shared clock and with file lookups that go through
 * the probe or the disk. Lengths given to `declare` are kept by name until `make` needs them, and
 * failed lookups are gathered for `missing`.
 */
#include "sound/fake_bank.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <system_error>

namespace quorrel {

FakeBank::FakeBank(SimClock& clock, std::string data_root, Rng* rng, FileProbe probe)
    : SoundBank(std::move(data_root), rng), clock_(clock), probe_(std::move(probe)) {}

void FakeBank::declare(const SoundSpec& spec, std::optional<double> duration) {
    // This call erases any length stored for the name, so the new one must be stored after it;
    // redeclaring without a duration forgets the old one.
    declare_sound(spec, true);
    if (duration) durations_[spec.name] = *duration;
}

void FakeBank::declare_sound(SoundSpec spec, bool drop_shared) {
    durations_.erase(spec.name);
    SoundBank::declare_sound(std::move(spec), drop_shared);
}

SoundPtr FakeBank::make(const SoundSpec& spec) {
    double duration = 1.0;
    if (auto it = durations_.find(spec.name); it != durations_.end())
        duration = it->second;
    else if (!spec.path.empty() && probe_.seconds)
        duration = probe_.seconds(spec.path);
    return std::make_shared<FakeSound>(clock_, spec.name, spec.path, spec.spatialized, duration);
}

bool FakeBank::file_exists(const std::string& path) const {
    if (probe_.exists) return probe_.exists(path);
    // With the error code, a path that cannot be examined yields false instead of throwing.
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

void FakeBank::nothing_found(std::string_view what) {
    if (std::find(missing_.begin(), missing_.end(), what) == missing_.end()) missing_.emplace_back(what);
}

}  // namespace quorrel
