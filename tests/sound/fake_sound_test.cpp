/*
 * Checks the simulated sound, whose state follows from the shared clock rather than from any
 * audio. Tests set the time directly, call play, pause, resume or stop, and then ask for the state
 * and offset at that moment. Starting and stopping also add events to the clock's log, which lets
 * a test check the order and times of what was heard.
 */
#include "sound/fake_sound.h"

#include <gtest/gtest.h>

#include <cmath>

namespace quorrel {
namespace {

struct FakeSoundFixture : ::testing::Test {
    SimClock clock;
    void at(double t) { clock.now = t; }
};

TEST_F(FakeSoundFixture, PlaysForItsDurationThenStaysEnded) {
    FakeSound s(clock, "line", "", false, 2.5);
    at(1.0);
    s.play();
    struct Row {
        double time;
        bool playing, ended;
        double offset;
    };
    // Started at 1.0 with 2.5 seconds to play, the sound ends at 3.5. That instant already counts
    // as ended, and the offset then stays at the full length.
    for (const Row& r : {Row{1.0, true, false, 0.0}, Row{2.0, true, false, 1.0}, Row{3.49, true, false, 2.49},
                         Row{3.5, false, true, 2.5}, Row{9.0, false, true, 2.5}}) {
        at(r.time);
        EXPECT_EQ(s.playing(), r.playing) << r.time;
        EXPECT_EQ(s.ended(), r.ended) << r.time;
        EXPECT_NEAR(s.offset(), r.offset, 1e-9) << r.time;
    }
}

TEST_F(FakeSoundFixture, EndsInTheStepThatReachesItsEndDespiteRounding) {
    // Start and end times that are not exact in binary still give a whole
    // number of 10 ms steps.
    FakeSound s(clock, "line", "", false, 2.5);
    at(0.07);
    s.play();
    // The end lies at 0.07 + 2.5 = 2.57, so one step of 10 ms earlier it must still play.
    at(2.56);
    EXPECT_TRUE(s.playing());
    at(2.57);
    EXPECT_TRUE(s.ended());
}

TEST_F(FakeSoundFixture, LoopingSoundPlaysForeverAndWrapsItsOffset) {
    FakeSound s(clock, "atmos", "", true, 2.0);
    s.set_looping(true);
    s.play();
    at(5.3);
    EXPECT_TRUE(s.playing());
    EXPECT_FALSE(s.ended());
    // 5.3 seconds into a 2 second loop is two full rounds and 1.3 seconds.
    EXPECT_NEAR(s.offset(), 1.3, 1e-9);
    at(6.0);
    EXPECT_NEAR(s.offset(), 0.0, 1e-9);
}

TEST_F(FakeSoundFixture, PauseShiftsTheEnd) {
    FakeSound s(clock, "a", "", false, 2.0);
    s.play();
    at(1.0);
    s.pause();
    EXPECT_TRUE(s.paused());
    EXPECT_FALSE(s.playing());
    EXPECT_FALSE(s.ended());
    at(4.0);
    EXPECT_NEAR(s.offset(), 1.0, 1e-9);
    s.resume();
    // One second was played before the pause, so resuming at 4.0 leaves one more and moves the end
    // from 2.0 to 5.0.
    at(4.99);
    EXPECT_TRUE(s.playing());
    at(5.0);
    EXPECT_TRUE(s.ended());
}

TEST_F(FakeSoundFixture, StopLogsOnlyAPlayingSoundAndIsNeitherPlayingNorEnded) {
    FakeSound s(clock, "a", "", false, 1.0);
    s.play();
    at(0.5);
    s.stop();
    EXPECT_FALSE(s.playing());
    EXPECT_FALSE(s.ended());
    EXPECT_FALSE(s.paused());
    EXPECT_EQ(s.offset(), 0.0);
    s.play();
    // The second play began at 0.5 and ran out at 1.5, before this time.
    at(2.0);
    s.stop();  // already finished: nothing logged
    s.play();
    s.pause();
    s.stop();  // paused: not playing, nothing logged, and no longer paused
    EXPECT_FALSE(s.paused());
    std::vector<SoundEvent> expected{
        {0.0, "play", "a"}, {0.5, "stop", "a"}, {0.5, "play", "a"}, {2.0, "play", "a"}};
    EXPECT_EQ(clock.log, expected);
    EXPECT_EQ(s.plays(), 3);
}

TEST_F(FakeSoundFixture, PlayRestartsAndResumeLeavesAStoppedSoundAlone) {
    FakeSound s(clock, "a", "", false, 1.0);
    s.play();
    at(0.6);
    s.play();
    EXPECT_EQ(s.offset(), 0.0);
    s.stop();
    // The stop discarded the position, so resume has no pause to continue from.
    s.resume();
    EXPECT_FALSE(s.playing());
}

TEST_F(FakeSoundFixture, NonFinitePositionIsIgnored) {
    FakeSound s(clock, "a", "", true, 1.0);
    s.set_planar(3, 4);
    EXPECT_EQ(s.planar(), (Planar{3, 4, 0}));
    // One bad coordinate rejects the whole call: the valid 1 beside it must not be stored either.
    s.set_planar(std::nan(""), 1);
    s.set_planar(1, INFINITY, 0);
    EXPECT_EQ(s.planar(), (Planar{3, 4, 0}));
}

}  // namespace
}  // namespace quorrel
