// Figures for the audio foundations: the reverb fit the engine computes when
// it opens, and decoding speed for a level-sized sound.
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "assets/data_layer.h"
#include "audio/decoder.h"
#include "audio/reverb_fit.h"

using namespace quorrel;
using Clock = std::chrono::steady_clock;

static double ms_since(Clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

int main() {
    auto t0 = Clock::now();
    auto params = reverb_params(REVERB_ROOM_SIZE, REVERB_DAMPENING, REVERB_VOLUME);
    std::printf("reverb_params, first call (energy computed): %.1f ms\n", ms_since(t0));
    t0 = Clock::now();
    for (int i = 0; i < 1000; ++i) params = reverb_params(REVERB_ROOM_SIZE, REVERB_DAMPENING, REVERB_VOLUME);
    std::printf("reverb_params, cached: %.4f ms per call\n", ms_since(t0) / 1000);

    char tmpl[] = "/tmp/quorrel_bench_audio_XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    const std::filesystem::path dir = tmpl;
    const std::string m4a = (dir / "ten_seconds.m4a").string();
    const std::string cmd =
        "ffmpeg -nostdin -v error -f lavfi -i sine=frequency=440:sample_rate=44100:duration=10 "
        "-ac 2 -c:a aac -y " +
        m4a;
    if (std::system(cmd.c_str()) != 0) {
        std::fprintf(stderr, "ffmpeg could not make the test sound\n");
        return 1;
    }
    const int runs = 5;
    t0 = Clock::now();
    for (int i = 0; i < runs; ++i) decode(m4a, true);
    const double disk_ms = ms_since(t0) / runs;
    BinarySource packed{"packed/ten_seconds.m4a", std::make_shared<const Bytes>(read_bytes(m4a))};
    t0 = Clock::now();
    for (int i = 0; i < runs; ++i) decode(packed, true);
    const double memory_ms = ms_since(t0) / runs;
    std::printf("decode 10 s stereo AAC to mono, from disk: %.1f ms (%.0fx real time)\n", disk_ms,
                10000 / disk_ms);
    std::printf("decode 10 s stereo AAC to mono, from memory: %.1f ms (%.0fx real time)\n", memory_ms,
                10000 / memory_ms);
    std::filesystem::remove_all(dir);
    return 0;
}
