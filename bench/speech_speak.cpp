// How long speak keeps the main thread, which calls it from a frame loop at
// up to 100 frames a second: with a live Speech Dispatcher, with one that
// hangs on the first sentence, and, as the reference, with silence.
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "../tests/speech/speechd_daemons.h"
#include "speech/speechd_speech.h"

using namespace quorrel;
using Clock = std::chrono::steady_clock;

namespace {

// Times a fixed number of speak calls on the calling thread, one by one and as a whole, and prints
// the median, the 99th percentile and the maximum. The silent backend is measured first because
// its median is the divisor in each printed ratio. Each real backend must report idle once before
// its run, so connecting is not counted in the figures.
constexpr int CALLS = 1000;

// Counts only the calling thread, so work a backend does on another thread shows up in neither cpu
// figure.
double thread_cpu_ms() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

struct Figures {
    double p50_us, p99_us, max_us, wall_ms, cpu_ms;
};

Figures measure(SpeechBackend& speech) {
    std::vector<double> took;
    // Reserving up front keeps vector growth out of the wall and cpu totals.
    took.reserve(CALLS);
    const double cpu0 = thread_cpu_ms();
    const auto wall0 = Clock::now();
    for (int i = 0; i < CALLS; ++i) {
        const auto start = Clock::now();
        // The sentence is built inside the timed span, for silence too, so its cost is part of the
        // reference. The flag is true for three calls and false for the fourth (i = 3, 7, 11...).
        speech.speak("Row " + std::to_string(i) + " of the options menu.", i % 4 != 3);
        took.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    const double wall = std::chrono::duration<double, std::milli>(Clock::now() - wall0).count();
    const double cpu = thread_cpu_ms() - cpu0;
    std::sort(took.begin(), took.end());
    // With 1000 sorted samples, p50 is index 500 and p99 is index 990, which leaves nine slower
    // calls above it.
    return {took[CALLS / 2], took[CALLS * 99 / 100], took.back(), wall, cpu};
}

void print(const char* what, const Figures& f, const Figures& reference) {
    std::printf("%-28s p50 %8.2f us  p99 %8.2f us  max %9.2f us  | %d calls: wall %7.2f ms, cpu %7.2f ms, "
                "p50 %.1fx silence\n",
                what, f.p50_us, f.p99_us, f.max_us, CALLS, f.wall_ms, f.cpu_ms,
                reference.p50_us > 0 ? f.p50_us / reference.p50_us : 0.0);
}

SpeechdOptions on_socket(const std::filesystem::path& socket) {
    SpeechdOptions options;
    options.socket = socket;
    options.autospawn = false;
    // Long enough that neither run falls silent while it is measured.
    options.connect_limit = std::chrono::minutes(5);
    options.answer_limit = std::chrono::minutes(5);
    return options;
}

}  // namespace

int main() {
    NullSpeech silence;
    const Figures reference = measure(silence);
    print("null (reference)", reference, reference);

    {
        // Declared before speech, so speech is destroyed first, while the daemon's socket still
        // has its owner.
        speechd_daemons::FakeSpeechd wedged(speechd_daemons::FakeSpeechd::Mode::hangs_on_speech);
        SpeechdSpeech speech(on_socket(wedged.socket_path()));
        if (!speech.wait_idle(std::chrono::seconds(10))) {
            std::fprintf(stderr, "the wedged daemon was never reached\n");
            return 1;
        }
        print("speechd, wedged daemon", measure(speech), reference);
    }

    // A machine without the daemon is not a failure: the exit code stays 0 and the earlier figures
    // stand.
    if (!speechd_daemons::PrivateSpeechd::installed()) {
        std::printf("speechd, live daemon: speech-dispatcher is not installed\n");
        return 0;
    }
    speechd_daemons::PrivateSpeechd daemon;
    if (!daemon.wait_until_listening(std::chrono::seconds(60))) {
        std::fprintf(stderr, "the private speech-dispatcher never listened\n");
        return 1;
    }
    SpeechdSpeech speech(on_socket(daemon.socket_path()));
    const auto start = Clock::now();
    // This sentence absorbs the daemon's slow start. Without it, the measured calls would run
    // while the voices are still being listed.
    speech.speak("Ready.", true);
    if (!speech.wait_idle(std::chrono::minutes(2))) {
        std::fprintf(stderr, "the private speech-dispatcher never answered\n");
        return 1;
    }
    std::printf("speechd, live daemon: first sentence handed over after %.1f s (the daemon lists its voices)\n",
                std::chrono::duration<double>(Clock::now() - start).count());
    print("speechd, live daemon", measure(speech), reference);
    // The result is ignored because the figures are already printed; this only gives queued
    // sentences up to 30 s before the objects are destroyed.
    speech.wait_idle(std::chrono::seconds(30));
    return 0;
}
