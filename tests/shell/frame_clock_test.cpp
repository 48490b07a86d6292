#include "shell/frame_clock.h"

#include <chrono>
#include <numeric>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

namespace quorrel {
namespace {

// Time that moves only when the loop works or sleeps; every sleep is
// recorded and may overshoot like a real one.
struct FakeTime {
    double t = 100.0;
    double oversleep = 0.0;
    std::vector<double> sleeps;

    FrameClock clock(int hz) {
        return FrameClock(
            hz, [this] { return t; },
            [this](double s) {
                sleeps.push_back(s);
                t += s + oversleep;
            });
    }
};

TEST(FrameClock, SleepsOutTheRestOfEachFrameAndMeasuresIt) {
    FakeTime time;
    FrameClock clock = time.clock(100);
    for (double work : {0.003, 0.0, 0.0095}) {
        time.t += work;
        time.sleeps.clear();
        EXPECT_NEAR(clock.tick(), 0.010, 1e-9) << work;
        ASSERT_EQ(time.sleeps.size(), 1u);
        EXPECT_NEAR(time.sleeps[0], 0.010 - work, 1e-9);
    }
    EXPECT_NEAR(clock.last_milliseconds(), 10.0, 1e-6);
}

TEST(FrameClock, AnOverrunFrameIsNotWaitedForAndTheNextStartsAfresh) {
    FakeTime time;
    FrameClock clock = time.clock(100);
    time.t += 0.035;
    EXPECT_NEAR(clock.tick(), 0.035, 1e-9);
    EXPECT_TRUE(time.sleeps.empty());
    // No burst of short frames to make up for the stall.
    time.t += 0.001;
    EXPECT_NEAR(clock.tick(), 0.010, 1e-9);
    EXPECT_NEAR(time.sleeps.back(), 0.009, 1e-9);
}

TEST(FrameClock, OversleepingKeepsTheRateAndTheDurationsAddUpToTheTimePassed) {
    FakeTime time;
    time.oversleep = 0.0012;  // a sleep that always wakes late
    FrameClock clock = time.clock(100);
    const double start = time.t;
    std::vector<double> frames;
    for (int i = 0; i < 100; ++i) {
        time.t += 0.002;
        frames.push_back(clock.tick());
    }
    const double total = std::accumulate(frames.begin(), frames.end(), 0.0);
    EXPECT_NEAR(total, time.t - start, 1e-9);
    // Held to the beat: 100 frames take one second plus one late wake-up,
    // not 100 of them.
    EXPECT_NEAR(total, 1.0, 0.002);
    for (double f : frames) EXPECT_GE(f, 0.0);
}

TEST(FrameClock, RestartLeavesAPauseOutsideTheLoopOutOfTheNextFrame) {
    FakeTime time;
    FrameClock clock = time.clock(100);
    clock.tick();
    time.t += 5.0;  // a level loading
    clock.restart();
    EXPECT_NEAR(clock.tick(), 0.010, 1e-9);
}

TEST(FrameClock, ASleepThatDoesNotMoveTheClockGivesUpInsteadOfSpinning) {
    double t = 0.0;
    int sleeps = 0;
    FrameClock clock(
        100, [&] { return t; }, [&](double) { ++sleeps; });
    EXPECT_EQ(clock.tick(), 0.0);
    EXPECT_LE(sleeps, 10);
    t += 0.010;
    EXPECT_NEAR(clock.tick(), 0.010, 1e-9);
}

TEST(FrameClock, RejectsARateThatIsNotPositive) {
    for (int hz : {0, -100}) EXPECT_THROW(FrameClock{hz}, std::invalid_argument) << hz;
}

TEST(FrameClock, TheRealClockSleepsAtLeastAFrame) {
    FrameClock clock(100);
    const auto start = std::chrono::steady_clock::now();
    double measured = 0.0;
    for (int i = 0; i < 5; ++i) measured += clock.tick();
    const double passed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(passed, 0.045);
    EXPECT_GE(measured, 0.045);
    EXPECT_LE(measured, passed + 0.001);
}

}  // namespace
}  // namespace quorrel
