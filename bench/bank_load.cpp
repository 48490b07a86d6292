// How fast a level's sounds become playable: a bank over a playlist of AAC
// files (about three minutes of audio, as a large level has) is declared,
// decoded and uploaded on a loopback engine, and the figure is audio seconds
// made ready per wall-clock second. Beside it, on the same files in the same
// run, FFmpeg's bare decoding (packets to frames, nothing converted): the
// level load's speed as a share of it (goal: at least 0.85), in processor time.
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "audio/al_sound_bank.h"
#include "audio/audio_engine.h"
#include "audio/av_container.h"
#include "audio/decoder.h"
#include "audio/ffmpeg_library.h"
#include "stopwatch.h"

using namespace quorrel;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

static double seconds_since(Clock::time_point t0) {
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// What no decoder can beat: FFmpeg turning the file's packets into frames,
// with nothing converted or kept. Returns the frames made.
static std::size_t bare_decode(const std::string& path) {
    const FFmpeg& av = ffmpeg();
    AvContainer container(open_binary(path));
    // Reading no further ahead than the game's decoder does.
    const AVStream* stream = container.audio_stream_with_format();
    const AVCodec* codec = av.avcodec_find_decoder(stream->codecpar->codec_id);
    AVCodecContext* ctx = av.avcodec_alloc_context3(codec);
    av.avcodec_parameters_to_context(ctx, stream->codecpar);
    av.avcodec_open2(ctx, codec, nullptr);
    AVPacket* packet = av.av_packet_alloc();
    AVFrame* frame = av.av_frame_alloc();
    std::size_t frames = 0;
    auto drain = [&] {
        while (av.avcodec_receive_frame(ctx, frame) == 0) {
            frames += static_cast<std::size_t>(frame->nb_samples);
            av.av_frame_unref(frame);
        }
    };
    while (av.av_read_frame(container.fmt(), packet) >= 0) {
        if (packet->stream_index == stream->index) {
            av.avcodec_send_packet(ctx, packet);
            drain();
        }
        av.av_packet_unref(packet);
    }
    av.avcodec_send_packet(ctx, nullptr);
    drain();
    av.av_frame_free(&frame);
    av.av_packet_free(&packet);
    av.avcodec_free_context(&ctx);
    return frames;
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
    bench::Lap best_load{1e9, 1e9}, best_decode{1e9, 1e9}, best_bare{1e9, 1e9};
    auto keep_best = [](bench::Lap& best_lap, const bench::Lap& lap) {
        if (lap.cpu_ms < best_lap.cpu_ms) best_lap = lap;
    };
    for (int run = 0; run < runs; ++run) {
        // A fresh engine cache each run, as at a level's first load.
        engine.close();
        engine.open(true, true);
        t0 = Clock::now();
        bench::Stopwatch watch;
        AlSoundBank bank(engine, (dir / "data").string());
        bank.load_playlist("bench_level");
        const std::size_t n = bank.preload_all();
        keep_best(best_load, watch.lap());
        const double took = seconds_since(t0);
        best = std::min(best, took);
        std::printf("run %d: %zu sounds, %.1f s of audio, loaded in %.1f ms\n", run + 1, n, audio_seconds,
                    1000 * took);

        // The same files through the game's decoder alone, and through FFmpeg bare.
        watch.restart();
        for (int i = 0; i < files; ++i)
            decode((sounds / ("sound_" + std::to_string(i) + ".m4a")).string(), i % 5 != 0);
        keep_best(best_decode, watch.lap());
        watch.restart();
        for (int i = 0; i < files; ++i)
            bare_decode((sounds / ("sound_" + std::to_string(i) + ".m4a")).string());
        keep_best(best_bare, watch.lap());
    }
    std::printf("bank load: %.0f audio seconds per wall second (best of %d)\n", audio_seconds / best, runs);
    std::printf("%-36s %10s %10s %22s\n", "best of each, same files", "cpu ms", "wall ms",
                "speed / bare decoder");
    for (const auto& [what, lap] :
         {std::pair{"level load (decode, fold, upload)", best_load},
          std::pair{"the game's decoder", best_decode}, std::pair{"FFmpeg bare (no conversion)", best_bare}})
        std::printf("%-36s %10.1f %10.1f %22.2f\n", what, lap.cpu_ms, lap.wall_ms,
                    best_bare.cpu_ms / lap.cpu_ms);
    std::printf("level load at %.2f of the bare decoder's speed (goal: at least 0.85)\n",
                best_bare.cpu_ms / best_load.cpu_ms);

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
