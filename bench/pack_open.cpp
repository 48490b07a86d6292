// Opens data packs of 1,000 and 100,000 entries, built in the run, and
// reports the time per entry of each. Opening reads and checks the whole
// table, so it should cost the same per entry whatever the pack's size: a
// ratio near 1 says linear, one near 100 quadratic.
//
//   bench_pack_open [SMALL] [LARGE]
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "assets/data_layer.h"
#include "assets/pack.h"
#include "stopwatch.h"

namespace fs = std::filesystem;

namespace {

// A pack of `entries` small files, spread over folders the way sounds are.
quorrel::Bytes make_pack(const fs::path& dir, std::size_t entries) {
    const fs::path src = dir / ("src" + std::to_string(entries));
    for (std::size_t i = 0; i < entries; ++i) {
        const fs::path file =
            src / ("set" + std::to_string(i % 100)) / ("sound_" + std::to_string(i) + ".wav");
        if (i < 100) fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << "RIFF" << i;
    }
    const fs::path pack = dir / ("p" + std::to_string(entries) + ".pak");
    quorrel::write_pack(src, pack);
    fs::remove_all(src);
    return quorrel::read_bytes(pack.string());
}

struct PerEntry {
    double wall_us = 0.0;
    double cpu_us = 0.0;
};

// The best of a few rounds, each opening the pack often enough to take a
// while: other work on the machine only ever adds time.
PerEntry time_open(const quorrel::Bytes& bytes, std::size_t entries, int opens) {
    PerEntry best{1e300, 1e300};
    for (int round = 0; round < 3; ++round) {
        const quorrel::bench::Stopwatch watch;
        std::size_t seen = 0;
        for (int k = 0; k < opens; ++k) seen += quorrel::Pack(bytes, "bench.pak").count();
        const quorrel::bench::Lap lap = watch.lap();
        if (seen != entries * static_cast<std::size_t>(opens)) {
            std::fprintf(stderr, "bench_pack_open: the pack lists %zu entries, not %zu\n",
                         seen / static_cast<std::size_t>(opens), entries);
            std::exit(1);
        }
        const double n = static_cast<double>(seen);
        best.wall_us = std::min(best.wall_us, lap.wall_ms * 1e3 / n);
        best.cpu_us = std::min(best.cpu_us, lap.cpu_ms * 1e3 / n);
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t small = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1'000;
    const std::size_t large = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 100'000;
    if (small == 0 || large < small) {
        std::fprintf(stderr, "usage: bench_pack_open [SMALL] [LARGE], 0 < SMALL <= LARGE\n");
        return 2;
    }
    std::string tmpl = (fs::temp_directory_path() / "quorrel-bench-XXXXXX").string();
    const fs::path dir = mkdtemp(tmpl.data());

    std::printf("building packs of %zu and %zu entries...\n", small, large);
    std::fflush(stdout);
    const quorrel::Bytes small_pack = make_pack(dir, small);
    const quorrel::Bytes large_pack = make_pack(dir, large);
    // About as many entries opened in all for each.
    const int small_opens = static_cast<int>(std::max<std::size_t>(1, large / small));
    const PerEntry s = time_open(small_pack, small, small_opens);
    const PerEntry l = time_open(large_pack, large, 1);
    fs::remove_all(dir);

    std::printf("%-22s %12s %12s\n", "open, per entry", "wall us", "cpu us");
    std::printf("%-22s %12.3f %12.3f\n", (std::to_string(small) + " entries").c_str(), s.wall_us, s.cpu_us);
    std::printf("%-22s %12.3f %12.3f\n", (std::to_string(large) + " entries").c_str(), l.wall_us, l.cpu_us);
    std::printf("ratio large/small      %12.2f %12.2f   (near 1: linear; %.0f: quadratic)\n",
                l.wall_us / s.wall_us, l.cpu_us / s.cpu_us,
                static_cast<double>(large) / static_cast<double>(small));
    return 0;
}
