/*
 * Folds interleaved 16-bit frames to one channel and copies samples out as bytes. to_mono passes a
 * whole Pcm to append_mono, which grows the caller's vector and so can be called block after block
 * on one output. Its stereo and general averaging paths round alike.
 */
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
    // Sum 6 over 4 gives q 1 and r 2, a tie with q odd, so 2; sum -7 over 4 is floored to q -2 and
    // r 1, and stays -2.
    if (twice > n || (twice == n && (q & 1) != 0)) q += 1;
    return q;
}

}  // namespace

// interleaved must not point into out, whose storage the resize can move.
void append_mono(const std::int16_t* interleaved, std::size_t frames, int channels, const std::string& policy,
                 std::vector<std::int16_t>& out) {
    const std::size_t start = out.size();
    out.resize(start + frames);
    // The resize has zeroed the new frames, so without channels they stay silent.
    if (channels <= 0) return;
    std::int16_t* dst = out.data() + start;
    const auto ch = static_cast<std::size_t>(channels);
    if (policy == "first") {
        for (std::size_t f = 0; f < frames; ++f) dst[f] = interleaved[f * ch];
        return;
    }
    if (ch == 2) {
        // Stereo, nearly every folded sound: the same rounding without a
        // division, so the loop vectorises.
        for (std::size_t f = 0; f < frames; ++f) {
            const int sum = interleaved[2 * f] + interleaved[2 * f + 1];
            const int floor_half = sum >> 1;
            // Rounds up only when the sum is odd and its floored half is odd too: 1 and 2 give 2,
            // and so do 2 and 3.
            dst[f] = static_cast<std::int16_t>(floor_half + (sum & floor_half & 1));
        }
        return;
    }
    for (std::size_t f = 0; f < frames; ++f) {
        std::int64_t sum = 0;
        for (std::size_t c = 0; c < ch; ++c) sum += interleaved[f * ch + c];
        const std::int64_t mean = divide_round_half_even(sum, channels);
        dst[f] = static_cast<std::int16_t>(std::clamp<std::int64_t>(mean, -32768, 32767));
    }
}

Pcm to_mono(const Pcm& pcm, const std::string& policy) {
    if (pcm.channels == 1) return pcm;
    Pcm out;
    out.channels = 1;
    out.sample_rate = pcm.sample_rate;
    if (pcm.channels <= 0) {
        out.samples.resize(pcm.frames());
        return out;
    }
    append_mono(pcm.samples.data(), pcm.frames(), pcm.channels, policy, out.samples);
    return out;
}

}  // namespace quorrel
