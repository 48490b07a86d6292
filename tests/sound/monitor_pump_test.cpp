/*
 * Checks a pump that calls watchers of sounds once every 10 ms of advanced time. Time handed to
 * advance collects until it fills whole periods, and each period runs one pass over the entries. A
 * position monitor is told the position and the length until it returns true or its sound ends or
 * stops; an end callback runs when the position has fallen back since the pass before. Positions
 * follow the simulated clock, so the clock has to move before the pump does. The later tests
 * change the entries, start another pass or throw from inside a callback.
 */
#include "sound/monitor_pump.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "sound/fake_sound.h"

namespace quorrel {
namespace {

// The pump driven against a simulated clock, as the level drives it: each
// step moves time on 10 ms and then advances the pump by the same amount.
struct PumpFixture : ::testing::Test {
    SimClock clock;
    MonitorPump pump;

    // The sound comes back not yet playing: a test has to call play() before the first pass if its
    // monitor is to be called.
    std::shared_ptr<FakeSound> sound(const std::string& name, double duration, bool looping = false) {
        auto s = std::make_shared<FakeSound>(clock, name, "", false, duration);
        s->set_looping(looping);
        return s;
    }
    void step(int n = 1) {
        for (int i = 0; i < n; ++i) {
            // Rounded as the simulator rounds, so times stay whole steps.
            clock.now = std::round((clock.now + 0.01) * 1e6) / 1e6;
            // This comes after the clock has moved, so the pass reads the new position. The other
            // way round, the first position seen would be 0 instead of 0.01.
            pump.advance(0.01);
        }
    }
};

TEST_F(PumpFixture, AdvanceFiresOnePassPerWholePeriodAndCarriesTheRest) {
    auto s = sound("a", 10.0);
    s->play();
    int calls = 0;
    pump.add(s, [&](double, double) {
        ++calls;
        return false;
    });
    // The clock stands still in this test; only the carried time decides. After this full period,
    // 0.005 is too little, the next 0.005 completes a period, and 0.025 holds two with 0.005 to
    // spare.
    EXPECT_EQ(pump.advance(0.01), 1);
    EXPECT_EQ(pump.advance(0.005), 0);
    EXPECT_EQ(pump.advance(0.005), 1);
    EXPECT_EQ(pump.advance(0.025), 2);  // 0.005 left over
    EXPECT_EQ(pump.advance(0.005), 1);
    // One call a pass: 1 + 0 + 1 + 2 + 1.
    EXPECT_EQ(calls, 5);
    // A hundred steps of 0.01 each give exactly a hundred passes despite rounding.
    int passes = 0;
    for (int i = 0; i < 100; ++i) passes += pump.advance(0.01);
    EXPECT_EQ(passes, 100);
}

TEST_F(PumpFixture, PositionMonitorSeesPositionsThenTheEndOnceEvenWhenItReturnedFalse) {
    auto s = sound("line", 0.05);
    s->play();
    std::vector<std::pair<double, double>> seen;
    pump.add(s, [&](double pos, double dur) {
        seen.emplace_back(pos, dur);
        return false;
    });
    step(10);
    // Ten steps but five calls: four positions from 0.01 to 0.04, then the end at 0.05. The entry
    // goes with that last call, so steps six to ten find nothing to call.
    ASSERT_EQ(seen.size(), 5u);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(seen[i].first, 0.01 * (i + 1), 1e-9);
    EXPECT_EQ(seen.back(), std::make_pair(0.05, 0.05));  // the end is reported exactly
    EXPECT_EQ(pump.size(), 0u);
}

TEST_F(PumpFixture, MonitorReturningTrueIsRemoved) {
    auto s = sound("a", 10.0);
    s->play();
    int calls = 0;
    // The third call returns true and ends the watch, so steps four to six add nothing to the
    // count.
    pump.add(s, [&](double, double) { return ++calls == 3; });
    step(6);
    EXPECT_EQ(calls, 3);
    EXPECT_FALSE(pump.watches(s.get()));
}

TEST_F(PumpFixture, SecondPositionMonitorReplacesFirstButEndCallbackSurvives) {
    auto s = sound("loop", 0.05, true);
    s->play();
    int first = 0, second = 0, wraps = 0;
    pump.add_end_callback(s, [&] { ++wraps; });
    // The comma expression counts the call and then gives false, which asks to be kept. This
    // monitor still never runs, because the next add for the same sound takes its place before the
    // first pass.
    pump.add(s, [&](double, double) { return ++first, false; });
    pump.add(s, [&](double, double) { return ++second, false; });
    step(12);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 12);
    EXPECT_EQ(wraps, 2);  // wrapped at 0.05 and 0.10
    // What remains is one position monitor and one end callback: the two kinds live side by side
    // for one sound, and add replaces only its own kind.
    EXPECT_EQ(pump.size(), 2u);
}

TEST_F(PumpFixture, PausedSoundKeepsItsMonitorWithoutCallsUntilResumed) {
    auto s = sound("a", 1.0);
    s->play();
    std::vector<double> positions;
    pump.add(s, [&](double pos, double) {
        positions.push_back(pos);
        return false;
    });
    step(2);
    s->pause();
    step(50);
    // Both calls date from before the pause; the 50 steps after it, half a second of clock time,
    // made none.
    EXPECT_EQ(positions.size(), 2u);
    EXPECT_TRUE(pump.watches(s.get()));
    s->resume();
    step(1);
    ASSERT_EQ(positions.size(), 3u);
    EXPECT_NEAR(positions.back(), 0.03, 1e-9);  // the pause does not count as playing time
}

TEST_F(PumpFixture, StoppedSoundDropsItsMonitorUncalledAndKeepsItsEndCallback) {
    auto s = sound("a", 1.0, true);
    s->play();
    int calls = 0, wraps = 0;
    pump.add(s, [&](double, double) { return ++calls, false; });
    pump.add_end_callback(s, [&] { ++wraps; });
    step(1);
    s->stop();
    step(3);
    // The single call is from the step before stop(). The first pass that finds the sound stopped
    // removes the monitor without telling it anything.
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(wraps, 0);
    EXPECT_EQ(pump.size(), 1u);  // the end callback waits for the sound to play again
}

TEST_F(PumpFixture, NeverStartedSoundIsDroppedAtTheFirstPass) {
    auto s = sound("a", 1.0);
    int calls = 0;
    // Added before any play(), so the first pass takes the sound for a stopped one and drops the
    // monitor. Play first, then let the pump advance.
    pump.add(s, [&](double, double) { return ++calls, false; });
    step(1);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(pump.size(), 0u);
}

TEST_F(PumpFixture, LoopCallbackRunsOncePerWrapAndNeverWhilePaused) {
    auto s = sound("loop", 0.1, true);
    s->play();
    int wraps = 0;
    pump.add_end_callback(s, [&] { ++wraps; });
    step(9);
    EXPECT_EQ(wraps, 0);
    step(1);  // offset wraps to 0 at 0.10
    EXPECT_EQ(wraps, 1);
    step(5);
    s->pause();
    step(30);
    EXPECT_EQ(wraps, 1);
    s->resume();
    // The wrap at 0.10 was followed by five steps, to 0.05. The 30 paused steps add nothing, so
    // these five reach the end of the loop a second time.
    step(5);
    EXPECT_EQ(wraps, 2);
}

TEST_F(PumpFixture, EndCallbackCountsARestartFromTheStartAsAWrap) {
    auto s = sound("loop", 1.0, true);
    s->play();
    int wraps = 0;
    pump.add_end_callback(s, [&] { ++wraps; });
    step(50);  // last_pos 0.5
    s->stop();
    step(10);
    s->play();
    step(1);  // 0.01 < 0.5: counted as a wrap, once
    step(5);
    // The step after the restart stores 0.01 as the last position, and the five after it only
    // rise, so the drop from 0.5 is counted once.
    EXPECT_EQ(wraps, 1);
}

TEST_F(PumpFixture, EntryRemovedDuringAPassIsNotVisitedAndNewEntriesWaitForTheNextPass) {
    auto a = sound("a", 1.0), b = sound("b", 1.0), c = sound("c", 1.0);
    a->play();
    b->play();
    c->play();
    std::vector<std::string> order;
    pump.add(a, [&](double, double) {
        order.push_back("a");
        // b is next in line in this very pass. Its entry must be skipped although the pass began
        // while it was still there.
        pump.remove_sound(b.get());
        pump.add(c, [&](double, double) { return order.push_back("c"), false; });
        return true;
    });
    pump.add(b, [&](double, double) { return order.push_back("b"), false; });
    step(1);
    EXPECT_EQ(order, std::vector<std::string>{"a"});
    step(1);
    // a left by returning true and b was removed, so the second pass finds c alone.
    EXPECT_EQ(order, (std::vector<std::string>{"a", "c"}));
}

// A pass asked for from inside a callback walks the entries as they are
// then, and the pass it interrupted goes on over its own: what was removed
// before is skipped, what was added waits for the next pass.
TEST_F(PumpFixture, APassInsideACallbackLeavesTheOuterPassWhole) {
    auto a = sound("a", 1.0), b = sound("b", 1.0), c = sound("c", 1.0);
    a->play();
    b->play();
    c->play();
    std::vector<std::string> order;
    int depth = 0;
    // The name is captured by value because the parameter is gone once this returns. The depth is
    // captured by reference, so the label shows how deep the pass is when the call is made, not
    // when the monitor was added.
    auto note = [&](const char* who) {
        return [&, who](double, double) { return order.push_back(who + std::to_string(depth)), false; };
    };
    pump.add(a, [&](double, double) {
        order.push_back("a" + std::to_string(depth));
        // The inner pass calls a again. Without this check each call would start another pass and
        // never come back.
        if (depth == 0) {
            pump.remove_sound(b.get());
            pump.add(c, note("c"));
            ++depth;
            pump.fire();
            --depth;
        }
        return false;
    });
    pump.add(b, note("b"));
    step(1);
    // The outer pass calls a (a0), which starts the inner pass over a and c (a1, c1). Back in the
    // outer pass, b is gone and c is too new to be visited, so there is no b0 or c0.
    EXPECT_EQ(order, (std::vector<std::string>{"a0", "a1", "c1"}));
}

TEST_F(PumpFixture, RemoveOwnerTakesMonitorsAndCallbacksAlike) {
    auto a = sound("a", 1.0, true), b = sound("b", 1.0);
    a->play();
    b->play();
    // Only the addresses of these two matter, as tags that tell one owner's entries from the
    // other's.
    int owner = 0, other = 0;
    pump.add(
        a, [](double, double) { return false; }, &owner);
    pump.add_end_callback(
        a, [] {}, &owner);
    pump.add(
        b, [](double, double) { return false; }, &other);
    pump.remove_owner(&owner);
    EXPECT_EQ(pump.size(), 1u);
    EXPECT_TRUE(pump.watches(b.get()));
}

TEST_F(PumpFixture, ClearDropsEntriesAndTheCarriedTime) {
    auto a = sound("a", 1.0);
    a->play();
    pump.add(a, [](double, double) { return false; });
    pump.advance(0.005);
    pump.clear();
    EXPECT_EQ(pump.size(), 0u);
    // Had clear kept the first 0.005, this call would complete a period and return 1.
    EXPECT_EQ(pump.advance(0.005), 0);
}

TEST_F(PumpFixture, MonitorErrorEndsTheAdvanceAndKeepsTheTimeTaken) {
    auto a = sound("a", 1.0), b = sound("b", 1.0);
    a->play();
    b->play();
    int b_calls = 0;
    pump.add(a, [](double, double) -> bool { throw std::runtime_error("boom"); });
    pump.add(b, [&](double, double) { return ++b_calls, false; });
    // Two periods are due. The first is taken off before its pass runs, and the throw in a's
    // monitor ends that pass before b has its turn.
    EXPECT_THROW(pump.advance(0.02), std::runtime_error);
    EXPECT_EQ(b_calls, 0);
    // The period taken off before the failure is not given back: 0.01 remains.
    pump.remove_sound(a.get());
    // Adding no time still runs the period that was left. The throwing monitor had to go first, or
    // it would end this call as well.
    EXPECT_EQ(pump.advance(0.0), 1);
    EXPECT_EQ(b_calls, 1);
}

}  // namespace
}  // namespace quorrel
