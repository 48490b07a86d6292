#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <vector>

namespace quorrel {

// Writes interleaved float samples as a 16-bit PCM WAV file, block by block,
// so an hour of audio never sits in memory. Samples beyond full scale are
// clipped. The header's sizes are filled in by `close`.
class WavWriter {
public:
    // Throws a std::runtime_error when the file cannot be created.
    WavWriter(const std::filesystem::path& path, int channels, int sample_rate);
    ~WavWriter();
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    void write(const std::vector<float>& interleaved);
    // Finishes the header; throws a std::runtime_error when the file could not be written.
    void close();

    std::int64_t frames() const { return samples_ / channels_; }

private:
    void write_header();

    std::filesystem::path path_;
    std::ofstream out_;
    int channels_;
    int sample_rate_;
    std::int64_t samples_ = 0;
    std::vector<char> buffer_;
};

}  // namespace quorrel
