// Reads every file of a data pack of a few megabytes through the data layer
// and reports the throughput. Each read is one slice of the pack and one
// decryption, so the figure should be close to the cipher's own speed.
//
//   bench_pack_read [MEGABYTES] [ROUNDS]
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "assets/data_layer.h"
#include "assets/pack.h"
#include "util/chacha20.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Builds a folder of made-up sounds, packs it, mounts the pack and times three things: writing,
// mounting and repeatedly reading each file. The reads name paths under "gamedata", a folder that
// is never created on disk, so they can only succeed through the mounted pack. The same number of
// bytes then goes through ChaCha20 alone, which gives the figure to hold the read speed against.
// The mount is shared state in the data layer, so the order has to stay write, mount, read,
// unmount.
static double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

int main(int argc, char** argv) {
    const double megabytes = argc > 1 ? std::atof(argv[1]) : 6.0;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 20;

    std::string tmpl = (fs::temp_directory_path() / "quorrel-bench-XXXXXX").string();
    // mkdtemp replaces the six X's inside tmpl itself, so the string must be writable and must
    // outlive the call.
    const fs::path dir = mkdtemp(tmpl.data());

    // A plausible mix: many short sounds and a few long ones.
    std::mt19937 rng(7);
    const auto total = static_cast<std::size_t>(megabytes * 1024 * 1024);
    std::size_t written = 0;
    std::vector<std::string> names;
    for (int i = 0; written < total; ++i) {
        // Multiplication and remainder run left to right: i = 91 gives 90,727 % 90,000 = 727, so
        // 40,727 bytes. Short files stay between 40,000 and 129,999 bytes. The min cuts the last
        // file so that written ends exactly on total.
        const std::size_t size =
            std::min<std::size_t>(total - written, i % 10 == 0 ? 700'000 : 40'000 + i * 997 % 90'000);
        const std::string name =
            "quorrel_sounds/set" + std::to_string(i % 4) + "/sound_" + std::to_string(i) + ".m4a";
        std::vector<char> bytes(size);
        for (char& b : bytes) b = static_cast<char>(rng());
        fs::create_directories((dir / "src" / name).parent_path());
        std::ofstream(dir / "src" / name, std::ios::binary)
            .write(bytes.data(), static_cast<std::streamsize>(size));
        names.push_back(name);
        written += size;
    }

    auto start = Clock::now();
    const std::size_t count = quorrel::write_pack(dir / "src", dir / "gamedata.pak");
    const double write_s = seconds_since(start);

    start = Clock::now();
    // read_bytes runs before mount is entered, so the pack itself comes from disk, and its loading
    // counts in the mount time.
    quorrel::mount(std::make_shared<const quorrel::Pack>(quorrel::read_bytes((dir / "gamedata.pak").string()),
                                                         "gamedata.pak"),
                   (dir / "gamedata").string());
    const double mount_s = seconds_since(start);

    std::size_t bytes_read = 0;
    start = Clock::now();
    for (int r = 0; r < rounds; ++r)
        for (const std::string& name : names)
            bytes_read += quorrel::read_bytes((dir / "gamedata" / name).string()).size();
    const double read_s = seconds_since(start);

    // The cipher alone over the same amount, for comparison.
    const std::vector<std::uint8_t> key(32, 1), nonce(12, 2);
    std::vector<std::uint8_t> buffer(written);
    start = Clock::now();
    // The buffer is both input and output, so the cipher works in place and no second allocation
    // is timed.
    for (int r = 0; r < rounds; ++r) quorrel::chacha20::crypt_into(key, nonce, buffer, buffer.data());
    const double cipher_s = seconds_since(start);

    const double mb = static_cast<double>(written) / (1024 * 1024);
    std::printf("pack: %zu files, %.1f MB\n", count, mb);
    std::printf("write_pack:        %8.1f ms (%.0f MB/s)\n", write_s * 1000, mb / write_s);
    std::printf("mount:             %8.2f ms (file read whole, table decrypted)\n", mount_s * 1000);
    std::printf("read every file:   %8.2f ms per round, %.0f MB/s (%d rounds)\n", read_s * 1000 / rounds,
                static_cast<double>(bytes_read) / (1024 * 1024) / read_s, rounds);
    std::printf("cipher alone:      %8.2f ms per round, %.0f MB/s\n", cipher_s * 1000 / rounds,
                mb * rounds / cipher_s);

    quorrel::unmount();
    std::error_code ec;
    // The error_code form keeps a failed clean-up from throwing once the figures are printed.
    fs::remove_all(dir, ec);
    return 0;
}
