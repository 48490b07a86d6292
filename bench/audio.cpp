// Figures for the audio foundations: the engine's first open (a loopback
// device, so no sound card is needed) against the reverb fit it used to
// compute there, and decoding speed for a level-sized sound.
#include <stdlib.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "assets/data_layer.h"
#include "audio/audio_engine.h"
#include "audio/decoder.h"
#include "audio/reverb.h"
#include "audio/reverb_fit.h"
#include "stopwatch.h"

using namespace quorrel;
using Clock = std::chrono::steady_clock;

static double ms_since(Clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// The first open in the process, before anything has fitted a reverb.
static bool first_engine_open(const std::filesystem::path& dir) {
    AudioEngineOptions options;
    options.hrtf_dir = (dir / "hrtf").string();
    options.alsoft_config_path = (dir / "alsoft.conf").string();
    options.volume_file = (dir / "audio.json").string();
    AudioEngine engine(options);
    bench::Stopwatch watch;
    try {
        engine.open(false, true);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "the engine did not open: %s\n", e.what());
        return false;
    }
    const bench::Lap open = watch.lap();
    watch.restart();
    // What the open computed before the default room's energy was kept: the
    // impulse response on the full grid and its energy.
    const double full = reverb::energy(
        reverb::impulse_response(REVERB_ROOM_SIZE, REVERB_DAMPENING, 1.0, 524288.0 / reverb::SAMPLE_RATE));
    const bench::Lap fit = watch.lap();
    const double kept = freeverb_energy(REVERB_ROOM_SIZE, REVERB_DAMPENING);
    std::printf("first engine open (loopback): %.1f ms wall, %.1f ms CPU (goal: <= 60 ms CPU)\n",
                open.wall_ms, open.cpu_ms);
    std::printf("full reverb fit it no longer computes: %.1f ms wall, %.1f ms CPU\n", fit.wall_ms,
                fit.cpu_ms);
    std::printf("open CPU now / open CPU with the full fit: %.3f; kept energy off by %.2g relative\n",
                open.cpu_ms / (open.cpu_ms + fit.cpu_ms), std::abs(kept - full) / full);
    return true;
}

int main() {
    char tmpl[] = "/tmp/quorrel_bench_audio_XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    const std::filesystem::path dir = tmpl;
    if (!first_engine_open(dir)) return 1;
    auto t0 = Clock::now();
    for (int i = 0; i < 1000; ++i) reverb_params(REVERB_ROOM_SIZE, REVERB_DAMPENING, REVERB_VOLUME);
    std::printf("reverb_params, cached: %.4f ms per call\n", ms_since(t0) / 1000);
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
