// How fast a level's sounds become playable: a bank over a playlist of AAC
// files (about three minutes of audio, as a large level has) is declared,
// decoded and uploaded on a loopback engine, and the figure is audio seconds
// made ready per wall-clock second.
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "audio/al_sound_bank.h"
#include "audio/audio_engine.h"
#include "audio/decoder.h"

using namespace quorrel;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

static double seconds_since(Clock::time_point t0) {
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

int main() {
    char tmpl[] = "/tmp/quorrel_bench_bank_XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    const fs::path dir = tmpl;
    const fs::path sounds = dir / "data" / "quorrel_sounds" / "level";
    fs::create_directories(sounds);
    fs::create_directories(dir / "data" / "meta" / "S3DPlayListModel");
    fs::create_directories(dir / "hrtf");
    fs::copy_file("/usr/share/openal/hrtf/default-44100.mhr", dir / "hrtf" / "bench_set.mhr");

    // 48 files: footsteps, lines, loops; stereo sources folded for positioned use.
    const int files = 48;
    std::string playlist = "(playlist (name bench_level)\n";
    double audio_seconds = 0.0;
    for (int i = 0; i < files; ++i) {
        const double length = i % 4 == 0 ? 10.0 : 2.0 + (i % 3);
        const int channels = i % 2 + 1;
        const std::string name = "sound_" + std::to_string(i);
        const std::string cmd =
            "ffmpeg -nostdin -v error -f lavfi -i sine=frequency=" + std::to_string(200 + 10 * i) +
            ":sample_rate=44100:duration=" + std::to_string(length) + " -ac " + std::to_string(channels) +
            " -c:a aac -y '" + (sounds / (name + ".m4a")).string() + "'";
        if (std::system(cmd.c_str()) != 0) {
            std::fprintf(stderr, "ffmpeg could not make %s\n", name.c_str());
            return 1;
        }
        playlist += "(sound (spatialized " + std::string(i % 5 == 0 ? "0" : "1") +
                    ") (bundle (path quorrel_sounds/level) (name " + name + ")))\n";
        audio_seconds += length;
    }
    playlist += ")\n";
    std::ofstream(dir / "data" / "meta" / "S3DPlayListModel" / "bench_level.S3DPlayListModel#0.sexp")
        << playlist;

    AudioEngineOptions options;
    options.hrtf_dir = (dir / "hrtf").string();
    options.alsoft_config_path = (dir / "alsoft.ini").string();
    options.volume_file = (dir / "config" / "audio.json").string();
    options.hrtf_name = "bench_set";
    AudioEngine engine(options);
    auto t0 = Clock::now();
    engine.open(true, true);
    std::printf("engine open (device, context, reverb fit): %.1f ms\n", 1000 * seconds_since(t0));

    const int runs = 3;
    double best = 1e9;
    for (int run = 0; run < runs; ++run) {
        // A fresh engine cache each run, as at a level's first load.
        engine.close();
        engine.open(true, true);
        t0 = Clock::now();
        AlSoundBank bank(engine, (dir / "data").string());
        bank.load_playlist("bench_level");
        const std::size_t n = bank.preload_all();
        const double took = seconds_since(t0);
        best = std::min(best, took);
        std::printf("run %d: %zu sounds, %.1f s of audio, loaded in %.1f ms\n", run + 1, n, audio_seconds,
                    1000 * took);
    }
    std::printf("bank load: %.0f audio seconds per wall second (best of %d)\n", audio_seconds / best, runs);

    // The share of that time that is FFmpeg's decoding alone.
    t0 = Clock::now();
    for (int i = 0; i < files; ++i)
        decode((sounds / ("sound_" + std::to_string(i) + ".m4a")).string(), i % 5 != 0);
    std::printf("decoding alone: %.1f ms\n", 1000 * seconds_since(t0));

    // A second bank over the same files shares the engine's buffers.
    t0 = Clock::now();
    AlSoundBank again(engine, (dir / "data").string());
    again.load_playlist("bench_level");
    again.preload_all();
    std::printf("second bank over cached buffers: %.2f ms\n", 1000 * seconds_since(t0));

    engine.close();
    fs::remove_all(dir);
    return 0;
}
