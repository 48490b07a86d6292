// From a foot key to the footstep in the ears, as a player has it: the game
// program started as shipped (its pack and HRTF beside it) on a display of
// its own, real key events sent to its window through the X server, and its
// output written by OpenAL Soft's wave writer, which mixes in real time as a
// sound card would but keeps no buffer of its own. A thread watches the file
// grow, so each mixed frame gets the time it left the mixer; the footstep's
// onset is found in the signal after each key.
//
//   xvfb-run -a bench_key_to_ear [STEPS] [--low] [GAME_PROGRAM]
//
// --low starts the game with the low audio latency chosen in its settings.
// Prints per step the key's press (a foot moves as its key goes down), the onset
// and the delay to it, then p50/p90/p99 of the delay to the mixer's output,
// and the same with a sound card's buffer (the configuration's periods times
// its period size) added, which is what a player hears. CPU time of the game
// is printed beside the wall time of the run.

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "audio/audio_engine.h"
#include "support/child_process.h"
#include "util/paths.h"
#include "util/temp_folder.h"

using namespace quorrel;
using testing_support::ChildProcess;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

double since(Clock::time_point t0, Clock::time_point t) {
    return std::chrono::duration<double>(t - t0).count();
}

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return NAN;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(p * double(v.size())))];
}

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::uint32_t le(const std::string& b, std::size_t at, int bytes) {
    std::uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
    return v;
}

// What the wave writer wrote, read to the end of the file whatever its
// header says (the writer fills in the sizes only when it closes).
struct Wave {
    int rate = 0;
    int channels = 0;
    std::size_t data_at = 0;
    std::size_t frame_bytes = 0;
    // Per frame, summed over the channels: the power of the change from the
    // frame before, which a footstep's attack stands out in far more than
    // in the plain power, where the level's loops can mask it.
    std::vector<float> power;
};

Wave read_wave(const fs::path& path) {
    const std::string b = slurp(path);
    Wave w;
    if (b.size() < 12 || b.compare(0, 4, "RIFF") != 0) return w;
    int bits = 0, format = 0;
    for (std::size_t at = 12; at + 8 <= b.size();) {
        const std::string id = b.substr(at, 4);
        const std::size_t size = le(b, at + 4, 4);
        const std::size_t body = at + 8;
        if (id == "fmt ") {
            format = static_cast<int>(le(b, body, 2));
            w.channels = static_cast<int>(le(b, body + 2, 2));
            w.rate = static_cast<int>(le(b, body + 4, 4));
            bits = static_cast<int>(le(b, body + 14, 2));
            if (format == 0xFFFE) format = static_cast<int>(le(b, body + 24, 2));
        } else if (id == "data") {
            w.data_at = body;
            break;
        }
        at = body + size + (size & 1);
    }
    if (!w.data_at || w.channels <= 0) return w;
    w.frame_bytes = static_cast<std::size_t>(w.channels * bits / 8);
    std::vector<float> last(static_cast<std::size_t>(w.channels), 0.0f);
    for (std::size_t at = w.data_at; at + w.frame_bytes <= b.size(); at += w.frame_bytes) {
        float p = 0.0f;
        for (int c = 0; c < w.channels; ++c) {
            const std::size_t s = at + static_cast<std::size_t>(c * bits / 8);
            float v = 0.0f;
            if (format == 3 && bits == 32) {
                const std::uint32_t u = le(b, s, 4);
                std::memcpy(&v, &u, 4);
            } else if (bits == 16) {
                v = static_cast<float>(static_cast<std::int16_t>(le(b, s, 2))) / 32768.0f;
            }
            const float change = v - last[static_cast<std::size_t>(c)];
            last[static_cast<std::size_t>(c)] = v;
            p += change * change;
        }
        w.power.push_back(p);
    }
    return w;
}

double mean_power(const Wave& w, std::size_t from, std::size_t to) {
    to = std::min(to, w.power.size());
    if (to <= from) return 0.0;
    double sum = 0.0;
    for (std::size_t i = from; i < to; ++i) sum += w.power[i];
    return sum / double(to - from);
}

// The first frame after `from` where a 1 ms window changes much more than
// the 50 ms before: a footstep's attack over the level's loops.
std::optional<std::size_t> onset_after(const Wave& w, std::size_t from, std::size_t until) {
    const std::size_t window = static_cast<std::size_t>(w.rate / 1000);
    const std::size_t before = static_cast<std::size_t>(w.rate / 20);
    const double floor = mean_power(w, from > before ? from - before : 0, from);
    for (std::size_t i = from; i + window < std::min(until, w.power.size()); i += window / 4) {
        if (mean_power(w, i, i + window) > std::max(2.5 * floor, 1e-8)) return i;
    }
    return std::nullopt;
}

struct Growth {
    double t;  // seconds since the run's start
    std::size_t bytes;
};

}  // namespace

int main(int argc, char** argv) {
    int steps = 40;
    bool low = false;
    fs::path game_binary = QUORREL_GAME_PROGRAM;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--low")
            low = true;
        else if (!a.empty() && std::isdigit(static_cast<unsigned char>(a[0])))
            steps = std::max(4, std::atoi(a.c_str()));
        else
            game_binary = a;
    }
    const fs::path pack = game_bundle().parent_path() / "gamedata.pak";
    const fs::path hrtf = hrtf_dir() / "brask_ircam_1050.mhr";
    const char* display_name = std::getenv("DISPLAY");
    if (!display_name) {
        std::fprintf(stderr, "needs a display: run it under xvfb-run -a\n");
        return 2;
    }
    for (const fs::path& p : {game_binary, pack, hrtf}) {
        if (!fs::is_regular_file(p)) {
            std::fprintf(stderr, "missing %s (build the game and run scripts/make_gamedata.sh)\n", p.c_str());
            return 2;
        }
    }
    Display* x = XOpenDisplay(nullptr);
    int ev = 0, er = 0, major = 0, minor = 0;
    if (!x || !XTestQueryExtension(x, &ev, &er, &major, &minor)) {
        std::fprintf(stderr, "the display %s has no XTEST extension\n", display_name);
        return 2;
    }

    // The shipped layout, and a user whose OpenAL Soft configuration names
    // the wave writer's file; the game's own configuration is read as well.
    const fs::path dir = make_temp_folder("key-to-ear-");
    const fs::path folder = dir / "The Quorrel";
    fs::create_directories(folder / "hrtf");
    fs::copy_file(game_binary, folder / "quorrel");
    fs::copy_file(pack, folder / "gamedata.pak");
    fs::copy_file(hrtf, folder / "hrtf" / hrtf.filename());
    const fs::path heard = dir / "heard.wav";
    fs::create_directories(dir / "xdg" / "speech-dispatcher");
    std::ofstream(dir / "xdg" / "alsoft.conf") << "[wave]\nfile = " << heard.string() << "\n";
    std::ofstream(dir / "xdg" / "speech-dispatcher" / "speechd.conf") << "DisableAutoSpawn\n";
    fs::create_directories(dir / "home");
    fs::create_directories(dir / "tmp");
    fs::create_directories(dir / "run");
    fs::permissions(dir / "run", fs::perms::owner_all);
    if (low) {
        fs::create_directories(folder / "config");
        std::ofstream(folder / "config" / "settings.json") << "{\n  \"audioLatency\": \"low\"\n}\n";
    }

    const auto t0 = Clock::now();
    ChildProcess game({(folder / "quorrel").string()},
                      {{"ALSOFT_DRIVERS", "wave"},
                       {"XDG_CONFIG_HOME", (dir / "xdg").string()},
                       {"HOME", (dir / "home").string()},
                       {"TMPDIR", (dir / "tmp").string()},
                       {"XDG_RUNTIME_DIR", (dir / "run").string()},
                       {"QL_SILENT", ""},
                       {"QL_UPDATE_API", "http://127.0.0.1:1/feed.json"}},
                      (dir / "stderr.txt").string());
    auto wait_for = [&](const char* text, double seconds) {
        if (game.wait_for_line(text, seconds)) return true;
        std::fprintf(stderr, "the game never said \"%s\"; it printed:\n%s\n", text,
                     game.all_output().c_str());
        return false;
    };

    std::atomic<bool> stop{false};
    std::mutex lock;
    std::vector<Growth> growth;
    std::thread watcher([&] {
        std::size_t last = 0;
        while (!stop) {
            struct stat st {};
            if (::stat(heard.c_str(), &st) == 0 && static_cast<std::size_t>(st.st_size) != last) {
                last = static_cast<std::size_t>(st.st_size);
                std::lock_guard<std::mutex> g(lock);
                growth.push_back({since(t0, Clock::now()), last});
            }
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
    });

    auto focus = [&] {
        ChildProcess f({"/usr/bin/xdotool", "search", "--sync", "--name", "^The Quorrel$", "windowfocus",
                        "--sync", "%1"},
                       {});
        return f.wait_for_exit(20.0) == 0;
    };
    auto tap = [&](KeySym sym, int hold_ms) {
        const KeyCode code = XKeysymToKeycode(x, sym);
        XTestFakeKeyEvent(x, code, True, CurrentTime);
        XSync(x, False);
        const auto pressed = Clock::now();
        std::this_thread::sleep_for(std::chrono::milliseconds(hold_ms));
        XTestFakeKeyEvent(x, code, False, CurrentTime);
        XSync(x, False);
        return pressed;
    };

    bool ok = wait_for("Developped by", 30.0) && focus();
    if (ok) {
        tap(XK_Escape, 30);
        ok = wait_for("The Quorrel. Continue.", 20.0);
    }
    if (ok) {
        tap(XK_Return, 30);
        ok = wait_for("--- quorRel_1:", 20.0) && wait_for("A and D", 120.0);
    }
    // Each key's press, seconds since t0 (a foot moves as its key goes down).
    std::vector<double> sent;
    if (ok) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        for (int k = 0; k < steps; ++k) {
            const auto pressed = tap(k % 2 ? XK_d : XK_a, 40);
            sent.push_back(since(t0, pressed));
            std::this_thread::sleep_for(std::chrono::milliseconds(520));
        }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // Out through the menus as a player leaves, so the game ends on its own
    // and its processor time is counted.
    if (ok) {
        tap(XK_Escape, 30);
        ok = wait_for("Paused. Continue game.", 20.0);
        for (int k = 0; ok && k < 3; ++k) {
            tap(XK_Down, 30);
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
        ok = ok && wait_for("Quit game", 20.0);
        if (ok) tap(XK_Return, 30);
        ok = ok && wait_for("The Quorrel. Continue.", 20.0);
        if (ok) tap(XK_Up, 30);
        ok = ok && wait_for("Quit", 20.0);
        if (ok) tap(XK_Return, 30);
        ok = ok && game.wait_for_exit(20.0).has_value();
    }
    stop = true;
    watcher.join();
    rusage after{};
    ::getrusage(RUSAGE_CHILDREN, &after);
    const double game_cpu = double(after.ru_utime.tv_sec + after.ru_stime.tv_sec) +
                            double(after.ru_utime.tv_usec + after.ru_stime.tv_usec) * 1e-6;
    const double wall = since(t0, Clock::now());
    if (!ok) return 1;

    const Wave w = read_wave(heard);
    if (!w.rate || w.power.empty()) {
        std::fprintf(stderr, "no sound in %s\n", heard.c_str());
        return 1;
    }
    // The time each frame left the mixer: the first moment the file held it.
    auto left_mixer = [&](std::size_t frame) -> std::optional<double> {
        const std::size_t need = w.data_at + (frame + 1) * w.frame_bytes;
        for (const Growth& g : growth)
            if (g.bytes >= need) return g.t;
        return std::nullopt;
    };

    // The device's buffer: what a sound card holds between the mixer and the
    // ears, from the configuration the game wrote (the defaults if none).
    int period = PERIOD_SIZE, periods = PERIODS;
    {
        std::string conf;
        for (const auto& e : fs::recursive_directory_iterator(dir))
            if (e.path().filename() == "alsoft.ini") conf = slurp(e.path());
        std::istringstream lines(conf);
        for (std::string line; std::getline(lines, line);) {
            std::sscanf(line.c_str(), "period_size = %d", &period);
            std::sscanf(line.c_str(), "periods = %d", &periods);
        }
    }
    const double buffer_ms = 1000.0 * period * periods / w.rate;

    std::vector<double> mixer_ms;
    std::printf("%4s %10s %10s %9s\n", "step", "key s", "onset s", "delay ms");
    for (std::size_t k = 0; k < sent.size(); ++k) {
        // The writer mixes ahead of the frame it is due to play, as a sound
        // card's buffer does: the step may lie up to a buffer before what
        // was written at the key, and cannot have been mixed before it.
        std::size_t bytes = 0;
        for (const Growth& g : growth)
            if (g.t <= sent[k]) bytes = g.bytes;
        const std::size_t written = bytes > w.data_at ? (bytes - w.data_at) / w.frame_bytes : 0;
        const std::size_t lead = static_cast<std::size_t>(2 * period * periods);
        const std::size_t from = written > lead ? written - lead : 0;
        const std::size_t until = written + static_cast<std::size_t>(w.rate * 0.2);
        const auto onset = onset_after(w, from, until);
        const auto t = onset ? left_mixer(*onset) : std::nullopt;
        if (!t) {
            std::printf("%4zu %10.3f %10s %9s\n", k, sent[k], "-", "not found");
            continue;
        }
        mixer_ms.push_back(1000.0 * (*t - sent[k]));
        std::printf("%4zu %10.3f %10.3f %9.1f\n", k, sent[k], *t, mixer_ms.back());
    }
    std::printf("%zu of %zu footsteps found in the output (%d Hz, %d periods of %d frames)\n",
                mixer_ms.size(), sent.size(), w.rate, periods, period);
    std::printf("key to mixer output:  p50 %.1f  p90 %.1f  p99 %.1f ms\n", percentile(mixer_ms, 0.5),
                percentile(mixer_ms, 0.9), percentile(mixer_ms, 0.99));
    std::printf(
        "key to ear (+ the device buffer, %.1f ms):  p50 %.1f  p90 %.1f  p99 %.1f ms (goal at low "
        "latency: p90 at most 25)\n",
        buffer_ms, percentile(mixer_ms, 0.5) + buffer_ms, percentile(mixer_ms, 0.9) + buffer_ms,
        percentile(mixer_ms, 0.99) + buffer_ms);
    std::printf("the game's processor time %.2f s over %.1f s of wall time (%.1f %% of one core)\n", game_cpu,
                wall, 100.0 * game_cpu / wall);
    std::error_code ec;
    fs::remove_all(dir, ec);
    XCloseDisplay(x);
    return mixer_ms.size() * 2 >= sent.size() ? 0 : 1;
}
