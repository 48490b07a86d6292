#pragma once

// Wall and processor time side by side: other work on the machine stretches
// wall time, processor time is what this process itself spent.

#include <time.h>
#include <chrono>

namespace quorrel::bench {

struct Lap {
    double wall_ms = 0.0;
    double cpu_ms = 0.0;
};

class Stopwatch {
public:
    Stopwatch() { restart(); }
    void restart() {
        wall_ = std::chrono::steady_clock::now();
        cpu_ms_ = process_cpu_ms();
    }
    Lap lap() const {
        const double wall =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wall_).count();
        return {wall, process_cpu_ms() - cpu_ms_};
    }

    static double process_cpu_ms() {
        timespec t{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
    }

private:
    std::chrono::steady_clock::time_point wall_;
    double cpu_ms_ = 0.0;
};

}  // namespace quorrel::bench
