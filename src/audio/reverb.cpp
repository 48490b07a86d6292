/*
 * Evaluates one reverb model in two forms: sample by sample through delay lines, and as a
 * closed-form frequency response. Both take their gains from the same clamped coefficients, so a
 * change to the comb or allpass arithmetic in one form has to be made in the other. The response
 * feeds an inverse transform for the impulse response and a sum over bins for its energy. The
 * decay estimate needs only the comb loop's gain. Nothing is kept between calls.
 */
#include "audio/reverb.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <stdexcept>

namespace quorrel::reverb {

// Room 2.1 and dampening 5 give feedback 2.1 * 0.28 + 0.3 = 0.888 and damp1 0.02. The clamps hold
// feedback within 0.3 to 0.944, below 1, so the comb loops die away.
Coefficients coefficients(double room_size, double dampening) {
    room_size = std::clamp(room_size, 0.0, ROOM_SIZE_MAX);
    dampening = std::clamp(dampening, DAMPENING_MIN, DAMPENING_MAX);
    return {room_size * ROOM_SCALE + ROOM_OFFSET, dampening * DAMP_SCALE};
}

namespace {

// A delay line read and written at one index that wraps around.
struct DelayLine {
    std::vector<double> buffer;
    std::size_t index = 0;
    explicit DelayLine(int length) : buffer(static_cast<std::size_t>(length), 0.0) {}
    double read() const { return buffer[index]; }
    // Overwrites the slot that read() returns, so read first; the value comes back buffer.size()
    // calls later.
    void write_and_advance(double v) {
        buffer[index] = v;
        if (++index == buffer.size()) index = 0;
    }
};

}  // namespace

// Delay lines start silent on each call and output stops with the input, so append zeros to keep
// the tail. A unit impulse first shows at sample 1116, as -0.015 at volume 1.
std::vector<double> process(const std::vector<double>& samples, double room_size, double dampening,
                            double volume) {
    const Coefficients c = coefficients(room_size, dampening);
    const double damp2 = c.damp2();
    std::vector<DelayLine> combs, allpasses;
    for (int d : COMB_TUNING) combs.emplace_back(d);
    for (int d : ALLPASS_TUNING) allpasses.emplace_back(d);
    std::array<double, COMB_TUNING.size()> stores{};

    std::vector<double> out;
    out.reserve(samples.size());
    for (double x : samples) {
        const double in = x * FIXED_GAIN;
        double acc = 0.0;
        for (std::size_t i = 0; i < combs.size(); ++i) {
            const double o = combs[i].read();
            // The two weights sum to 1, so the filter passes DC unchanged. Only the fed-back
            // signal is damped; the comb's output is the raw o.
            stores[i] = o * damp2 + stores[i] * c.damp1;
            combs[i].write_and_advance(in + stores[i] * c.feedback);
            acc += o;
        }
        for (auto& ap : allpasses) {
            const double b = ap.read();
            // Must run before acc is replaced, since the line stores this stage's input.
            ap.write_and_advance(acc + b * ALLPASS_FEEDBACK);
            acc = b - acc;
        }
        out.push_back(acc * volume);
    }
    return out;
}

std::vector<std::complex<double>> transfer(double room_size, double dampening, std::size_t n) {
    if (n == 0) throw std::invalid_argument("transfer needs a grid of at least one point");
    const Coefficients c = coefficients(room_size, dampening);
    const double damp2 = c.damp2();
    std::vector<std::complex<double>> h(n / 2 + 1);
    for (std::size_t k = 0; k < h.size(); ++k) {
        const double w = 2.0 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(n);
        // One sample of delay, the inverse of the usual z.
        const std::complex<double> z = std::polar(1.0, -w);
        const std::complex<double> lp = damp2 / (1.0 - c.damp1 * z);
        std::complex<double> sum = 0.0;
        for (int d : COMB_TUNING) {
            // Powers of z on the unit circle straight from the angle, so long
            // delays do not accumulate rounding from repeated multiplication.
            const std::complex<double> zd = std::polar(1.0, -w * d);
            // Solves o = zd * (in + feedback * lp * o) for o / in. At DC with feedback 0.888 each
            // comb gives 1 / 0.112, about 8.93.
            sum += zd / (1.0 - c.feedback * lp * zd);
        }
        for (int d : ALLPASS_TUNING) {
            const std::complex<double> zd = std::polar(1.0, -w * d);
            sum *= ((1.0 + ALLPASS_FEEDBACK) * zd - 1.0) / (1.0 - ALLPASS_FEEDBACK * zd);
        }
        h[k] = FIXED_GAIN * sum;
    }
    return h;
}

namespace {

// Twelve seconds is 529200 samples, which rounds up to 1048576; zero or negative seconds give 1.
std::size_t grid_size(double seconds) {
    const double wanted = std::max(1.0, std::ceil(seconds * SAMPLE_RATE));
    std::size_t n = 1;
    while (static_cast<double>(n) < wanted) n *= 2;
    return n;
}

}  // namespace

// Audio longer than the grid wraps round onto its start, so seconds must outlast the decay.
std::vector<double> impulse_response(double room_size, double dampening, double volume, double seconds) {
    const std::size_t n = grid_size(seconds);

    std::vector<std::complex<double>> spectrum = transfer(room_size, dampening, n);
    std::vector<double> out(n);
    // FFTW_ESTIMATE plans without touching the arrays; a measuring plan would overwrite the
    // spectrum already filled in.
    fftw_plan plan = fftw_plan_dft_c2r_1d(
        static_cast<int>(n), reinterpret_cast<fftw_complex*>(spectrum.data()), out.data(), FFTW_ESTIMATE);
    if (!plan) throw std::runtime_error("FFTW could not plan an inverse transform");
    fftw_execute(plan);
    fftw_destroy_plan(plan);
    // FFTW's inverse is unnormalised.
    const double scale = volume / static_cast<double>(n);
    for (double& v : out) v *= scale;
    return out;
}

double energy(const std::vector<double>& impulse_response) {
    double sum = 0.0;
    for (double v : impulse_response) sum += v * v;
    return sum;
}

double response_energy(double room_size, double dampening, double seconds) {
    const std::size_t n = grid_size(seconds);
    const auto h = transfer(room_size, dampening, n);
    // Every bin but DC and, on an even grid, Nyquist stands for itself and its
    // mirror image. The real transform reads only the real part of those two.
    double sum = h.front().real() * h.front().real();
    // With n = 8 there are five bins: 1 to 3 count twice, 0 and 4 once.
    const std::size_t paired_end = n % 2 == 0 ? h.size() - 1 : h.size();
    for (std::size_t k = 1; k < paired_end; ++k) sum += 2.0 * std::norm(h[k]);
    if (n % 2 == 0 && n > 1) sum += h.back().real() * h.back().real();
    return sum / static_cast<double>(n);
}

// Each trip round a comb scales the signal by g, so 60 dB takes -3 / log10(g) trips of d samples.
// At 0 Hz with feedback 0.888 that is about 58 trips, averaging 1.73 s.
double loop_decay(double room_size, double dampening, double frequency_hz) {
    const Coefficients c = coefficients(room_size, dampening);
    const double w = 2.0 * std::numbers::pi * frequency_hz / SAMPLE_RATE;
    const double mag = (1.0 - c.damp1) / std::abs(1.0 - c.damp1 * std::polar(1.0, -w));
    const double g = c.feedback * mag;
    // At g = 1 the logarithm is zero, and above it the time would come out negative.
    if (g >= 1.0) return std::numeric_limits<double>::infinity();
    if (g <= 0.0) return 0.0;
    double total = 0.0;
    for (int d : COMB_TUNING) total += -3.0 * d / (SAMPLE_RATE * std::log10(g));
    return total / static_cast<double>(COMB_TUNING.size());
}

}  // namespace quorrel::reverb
