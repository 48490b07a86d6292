#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace quorrel {

// Decoded audio ready for upload: signed 16-bit samples, frames by channels,
// stored interleaved, at the file's own rate.
struct Pcm {
    std::vector<std::int16_t> samples;
    int channels = 1;
    int sample_rate = 0;

    std::size_t frames() const {
        return channels > 0 ? samples.size() / static_cast<std::size_t>(channels) : 0;
    }
    double duration() const {
        return sample_rate > 0 ? static_cast<double>(frames()) / static_cast<double>(sample_rate) : 0.0;
    }
    std::int16_t at(std::size_t frame, int channel) const {
        return samples[frame * static_cast<std::size_t>(channels) + static_cast<std::size_t>(channel)];
    }
    // The raw interleaved samples in the machine's byte order, as the audio
    // library takes a 16-bit buffer.
    std::vector<std::uint8_t> tobytes() const;
};

// Folds to one channel. `first` keeps the first channel; any other policy
// (the engine's `average`) takes each frame's exact mean, halves rounded to
// the even neighbour. A one-channel Pcm comes back unchanged.
Pcm to_mono(const Pcm& pcm, const std::string& policy = "average");
// The same folding of `frames` interleaved frames of `channels`, appended to `out`.
void append_mono(const std::int16_t* interleaved, std::size_t frames, int channels, const std::string& policy,
                 std::vector<std::int16_t>& out);

}  // namespace quorrel
