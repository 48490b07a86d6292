#include "byear/by_ear_player.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

namespace quorrel {
namespace {

// A room as two ears hear it, made simply: one source whose level in each
// ear follows the sine of its bearing (so ahead and behind sound alike, as
// they nearly do to a head) and falls with distance, with a room's
// reverberation that differs between the ears, and optionally a sound inside
// the head, the same in both. The source is noise, or a tone; a tone may
// strike and fade again and again (a bell), and may reach the nearer ear
// first by as much as a head's width delays it. The feet move the listener
// 10 units along its facing.
class TestRoom : public Ears {
public:
    struct Source {
        double x = 0, y = 200;
        double loudness = 0.3;
        double from = 0.0;          // seconds: it begins then
        double tone_hz = 0.0;       // 0: noise
        double strike_every = 0.0;  // seconds between strikes; 0: steady
        double speed = 0.0;         // towards the listener, until 50 units away
    };
    double x = 0, y = 0, facing = std::numbers::pi / 2;  // radians, from +x towards +y
    Source source;
    double inside = 0.0;  // amplitude of a sound heard inside the head
    bool source_on = true;
    // How much louder the nearer ear hears a sound from the side (0..1).
    double level_difference = 0.8;
    // The nearer ear hears it up to a head's width earlier.
    bool arrival_difference = false;
    // A second sound, by default a 2 kHz hum coming at the listener.
    bool other_on = false;
    Source other{-300, 100, 0.06, 0.0, 2000.0, 0.0, 0.0};
    bool walking_allowed = true;
    double t = 0.0;
    int steps = 0;
    double shortest_gap = 1e9;   // seconds between two steps
    double nearest_other = 1e9;  // the nearest the listener came to the second sound

    double now() const override { return t; }
    bool foot(std::string_view) override {
        if (!walking_allowed) return false;
        x += 10 * std::cos(facing);
        y += 10 * std::sin(facing);
        if (steps++ > 0) shortest_gap = std::min(shortest_gap, t - last_step_);
        last_step_ = t;
        if (other_on && t >= other.from)
            nearest_other = std::min(nearest_other, std::hypot(other.x - x, other.y - y));
        return true;
    }
    void turn(double radians) override { facing += radians; }
    std::vector<float> listen(double dt) override {
        const auto frames = static_cast<std::size_t>(std::lround(dt * SAMPLE_RATE));
        std::vector<float> out(2 * frames);
        std::normal_distribution<double> n(0.0, 1.0);
        const Heard a = heard(source, source_on), b = heard(other, other_on);
        for (std::size_t f = 0; f < frames; ++f) {
            const double at = t + double(f) / SAMPLE_RATE;
            const double s = n(rng_), i = inside * n(rng_);
            const double wet = 0.3 * a.gain;
            out[2 * f] = static_cast<float>(a.left * signal(source, at + a.lead / 2, s) + wet * n(rng_) + i +
                                            b.left * signal(other, at + b.lead / 2, s));
            out[2 * f + 1] = static_cast<float>(a.right * signal(source, at - a.lead / 2, s) + wet * n(rng_) +
                                                i + b.right * signal(other, at - b.lead / 2, s));
        }
        for (Source* moving : {&source, &other}) {
            const double d = std::hypot(moving->x - x, moving->y - y);
            if (d > 50.0 && t >= moving->from && moving->speed > 0) {
                const double by = std::min(d - 50.0, moving->speed * dt);
                moving->x += by * (x - moving->x) / d;
                moving->y += by * (y - moving->y) / d;
            }
        }
        t += double(frames) / SAMPLE_RATE;
        return out;
    }
    bool over() const override { return distance() < 20.0; }
    double distance() const { return std::hypot(source.x - x, source.y - y); }

private:
    struct Heard {
        double gain = 0, left = 0, right = 0;
        double lead = 0;  // seconds the left ear hears it before the right
    };
    Heard heard(const Source& src, bool on) const {
        Heard h;
        const double d = std::max(10.0, std::hypot(src.x - x, src.y - y));
        const double bearing = std::atan2(src.y - y, src.x - x) - facing;  // > 0: to the left
        h.gain = on && t >= src.from ? src.loudness * std::min(1.0, 32.0 / d) : 0.0;
        h.left = h.gain * (1 + level_difference * std::sin(bearing));
        h.right = h.gain * (1 - level_difference * std::sin(bearing));
        if (arrival_difference) h.lead = 0.00066 * std::sin(bearing);
        return h;
    }
    // The source's own sound at a time, `noise` being this sample's noise.
    static double signal(const Source& src, double at, double noise) {
        if (src.tone_hz <= 0) return noise;
        double v = std::sin(2 * std::numbers::pi * src.tone_hz * at);
        if (src.strike_every > 0)
            v *= 2.5 * std::exp(-std::fmod(std::max(0.0, at - src.from), src.strike_every) / 0.3);
        return v;
    }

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
        room.source.x = c.sx;
        room.source.y = c.sy;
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
    room.source.x = 200;
    room.source.y = 0;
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
        room.source.y = 400;  // far ahead, so that the walk outlasts the approach
        // The target begins after the hum, as a beacon does: its band is the one that rose.
        room.source.from = 1.5;
        room.other_on = c.other_on;
        room.other.from = 3.0;
        room.other.x = c.ox;
        room.other.y = c.oy;
        room.other.speed = c.other_speed;
        room.other.loudness = c.loudness;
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

// A hum never strikes again after it begins: it is followed where it
// sounds, not walked past. Ahead aside, and behind, where only getting
// quieter tells it from ahead.
TEST(ByEarPlayer, FollowsAHumThatNeverStrikes) {
    struct Case {
        const char* label;
        double x, y;
    } cases[] = {
        {"ahead to the left", -150, 150},
        {"ahead to the right", 150, 150},
        {"behind to the right", 120, -160},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TestRoom room;
        room.source = {c.x, c.y, 0.3, 1.5, 700.0, 0.0, 0.0};
        ByEarPlayer player(room);
        EXPECT_TRUE(player.run(120.0)) << "stopped " << room.distance() << " units away";
        EXPECT_LT(room.steps, 45) << room.steps << " steps";
    }
}

// In a low band the ears' levels hardly differ a little aside; which ear a
// sound reaches first still tells the side, as it does to a person.
TEST(ByEarPlayer, HearsWhichEarASoundReachesFirst) {
    struct Case {
        const char* label;
        double x, y;
    } cases[] = {
        {"a little to the left", -130, 280},
        {"a little to the right", 130, 280},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TestRoom room;
        room.level_difference = 0.02;
        room.arrival_difference = true;
        room.source = {c.x, c.y, 0.3, 1.5, 1000.0, 0.4, 0.0};
        ByEarPlayer player(room);
        EXPECT_TRUE(player.run(120.0)) << "stopped " << room.distance() << " units away";
        EXPECT_LT(room.steps, 45) << room.steps << " steps";
    }
}

// A second sound striking in the target's own band, from well aside (a
// dog barking beside the way to a bell), does not draw it off its way.
TEST(ByEarPlayer, ASecondSoundInTheTargetsBandDoesNotDrawItOff) {
    TestRoom room;
    room.arrival_difference = true;
    room.source = {0, 400, 0.3, 1.5, 1000.0, 0.4, 0.0};
    room.other_on = true;
    room.other = {150, 100, 0.15, 4.0, 1000.0, 0.5, 0.0};
    ByEarPlayer player(room);
    EXPECT_TRUE(player.run(120.0)) << "stopped " << room.distance() << " units away";
    EXPECT_GT(room.nearest_other, 100.0);
    EXPECT_LT(room.steps, 60) << room.steps << " steps";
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
