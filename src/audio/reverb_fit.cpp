/*
 * Turns a room size, dampening and volume into a list of EFX reverb parameters, then corrects its
 * loudness for the OpenAL Soft version in use. reverb_params takes decay times from the reference
 * model and loudness from freeverb_energy, which keeps its results in a map shared by all calls. A
 * version text goes through openal_soft_version to either makeup lookup, and with_makeup applies
 * such a figure in decibels to a finished list.
 */
#include "audio/reverb_fit.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <map>
#include <stdexcept>
#include <utility>

#include "audio/reverb.h"

namespace quorrel {

namespace {

// Eight seconds: 524288 points, far past the longest room's -60 dB.
constexpr double ENERGY_SECONDS = 524288.0 / reverb::SAMPLE_RATE;

// Integer keys, so that 2.1 and 2.1000001 both become 21000 and share one cache entry.
long long rounded_key(double v) { return std::llround(v * 10000.0); }

// The default room's energy, which every engine open needs: computing it costs
// most of the first open. A test holds it to the full computation.
constexpr double DEFAULT_ROOM_ENERGY = 0.071199206264834058;

}  // namespace

double freeverb_energy(double room_size, double dampening) {
    static std::map<std::pair<long long, long long>, double> cache{
        {{rounded_key(REVERB_ROOM_SIZE), rounded_key(REVERB_DAMPENING)}, DEFAULT_ROOM_ENERGY}};
    const auto key = std::make_pair(rounded_key(room_size), rounded_key(dampening));
    if (auto it = cache.find(key); it != cache.end()) return it->second;
    const double e = reverb::response_energy(room_size, dampening, ENERGY_SECONDS);
    cache.emplace(key, e);
    return e;
}

ReverbParams reverb_params(double room_size, double dampening, double volume) {
    // Clamped before the model is asked, so settings past a limit share that limit's cache entry:
    // a room size of 2.5 is computed as 2.3.
    room_size = std::clamp(room_size, FIT_ROOM_SIZE_MIN, FIT_ROOM_SIZE_MAX);
    dampening = std::clamp(dampening, reverb::DAMPENING_MIN, reverb::DAMPENING_MAX);
    volume = std::clamp(volume, reverb::VOLUME_MIN, reverb::VOLUME_MAX);

    const double mid = reverb::loop_decay(room_size, dampening, EFX_MID_HZ);
    const double hf = reverb::loop_decay(room_size, dampening, EFX_HF_HZ);
    // Energy goes with the square of amplitude, so its root is a linear gain. The default room at
    // volume 1 gives sqrt(0.0712) * 0.9713, about 0.259, which GAIN carries alone while the late
    // gain stays at 1.
    const double total = volume * std::sqrt(freeverb_energy(room_size, dampening)) * EFX_ENERGY_MATCH;
    // The EFX gain stops at 1; whatever loudness it cannot carry goes to the late reverb.
    const double gain = std::min(1.0, total);
    const double late = gain > 0.0 ? std::min(10.0, total / gain) : 1.0;
    const double hf_ratio = mid > 0.0 ? hf / mid : 1.0;

    return {
        {"DECAY_TIME", std::clamp(mid, 0.1, 20.0)},
        {"DECAY_HFRATIO", std::clamp(hf_ratio, 0.1, 2.0)},
        {"GAIN", gain},
        // The model's damping shortens the treble tail; it does not filter the input.
        {"GAINHF", 1.0},
        {"DIFFUSION", 1.0},
        {"DENSITY", 1.0},
        // The model has no early reflections.
        {"REFLECTIONS_GAIN", 0.0},
        {"REFLECTIONS_DELAY", 0.0},
        {"LATE_REVERB_GAIN", late},
        {"LATE_REVERB_DELAY", LATE_REVERB_DELAY},
        {"AIR_ABSORPTION_GAINHF", 1.0},
        {"ROOM_ROLLOFF_FACTOR", 0.0},
        {"DECAY_HFLIMIT", 0.0, true},
    };
}

// Changes its own copy of the list, and throws through param_value when either gain is missing.
// 6.21 dB raises a total of 0.259 to about 0.53, all of it in GAIN; a total of 2.5 would give GAIN
// 1 and late gain 2.5.
ReverbParams with_makeup(ReverbParams params, double db) {
    const double total =
        param_value(params, "GAIN") * param_value(params, "LATE_REVERB_GAIN") * std::pow(10.0, db / 20.0);
    const double gain = std::min(1.0, total);
    const double late = gain > 0.0 ? std::min(10.0, total / gain) : 1.0;
    for (auto& p : params) {
        if (p.name == "GAIN") p.value = gain;
        if (p.name == "LATE_REVERB_GAIN") p.value = late;
    }
    return params;
}

std::optional<std::array<int, 3>> openal_soft_version(const std::string& al_version) {
    const std::string mark = "ALSOFT ";
    const std::size_t at = al_version.find(mark);
    if (at == std::string::npos) return std::nullopt;
    std::array<int, 3> version{};
    std::size_t i = at + mark.size();
    for (std::size_t part = 0; part < version.size(); ++part) {
        if (part > 0) {
            if (i >= al_version.size() || al_version[i] != '.') return std::nullopt;
            ++i;
        }
        const std::size_t digits_from = i;
        long value = 0;
        // Six digits at most keep the value within an int. In the first two parts a seventh digit
        // then fails the test for a dot; text after the third part is ignored.
        while (i < al_version.size() && al_version[i] >= '0' && al_version[i] <= '9' && i - digits_from < 6)
            value = value * 10 + (al_version[i++] - '0');
        if (i == digits_from) return std::nullopt;
        version[part] = static_cast<int>(value);
    }
    return version;
}

static_assert(std::is_sorted(std::begin(MEASURED_REVERB_MAKEUP), std::end(MEASURED_REVERB_MAKEUP),
                             [](const MeasuredMakeup& a, const MeasuredMakeup& b) {
                                 return a.version < b.version;
                             }),
              "the rule for versions not measured reads the table oldest first");

std::optional<double> measured_reverb_makeup_db(const std::optional<std::array<int, 3>>& version) {
    for (const MeasuredMakeup& m : MEASURED_REVERB_MAKEUP)
        if (version && m.version == *version) return m.db;
    return std::nullopt;
}

double estimated_reverb_makeup_db(const std::optional<std::array<int, 3>>& version) {
    // Starting at the oldest entry gives even older versions a figure; later matches replace
    // earlier ones, which needs the sorted table. 1.20.0 gets 6.21, 1.25.0 gets 2.01.
    const MeasuredMakeup* chosen = &MEASURED_REVERB_MAKEUP[0];
    for (const MeasuredMakeup& m : MEASURED_REVERB_MAKEUP)
        if (!version || m.version <= *version) chosen = &m;
    return chosen->db;
}

double param_value(const ReverbParams& params, const std::string& name) {
    for (const auto& p : params)
        if (p.name == name) return p.value;
    throw std::out_of_range("no reverb parameter " + name);
}

}  // namespace quorrel
