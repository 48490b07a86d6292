#include "audio/pcm.h"

#include <algorithm>
#include <cstring>

namespace quorrel {

std::vector<std::uint8_t> Pcm::tobytes() const {
    std::vector<std::uint8_t> out(samples.size() * sizeof(std::int16_t));
    if (!out.empty()) std::memcpy(out.data(), samples.data(), out.size());
    return out;
}

namespace {

// sum / n rounded to the nearest integer, ties to even, in exact integers.
std::int64_t divide_round_half_even(std::int64_t sum, std::int64_t n) {
    std::int64_t q = sum / n;
    std::int64_t r = sum % n;
    if (r < 0) {  // make the remainder non-negative so q is the floor
        r += n;
        q -= 1;
    }
    const std::int64_t twice = 2 * r;
    if (twice > n || (twice == n && (q & 1) != 0)) q += 1;
    return q;
}

}  // namespace

Pcm to_mono(const Pcm& pcm, const std::string& policy) {
    if (pcm.channels == 1) return pcm;
    Pcm out;
    out.channels = 1;
    out.sample_rate = pcm.sample_rate;
    const std::size_t frames = pcm.frames();
    out.samples.resize(frames);
    if (pcm.channels <= 0) return out;
    if (policy == "first") {
        for (std::size_t f = 0; f < frames; ++f) out.samples[f] = pcm.at(f, 0);
        return out;
    }
    for (std::size_t f = 0; f < frames; ++f) {
        std::int64_t sum = 0;
        for (int c = 0; c < pcm.channels; ++c) sum += pcm.at(f, c);
        const std::int64_t mean = divide_round_half_even(sum, pcm.channels);
        out.samples[f] = static_cast<std::int16_t>(std::clamp<std::int64_t>(mean, -32768, 32767));
    }
    return out;
}

}  // namespace quorrel
