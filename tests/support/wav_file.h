#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <vector>

namespace quorrel::testing_support {

inline void put_le(std::ofstream& out, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.put(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// A canonical 16-bit PCM WAV file holding exactly the given interleaved
// samples, so a test knows every sample a decoder must give back.
inline void write_wav(const std::filesystem::path& path, int channels, int rate,
                      const std::vector<std::int16_t>& samples) {
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    const auto data = static_cast<std::uint32_t>(samples.size() * 2);
    out.write("RIFF", 4);
    put_le(out, 36 + data, 4);
    out.write("WAVEfmt ", 8);
    put_le(out, 16, 4);
    put_le(out, 1, 2);
    put_le(out, static_cast<std::uint32_t>(channels), 2);
    put_le(out, static_cast<std::uint32_t>(rate), 4);
    put_le(out, static_cast<std::uint32_t>(rate * channels * 2), 4);
    put_le(out, static_cast<std::uint32_t>(channels * 2), 2);
    put_le(out, 16, 2);
    out.write("data", 4);
    put_le(out, data, 4);
    for (auto s : samples) put_le(out, static_cast<std::uint16_t>(s), 2);
}

}  // namespace quorrel::testing_support
