#include "byear/by_ear_player.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

namespace quorrel {
namespace {

// A room as two ears hear it, made simply: one source of noise whose level
// in each ear follows the sine of its bearing (so ahead and behind sound
// alike, as they nearly do to a head) and falls with distance, with a room's
// reverberation that differs between the ears, and optionally a sound inside
// the head, the same in both. The feet move the listener 10 units along its
// facing.
class TestRoom : public Ears {
public:
    double x = 0, y = 0, facing = std::numbers::pi / 2;  // radians, from +x towards +y
    double sx = 0, sy = 200;
    double inside = 0.0;  // amplitude of a sound heard inside the head
    bool source_on = true;
    double source_from = 0.0;  // seconds: the source begins then
    // A second sound, a 2 kHz hum, coming at the listener at `other_speed`
    // units a second until it is 50 units away.
    bool other_on = false;
    double other_from = 0.0, other_loudness = 0.06;
    double ox = -300, oy = 100, other_speed = 0.0;
    bool walking_allowed = true;
    double t = 0.0;
    int steps = 0;
    double shortest_gap = 1e9;  // seconds between two steps

    double now() const override { return t; }
    bool foot(std::string_view) override {
        if (!walking_allowed) return false;
        x += 10 * std::cos(facing);
        y += 10 * std::sin(facing);
        if (steps++ > 0) shortest_gap = std::min(shortest_gap, t - last_step_);
        last_step_ = t;
        return true;
    }
    void turn(double radians) override { facing += radians; }
    std::vector<float> listen(double dt) override {
        const auto frames = static_cast<std::size_t>(std::lround(dt * SAMPLE_RATE));
        std::vector<float> out(2 * frames);
        const double d = std::max(10.0, distance());
        const double bearing = std::atan2(sy - y, sx - x) - facing;  // > 0: to the left
        const double gain = source_on && t >= source_from ? 0.3 * std::min(1.0, 32.0 / d) : 0.0;
        const double left = gain * (1 + 0.8 * std::sin(bearing)),
                     right = gain * (1 - 0.8 * std::sin(bearing));
        const double od = std::max(10.0, std::hypot(ox - x, oy - y));
        const double obearing = std::atan2(oy - y, ox - x) - facing;
        const double ogain = other_on && t >= other_from ? other_loudness * std::min(1.0, 32.0 / od) : 0.0;
        const double oleft = ogain * (1 + 0.8 * std::sin(obearing)),
                     oright = ogain * (1 - 0.8 * std::sin(obearing));
        std::normal_distribution<double> n(0.0, 1.0);
        for (std::size_t f = 0; f < frames; ++f) {
            const double s = n(rng_), i = inside * n(rng_);
            const double wet = 0.3 * gain;
            const double hum = std::sin(2 * std::numbers::pi * 2000.0 * (t + double(f) / SAMPLE_RATE));
            out[2 * f] = static_cast<float>(left * s + wet * n(rng_) + i + oleft * hum);
            out[2 * f + 1] = static_cast<float>(right * s + wet * n(rng_) + i + oright * hum);
        }
        if (od > 50.0 && t >= other_from) {
            const double by = std::min(od - 50.0, other_speed * dt);
            ox += by * (x - ox) / od;
            oy += by * (y - oy) / od;
        }
        t += double(frames) / SAMPLE_RATE;
        return out;
    }
    bool over() const override { return distance() < 20.0; }
    double distance() const { return std::hypot(sx - x, sy - y); }

private:
    std::mt19937_64 rng_{3};
    double last_step_ = 0.0;
};

// It finds a source wherever it lies, ahead, aside or behind (where only a
// turn tells it from ahead, or getting quieter as it walks).
TEST(ByEarPlayer, ReachesASourceWhereverItLies) {
    struct Case {
        const char* label;
        double sx, sy;
    } cases[] = {
        {"ahead", 0, 200},          {"to the left", -200, 0},   {"to the right", 200, 0},
        {"behind left", -60, -200}, {"behind right", 60, -200}, {"straight behind", 0, -200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TestRoom room;
        room.sx = c.sx;
        room.sy = c.sy;
        ByEarPlayer player(room);
        EXPECT_TRUE(player.run(120.0)) << "stopped " << room.distance() << " units away";
        // Not a wander: about the straight way, at its tempo.
        EXPECT_LT(room.steps, 40) << room.steps << " steps";
        EXPECT_EQ(player.steps(), room.steps);
    }
}

// What sounds inside the head (a line before the beacon sounds) shows no way
// to go, however loud: it waits, and sets off when the line is over and a
// sound in the room comes.
TEST(ByEarPlayer, WaitsWhileOnlyTheHeadHearsSomething) {
    TestRoom room;
    room.sx = 200;
    room.sy = 0;
    room.inside = 0.3;
    room.source_on = false;
    ByEarPlayer player(room);
    player.run(5.0);
    EXPECT_EQ(room.steps, 0);
    EXPECT_NEAR(std::remainder(room.facing - std::numbers::pi / 2, 2 * std::numbers::pi), 0.0, 1e-9);
    room.inside = 0.0;
    room.source_on = true;
    EXPECT_TRUE(player.run(120.0));
}

// Something other than the target coming closer, from one side while the
// target sounds ahead, hurries it to the tempo it is allowed; a sound that
// stands beside the way as it walks on does not.
TEST(ByEarPlayer, HurriesOnlyWhileSomethingComesCloser) {
    constexpr double HURRIED_GAP = 0.26;
    struct Case {
        const char* label;
        bool other_on;
        double ox, oy, other_speed, loudness;
        bool hurries;
    } cases[] = {
        {"nothing else", false, 0, 0, 0.0, 0.0, false},
        {"a hum standing beside the way", true, -150, 0, 0.0, 0.03, false},
        {"a hum coming closer from the left", true, -200, 100, 35.0, 0.06, true},
        {"a hum coming closer from the right", true, 200, 100, 35.0, 0.06, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TestRoom room;
        room.sy = 400;  // far ahead, so that the walk outlasts the approach
        // The target begins after the hum, as a beacon does: its band is the one that rose.
        room.source_from = 1.5;
        room.other_on = c.other_on;
        room.other_from = 3.0;
        room.ox = c.ox;
        room.oy = c.oy;
        room.other_speed = c.other_speed;
        room.other_loudness = c.loudness;
        ByEarPlayer player(room, 1, HURRIED_GAP);
        bool hurried = false;
        while (room.t < 16.0) {
            player.run(ByEarPlayer::TICK);
            hurried = hurried || player.hurried();
        }
        EXPECT_EQ(hurried, c.hurries);
        // The steady tempo is never quicker than 0.85 of its gap; hurried, the
        // gap is the allowed one, or the least that leaves a stretch to steer by.
        const double steady = ByEarPlayer::STEP_GAP * 0.85;
        if (c.hurries)
            EXPECT_LT(room.shortest_gap, steady);
        else
            EXPECT_GE(room.shortest_gap, steady - ByEarPlayer::TICK / 2);
    }
}

// Feet refused (narration holding the player) are tried again at the tempo
// and count as no steps.
TEST(ByEarPlayer, ARefusedFootIsNoStep) {
    TestRoom room;
    room.walking_allowed = false;
    ByEarPlayer player(room);
    player.run(5.0);
    EXPECT_EQ(player.steps(), 0);
    room.walking_allowed = true;
    EXPECT_TRUE(player.run(120.0));
    EXPECT_GT(player.steps(), 0);
}

}  // namespace
}  // namespace quorrel
