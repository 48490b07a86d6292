/*
 * Streams 16-bit PCM to disk behind a 44-byte header that is written twice. The constructor writes
 * it with a data size of zero to reserve its place, `write` appends converted samples and counts
 * them in `samples_`, and `close` rewrites it once the count is final. A file whose `close` never
 * ran therefore still states an empty data chunk.
 */
#include "sim/wav_writer.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <stdexcept>

namespace quorrel {

namespace {

// Emits the low `bytes` bytes of `v`, least significant first, as RIFF requires whatever the
// host's byte order: 16 in 4 bytes becomes 10 00 00 00 in hex.
void put(std::vector<char>& out, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

}  // namespace

WavWriter::WavWriter(const std::filesystem::path& path, int channels, int sample_rate)
    : path_(path), channels_(channels), sample_rate_(sample_rate) {
    out_.open(path, std::ios::binary | std::ios::trunc);
    if (!out_) throw std::runtime_error("could not write " + path.string());
    write_header();
}

// An exception leaving a destructor would end the program, so a failed close is swallowed here; a
// caller who needs to know of it must call `close` first.
WavWriter::~WavWriter() {
    if (out_.is_open()) {
        try {
            close();
        } catch (...) {
        }
    }
}

void WavWriter::write_header() {
    // A WAV file cannot say more than 4 GiB; a longer render keeps the
    // largest size it can state.
    const std::int64_t data =
        std::min<std::int64_t>(samples_ * 2, std::numeric_limits<std::uint32_t>::max() - 36);
    std::vector<char> h;
    h.insert(h.end(), {'R', 'I', 'F', 'F'});
    put(h, static_cast<std::uint32_t>(36 + data), 4);
    h.insert(h.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put(h, 16, 4);
    put(h, 1, 2);  // integer PCM
    put(h, static_cast<std::uint32_t>(channels_), 2);
    put(h, static_cast<std::uint32_t>(sample_rate_), 4);
    // Bytes per second, then bytes per frame: 48000 Hz stereo gives 192000 and 4.
    put(h, static_cast<std::uint32_t>(sample_rate_ * channels_ * 2), 4);
    put(h, static_cast<std::uint32_t>(channels_ * 2), 2);
    put(h, 16, 2);
    h.insert(h.end(), {'d', 'a', 't', 'a'});
    put(h, static_cast<std::uint32_t>(data), 4);
    out_.seekp(0);
    out_.write(h.data(), static_cast<std::streamsize>(h.size()));
    out_.seekp(0, std::ios::end);
}

void WavWriter::write(const std::vector<float>& interleaved) {
    buffer_.clear();
    buffer_.reserve(interleaved.size() * 2);
    for (float s : interleaved) {
        const float clipped = std::isfinite(s) ? std::clamp(s, -1.0f, 1.0f) : 0.0f;
        // Scaling by 32767 keeps both ends within 16 bits: 1.0 gives 32767, -1.0 gives -32767, and
        // 0.5 gives 16383.5, rounded to 16384.
        const auto v = static_cast<std::int16_t>(std::lround(clipped * 32767.0f));
        const auto u = static_cast<std::uint16_t>(v);
        buffer_.push_back(static_cast<char>(u & 0xFF));
        buffer_.push_back(static_cast<char>(u >> 8));
    }
    out_.write(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
    samples_ += static_cast<std::int64_t>(interleaved.size());
}

void WavWriter::close() {
    if (!out_.is_open()) return;
    write_header();
    out_.flush();
    // The stream's state is read before it is closed, and the throw comes after, so the destructor
    // finds the file closed and does not try again.
    const bool ok = static_cast<bool>(out_);
    out_.close();
    if (!ok) throw std::runtime_error("could not write " + path_.string());
}

}  // namespace quorrel
