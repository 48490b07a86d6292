#pragma once

#include <array>
#include <complex>
#include <vector>

namespace quorrel {

// The reference reverb: a reduced Freeverb (six low-pass-feedback combs in
// parallel, then three allpasses in series) that defines what the game's
// three reverb numbers mean. The device's reverb is fitted to it (reverb_fit.h).
namespace reverb {

constexpr int SAMPLE_RATE = 44100;
constexpr std::array<int, 6> COMB_TUNING{1116, 1188, 1277, 1356, 1422, 1491};
constexpr std::array<int, 3> ALLPASS_TUNING{556, 441, 341};
constexpr double ALLPASS_FEEDBACK = 0.5;
constexpr double FIXED_GAIN = 0.015;
constexpr double ROOM_SCALE = 0.28;
constexpr double ROOM_OFFSET = 0.3;
constexpr double DAMP_SCALE = 0.004;
constexpr double ROOM_SIZE_MAX = 2.3;
constexpr double DAMPENING_MIN = 0.0;
constexpr double DAMPENING_MAX = 100.0;
constexpr double VOLUME_MIN = 0.0;
constexpr double VOLUME_MAX = 8.0;

struct Coefficients {
    double feedback;  // comb loop gain
    double damp1;     // weight of the damping filter's previous output
    double damp2() const { return 1.0 - damp1; }
};

// Room size is clamped to 0..ROOM_SIZE_MAX and dampening to 0..100.
Coefficients coefficients(double room_size, double dampening);

// The model run sample by sample: the definition the closed form is checked against.
std::vector<double> process(const std::vector<double>& samples, double room_size, double dampening,
                            double volume = 1.0);

// Frequency response at volume 1 on the n/2 + 1 bins of an n-point real transform.
std::vector<std::complex<double>> transfer(double room_size, double dampening, std::size_t n);

// Inverse transform of the response on the smallest power-of-two grid that
// holds `seconds` of audio, times the volume.
std::vector<double> impulse_response(double room_size, double dampening, double volume = 1.0,
                                     double seconds = 12.0);

double energy(const std::vector<double>& impulse_response);

// The energy of impulse_response(room_size, dampening, 1.0, seconds) taken
// from the response itself (Parseval), without the inverse transform.
double response_energy(double room_size, double dampening, double seconds);

// Time to fall by 60 dB at one frequency, averaged over the combs; infinite
// when the comb loop does not lose energy at that frequency.
double loop_decay(double room_size, double dampening, double frequency_hz);

}  // namespace reverb
}  // namespace quorrel
