#pragma once

#include <cstdint>
#include <optional>

#include "assets/data_layer.h"

namespace quorrel {

// How many sample frames the decoder will make of a sound file, at which rate.
struct SoundLength {
    std::int64_t frames = 0;
    int sample_rate = 0;

    double seconds() const {
        return sample_rate > 0 ? static_cast<double>(frames) / static_cast<double>(sample_rate) : 0.0;
    }
    friend bool operator==(const SoundLength&, const SoundLength&) = default;
};

// The length of a sound in one of the forms the game ships, read from its
// header alone: AAC-LC in an MP4/M4A file with a single edit (the encoder's
// priming trimmed as the decoder trims it), or integer or float PCM in a WAV
// file. Absent for any other file and for anything the header leaves in
// doubt (several edits, odd chunks, sample data past the end of the file...),
// so that the caller can ask the decoder instead. Never throws on bad data;
// a file that cannot be read at all is absent too.
std::optional<SoundLength> header_length(const BinarySource& source);

}  // namespace quorrel
