#include "audio/underrun_watch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <string>

using namespace quorrel;

namespace {

constexpr double PERIOD = 256.0 / 44100.0;

// The device clock a card would show at a steady time: seconds of sound
// handed to it, absent for a card without a clock.
using DeviceClock = std::function<std::optional<double>(double)>;

// Sound handed over at the steady rate, except for the stalls: each stall
// (start, length) loses its length for good.
DeviceClock stalls(std::vector<std::pair<double, double>> lost, double rate = 1.0) {
    return [lost, rate](double t) -> std::optional<double> {
        double device = t * rate;
        for (const auto& [at, length] : lost) {
            if (t >= at + length)
                device -= length;
            else if (t > at)
                device -= t - at;
        }
        return device;
    };
}

// Mixed in whole periods, as OpenAL Soft counts them.
DeviceClock in_periods(DeviceClock clock) {
    return [clock](double t) -> std::optional<double> { return std::floor(*clock(t) / PERIOD) * PERIOD; };
}

struct Case {
    std::string what;
    DeviceClock clock;
    double seconds;   // readings from 0 to this
    double interval;  // between readings
    int underruns;
    bool gives_up;
};

TEST(UnderrunWatch, CountsSoundLostAndGivesUpOnlyOnSeveralWithinTheWindow) {
    const Case cases[] = {
        {"a steady device", stalls({}), 60, 0.01, 0, false},
        {"a steady device counted in whole periods", in_periods(stalls({})), 60, 0.01, 0, false},
        {"read every 250 ms, in whole periods", in_periods(stalls({})), 60, 0.25, 0, false},
        {"one stall of 3 periods", stalls({{5, 3 * PERIOD}}), 20, 0.01, 1, false},
        {"one stall of 3 periods, in whole periods", in_periods(stalls({{5, 3 * PERIOD}})), 20, 0.01, 1,
         false},
        {"a stall of half a period", stalls({{5, 0.5 * PERIOD}}), 20, 0.01, 0, false},
        {"a crystal 0.3 % slow for ten minutes", stalls({}, 0.997), 600, 0.25, 0, false},
        {"a crystal 0.3 % fast for ten minutes", stalls({}, 1.003), 600, 0.25, 0, false},
        {"a device slow to start playing", stalls({{0, 0.5}}), 30, 0.01, 0, false},
        {"one hiccup of 0.3 s", stalls({{5, 0.3}}), 30, 0.01, 1, false},
        {"one hiccup of 0.3 s, read every 250 ms", stalls({{5, 0.3}}), 30, 0.25, 1, false},
        {"three stalls within ten seconds", stalls({{2, 0.05}, {5, 0.05}, {8, 0.05}}), 20, 0.01, 3, true},
        {"three stalls, eight seconds apart", stalls({{2, 0.05}, {10, 0.05}, {18, 0.05}}), 30, 0.01, 3,
         false},
        {"a mixer that keeps up with only 90 % of the sound", stalls({}, 0.9), 5, 0.25, 3, true},
        {"a clock that has stopped", [](double) -> std::optional<double> { return 1.0; }, 5, 0.25, 3, true},
        {"a clock that starts over at 0 at 5 s",
         [](double t) -> std::optional<double> { return t < 5 ? t : t - 5; }, 20, 0.01, 0, false},
        {"a clock that starts over at 5 s and then stalls three times",
         [](double t) -> std::optional<double> {
             return t < 5 ? t : *stalls({{6, 0.05}, {7, 0.05}, {8, 0.05}})(t) - 5;
         },
         20, 0.01, 3, true},
        {"a device without a clock", [](double) -> std::optional<double> { return std::nullopt; }, 20, 0.01,
         0, false},
    };
    for (const Case& c : cases) {
        UnderrunWatch watch;
        int gave_up_at_readings = 0;
        const int readings = static_cast<int>(std::lround(c.seconds / c.interval));
        for (int i = 0; i <= readings; ++i) {
            // The computer's clock reads in seconds since it started, not from 0.
            const double t = i * c.interval;
            gave_up_at_readings += watch.sample(1234.5 + t, c.clock(t));
        }
        EXPECT_EQ(watch.underruns(), c.underruns) << c.what;
        EXPECT_EQ(watch.gave_up(), c.gives_up) << c.what;
        EXPECT_EQ(gave_up_at_readings, c.gives_up ? 1 : 0) << c.what << ": says so once";
    }
}

TEST(UnderrunWatch, ReadingsThatDoNotMoveOnAreIgnored) {
    UnderrunWatch watch;
    EXPECT_FALSE(watch.sample(10.0, 0.0));
    // The same moment read again, and one from before, with the device far behind.
    EXPECT_FALSE(watch.sample(10.0, -5.0));
    EXPECT_FALSE(watch.sample(9.0, -5.0));
    EXPECT_EQ(watch.underruns(), 0);
    EXPECT_FALSE(watch.sample(10.5, 0.5));
    EXPECT_EQ(watch.underruns(), 0);
}

TEST(UnderrunWatch, TheRulesSetWhatCounts) {
    // A card with bigger periods has a coarser clock: 3 of its periods lost
    // is one underrun, one of them is within its step.
    UnderrunRules normal;
    normal.period_seconds = 512.0 / 44100.0;
    struct RulesCase {
        double lost;
        int underruns;
    } cases[] = {{3 * normal.period_seconds, 1}, {normal.period_seconds, 0}};
    for (const auto& c : cases) {
        UnderrunWatch watch(normal);
        const DeviceClock clock = stalls({{1, c.lost}});
        for (int i = 0; i <= 500; ++i) watch.sample(i * 0.01, clock(i * 0.01));
        EXPECT_EQ(watch.underruns(), c.underruns) << c.lost;
    }
    // Two within the window are enough when the rules say so.
    UnderrunRules impatient;
    impatient.underruns_to_give_up = 2;
    UnderrunWatch watch(impatient);
    const DeviceClock clock = stalls({{1, 0.05}, {2, 0.05}});
    bool gave_up = false;
    for (int i = 0; i <= 300; ++i) gave_up |= watch.sample(i * 0.01, clock(i * 0.01));
    EXPECT_TRUE(gave_up);
}

}  // namespace
