#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace quorrel {

// Fits the device's EFX reverb to the reference model (reverb.h): decay at
// 1 kHz and 5 kHz, loudness from the model's energy, onset at its first comb.

constexpr double REVERB_ROOM_SIZE = 2.1;
constexpr double REVERB_DAMPENING = 5.0;
constexpr double REVERB_VOLUME = 1.0;
constexpr double FIT_ROOM_SIZE_MIN = 0.01;
constexpr double FIT_ROOM_SIZE_MAX = 2.3;
// Measured: matches the EFX reverb's loudness to the model's energy.
constexpr double EFX_ENERGY_MATCH = 0.9713;
constexpr double EFX_MID_HZ = 1000.0;
constexpr double EFX_HF_HZ = 5000.0;
constexpr double LATE_REVERB_DELAY = 1116.0 / 44100.0;

// One EFX reverb parameter, named by what follows AL_REVERB_.
struct EfxParam {
    std::string name;
    double value;
    bool integer = false;  // written with the integer setter
};
// In the order the engine writes them onto its effect.
using ReverbParams = std::vector<EfxParam>;

// The model's impulse-response energy at volume 1, cached for the program's
// life by the pair rounded to 4 decimals; the first call for a pair computes
// with its own unrounded values.
double freeverb_energy(double room_size, double dampening);

ReverbParams reverb_params(double room_size, double dampening, double volume);

// OpenAL Soft's EFX reverb gives out less than the loudness the fit asks of
// it, by an amount that changed between its versions: an impulse sent only to
// the reverb leaves this much less energy in the two ears together than the
// model's impulse response (the engine's loopback test prints the rest it
// measures). The engine makes that up on the effect's own gains, since a send
// cannot rise above 1. Measured for the libraries the game is built with;
// the engine measures any other at open (efx_reverb.h).
struct MeasuredMakeup {
    std::array<int, 3> version;
    double db;
};
inline constexpr MeasuredMakeup MEASURED_REVERB_MAKEUP[] = {
    {{1, 19, 1}, 6.21},  // Debian 12's, which the Linux game loads
    {{1, 24, 2}, 2.01},  // the Windows game's own soft_oal.dll
};

// The library's version in its AL_VERSION text ("1.1 ALSOFT 1.19.1");
// absent when the text names none.
std::optional<std::array<int, 3>> openal_soft_version(const std::string& al_version);

// The figure measured for exactly that version; absent for any other.
std::optional<double> measured_reverb_makeup_db(const std::optional<std::array<int, 3>>& version);

// A guess for a version not measured, used when it cannot be measured at
// open either: the figure of the newest measured version not newer than it
// (the oldest measured's when it is older than all); a library that names
// no version counts as newer than every one measured.
double estimated_reverb_makeup_db(const std::optional<std::array<int, 3>>& version);

// The parameters with their loudness (GAIN times LATE_REVERB_GAIN) raised by
// `db`, GAIN carrying what it can up to 1 and the late gain the rest, up to 10.
ReverbParams with_makeup(ReverbParams params, double db);

// The value of one named parameter; throws std::out_of_range when absent.
double param_value(const ReverbParams& params, const std::string& name);

}  // namespace quorrel
