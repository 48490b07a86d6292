/*
 * Checks a comb-filter reverb model and the effect parameters fitted to it. The model tests pin
 * the per-sample filter with worked numbers, then hold the closed-form response to it, and the
 * energy shortcut to the closed form, so a fault low down shows in several tests. The fit tests
 * turn room, dampening and volume into named parameters, add a device make-up in decibels, and
 * choose that make-up from a library version. Computed energies are cached between calls, so the
 * nearby-rooms test depends on which room of a pair is asked for first.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "audio/reverb.h"
#include "audio/reverb_fit.h"

using namespace quorrel;

namespace {

// Feedback follows 0.28 * room + 0.3 and damp1 follows 0.004 * damp: room 2.1 gives 0.588 + 0.3 =
// 0.888, and damp 5 gives 0.02. The last two rows lie outside the ranges on both sides: room stops
// at 0 and 2.3, damp at 0 and 100.
TEST(ReverbModel, CoefficientsFollowRoomAndDampeningWithClamps) {
    struct Case {
        double room, damp, feedback, damp1;
    } cases[] = {
        {2.1, 5.0, 0.888, 0.02}, {2.3, 0.0, 0.944, 0.0},   {0.01, 100.0, 0.3028, 0.4},
        {-1.0, -5.0, 0.3, 0.0},  {3.0, 250.0, 0.944, 0.4},
    };
    for (const auto& c : cases) {
        auto k = reverb::coefficients(c.room, c.damp);
        EXPECT_NEAR(k.feedback, c.feedback, 1e-12) << c.room;
        EXPECT_NEAR(k.damp1, c.damp1, 1e-12) << c.damp;
        EXPECT_NEAR(k.damp2(), 1.0 - c.damp1, 1e-12);
    }
}

TEST(ReverbModel, FirstArrivalsAreTheShortestCombsNegatedThreeTimes) {
    // Long enough to hold the second arrival at sample 1188 as well as the first.
    std::vector<double> impulse(1300, 0.0);
    impulse[0] = 1.0;
    auto out = reverb::process(impulse, 2.1, 5.0);
    // If the output is all zeros the search ends at its size, 1300, and the ASSERT below fails
    // instead of the loop running past the end.
    std::size_t first = 0;
    while (first < out.size() && out[first] == 0.0) ++first;
    ASSERT_EQ(first, 1116u);
    // A unit impulse enters at a gain of 0.015, and three sign changes on the way out leave it
    // negative.
    EXPECT_NEAR(out[1116], -0.015, 1e-15);
    // Exact zeros, not small numbers: nothing may sound between the shortest comb at 1116 and the
    // next one at 1188.
    for (std::size_t i = 1117; i < 1188; ++i) EXPECT_EQ(out[i], 0.0) << i;
    EXPECT_NEAR(out[1188], -0.015, 1e-15);
}

TEST(ReverbModel, VolumeScalesTheOutputLinearly) {
    // A repeatable signal: a sine whose amplitude jumps among the whole numbers from -6 to 6. The
    // remainder is made a double before 6 is taken away, since an unsigned difference would wrap.
    std::vector<double> noise(5000);
    for (std::size_t i = 0; i < noise.size(); ++i)
        noise[i] = std::sin(0.37 * static_cast<double>(i)) * (static_cast<double>((i * 7919) % 13) - 6.0);
    auto one = reverb::process(noise, 1.3, 40.0, 1.0);
    auto three = reverb::process(noise, 1.3, 40.0, 3.0);
    ASSERT_EQ(one.size(), noise.size());
    double peak = 0.0;
    for (std::size_t i = 0; i < one.size(); ++i) {
        EXPECT_NEAR(three[i], 3.0 * one[i], 1e-12);
        peak = std::max(peak, std::abs(one[i]));
    }
    // Without this a silent output would pass, as 0 equals 3 * 0.
    EXPECT_GT(peak, 0.01);
}

// The closed form must be the Fourier transform of the per-sample model.
TEST(ReverbModel, ClosedFormImpulseResponseMatchesPerSampleModel) {
    struct Case {
        double room, damp, volume;
    } cases[] = {{2.1, 5.0, 1.0}, {0.01, 100.0, 1.0}, {2.3, 0.0, 0.5}};
    for (const auto& c : cases) {
        // Eight seconds put the circular wrap-around far below -60 dB even for the longest room.
        auto closed = reverb::impulse_response(c.room, c.damp, c.volume, 8.0);
        // 8 s is 352800 samples, which rounds up to 2^19 = 524288. The per-sample run below takes
        // its length from this, so the two can be compared index by index.
        ASSERT_EQ(closed.size(), 524288u);
        std::vector<double> impulse(closed.size(), 0.0);
        impulse[0] = 1.0;
        auto direct = reverb::process(impulse, c.room, c.damp, c.volume);
        double worst = 0.0;
        for (std::size_t i = 0; i < closed.size(); ++i)
            worst = std::max(worst, std::abs(closed[i] - direct[i]));
        EXPECT_LT(worst, 1e-9) << c.room << " " << c.damp;
        // Volume scales the first arrival too: at 0.5 it is -0.0075.
        EXPECT_NEAR(closed[1116], -0.015 * c.volume, 1e-9);
    }
}

// The count is n / 2 + 1 in whole-number division, so 8 and 9 both give 5. A grid of 0 has no bins
// to give and throws.
TEST(ReverbModel, TransferHasHalfGridPlusOneBins) {
    EXPECT_EQ(reverb::transfer(2.1, 5.0, 8).size(), 5u);
    EXPECT_EQ(reverb::transfer(2.1, 5.0, 9).size(), 5u);
    // At zero frequency every factor is real.
    auto h = reverb::transfer(2.1, 5.0, 16);
    EXPECT_NEAR(h[0].imag(), 0.0, 1e-12);
    EXPECT_THROW(reverb::transfer(2.1, 5.0, 0), std::invalid_argument);
}

TEST(ReverbModel, ImpulseResponseGridIsTheNextPowerOfTwo) {
    EXPECT_EQ(reverb::impulse_response(2.1, 5.0, 1.0, 1.0).size(), 65536u);
    // This length is already 65536 samples, so it must stay there; a rounding error upwards in
    // seconds times rate would double the grid.
    EXPECT_EQ(reverb::impulse_response(2.1, 5.0, 1.0, 65536.0 / 44100.0).size(), 65536u);
    EXPECT_EQ(reverb::impulse_response(2.1, 5.0, 1.0, 8.0).size(), 524288u);
}

TEST(ReverbModel, LoopDecayLimits) {
    // No damping: the same decay at every frequency.
    EXPECT_DOUBLE_EQ(reverb::loop_decay(2.3, 0.0, 1000.0), reverb::loop_decay(2.3, 0.0, 5000.0));
    // Damping shortens the treble tail.
    EXPECT_LT(reverb::loop_decay(2.1, 50.0, 5000.0), reverb::loop_decay(2.1, 50.0, 1000.0));
    // Mean of the combs' own times, by hand for the shortest room without damping.
    double expected = 0.0;
    // Each pass through a comb of d samples multiplies by 0.3, and a 60 dB fall is three factors
    // of ten, hence -3 * d / log10(0.3) samples. For d = 1116 that is about 0.145 s.
    for (int d : reverb::COMB_TUNING) expected += -3.0 * d / (44100.0 * std::log10(0.3));
    // The 6 must equal the number of entries in COMB_TUNING for this to be their mean.
    EXPECT_NEAR(reverb::loop_decay(0.0, 0.0, 1000.0), expected / 6.0, 1e-12);
}

TEST(ReverbModel, EnergyIsSumOfSquares) {
    // 9 + 16 + 0.25 = 25.25.
    EXPECT_DOUBLE_EQ(reverb::energy({3.0, -4.0, 0.5}), 25.25);
    EXPECT_EQ(reverb::energy({}), 0.0);
}

// The second row's tail outlasts its grid of 65536 samples (about 1.49 s), so it wraps around, and
// both ways of computing must fold it alike. The last two rows ask for four samples and one, far
// less than the shortest comb.
TEST(ReverbModel, ResponseEnergyEqualsTheImpulseResponsesEnergy) {
    struct Case {
        double room, damp, seconds;
    } cases[] = {{2.1, 5.0, 8.0},
                 {2.3, 0.0, 1.0},
                 {0.01, 100.0, 0.5},
                 {1.3, 40.0, 4.0 / 44100.0},
                 {1.3, 40.0, 1.0 / 44100.0}};
    for (const auto& c : cases) {
        const double direct = reverb::energy(reverb::impulse_response(c.room, c.damp, 1.0, c.seconds));
        // The tolerance is a share of the energy itself, so quiet and loud rooms are held to the
        // same relative precision.
        EXPECT_NEAR(reverb::response_energy(c.room, c.damp, c.seconds), direct, direct * 1e-10)
            << c.room << " " << c.damp << " " << c.seconds;
    }
}

// One room with its expected fit, then a tolerance for each expected value. Rounded figures get
// 5e-4; values that sit exactly on a limit, such as a GAIN of 1 or 0, get 1e-12.
struct FitCase {
    double room, damp, volume;
    double decay, hf_ratio, gain, late;
    double tol_decay, tol_ratio, tol_gain, tol_late;
};

// Level is shared between two parameters: at volume 8 the longest room needs 3.081, so GAIN stops
// at 1 and the late gain carries 3.081. Volume 0 brings GAIN to 0 but leaves the decay values as
// they are at volume 1.
TEST(ReverbFit, KnownRoomsFitToKnownParameters) {
    const FitCase cases[] = {
        {2.1, 5.0, 1.0, 1.722, 0.961, 0.259, 1.0, 5e-4, 5e-4, 5e-4, 1e-12},
        {2.3, 0.0, 8.0, 3.556, 1.0, 1.0, 3.081, 5e-4, 1e-12, 1e-12, 5e-4},
        {0.01, 100.0, 1.0, 0.170, 0.855, 0.130, 1.0, 5e-4, 5e-4, 5e-4, 1e-12},
        {2.1, 5.0, 0.0, 1.722, 0.961, 0.0, 1.0, 5e-4, 5e-4, 1e-12, 1e-12},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.room << " " << c.damp << " " << c.volume);
        auto p = reverb_params(c.room, c.damp, c.volume);
        EXPECT_NEAR(param_value(p, "DECAY_TIME"), c.decay, c.tol_decay);
        EXPECT_NEAR(param_value(p, "DECAY_HFRATIO"), c.hf_ratio, c.tol_ratio);
        EXPECT_NEAR(param_value(p, "GAIN"), c.gain, c.tol_gain);
        EXPECT_NEAR(param_value(p, "LATE_REVERB_GAIN"), c.late, c.tol_late);
        // The same in every row, and equal to the first arrival in the model: 1116 / 44100 =
        // 0.025306 s.
        EXPECT_NEAR(param_value(p, "LATE_REVERB_DELAY"), 0.02531, 5e-6);
    }
    EXPECT_NEAR(freeverb_energy(2.1, 5.0), 0.0712, 5e-5);
}

TEST(ReverbFit, ParametersComeInWritingOrderWithTheFixedOnes) {
    auto p = reverb_params(REVERB_ROOM_SIZE, REVERB_DAMPENING, REVERB_VOLUME);
    const char* order[] = {"DECAY_TIME",
                           "DECAY_HFRATIO",
                           "GAIN",
                           "GAINHF",
                           "DIFFUSION",
                           "DENSITY",
                           "REFLECTIONS_GAIN",
                           "REFLECTIONS_DELAY",
                           "LATE_REVERB_GAIN",
                           "LATE_REVERB_DELAY",
                           "AIR_ABSORPTION_GAINHF",
                           "ROOM_ROLLOFF_FACTOR",
                           "DECAY_HFLIMIT"};
    // Must stop the test on a mismatch, because the loop indexes both lists by the same i.
    ASSERT_EQ(p.size(), std::size(order));
    for (std::size_t i = 0; i < p.size(); ++i) {
        EXPECT_EQ(p[i].name, order[i]);
        // DECAY_HFLIMIT is the one parameter flagged as an integer; the others must not be.
        EXPECT_EQ(p[i].integer, p[i].name == "DECAY_HFLIMIT") << p[i].name;
    }
    EXPECT_EQ(param_value(p, "GAINHF"), 1.0);
    EXPECT_EQ(param_value(p, "DIFFUSION"), 1.0);
    EXPECT_EQ(param_value(p, "DENSITY"), 1.0);
    EXPECT_EQ(param_value(p, "REFLECTIONS_GAIN"), 0.0);
    EXPECT_EQ(param_value(p, "REFLECTIONS_DELAY"), 0.0);
    EXPECT_EQ(param_value(p, "AIR_ABSORPTION_GAINHF"), 1.0);
    EXPECT_EQ(param_value(p, "ROOM_ROLLOFF_FACTOR"), 0.0);
    EXPECT_EQ(param_value(p, "DECAY_HFLIMIT"), 0.0);
    EXPECT_THROW(param_value(p, "ECHO_TIME"), std::out_of_range);
}

TEST(ReverbFit, OutOfRangeInputsAreClampedBeforeFitting) {
    // An ASSERT returns only from this lambda, so a size mismatch in one pair still lets the later
    // pairs run.
    auto same = [](const ReverbParams& a, const ReverbParams& b) {
        ASSERT_EQ(a.size(), b.size());
        for (std::size_t i = 0; i < a.size(); ++i) EXPECT_DOUBLE_EQ(a[i].value, b[i].value) << a[i].name;
    };
    // The fit's lowest room is 0.01, not the 0 that the model's own coefficients accept, so
    // feedback here never falls below 0.3028.
    same(reverb_params(0.0, 5.0, 1.0), reverb_params(0.01, 5.0, 1.0));
    same(reverb_params(-2.0, 5.0, 1.0), reverb_params(0.01, 5.0, 1.0));
    same(reverb_params(3.0, 5.0, 1.0), reverb_params(2.3, 5.0, 1.0));
    same(reverb_params(2.1, 150.0, 1.0), reverb_params(2.1, 100.0, 1.0));
    same(reverb_params(2.1, 5.0, 20.0), reverb_params(2.1, 5.0, 8.0));
    same(reverb_params(2.1, 5.0, -1.0), reverb_params(2.1, 5.0, 0.0));
}

// The engine opens with the default room without computing its energy; what
// it writes must still be the full computation's result.
TEST(ReverbFit, DefaultRoomFitsAsTheFullComputationDoes) {
    const double full =
        reverb::energy(reverb::impulse_response(REVERB_ROOM_SIZE, REVERB_DAMPENING, 1.0, 524288.0 / 44100.0));
    EXPECT_NEAR(freeverb_energy(REVERB_ROOM_SIZE, REVERB_DAMPENING), full, full * 1e-9);
    const double gain = param_value(reverb_params(REVERB_ROOM_SIZE, REVERB_DAMPENING, REVERB_VOLUME), "GAIN");
    // Energy is a sum of squares, so its root is the amplitude that volume multiplies. The energy
    // is taken at volume 1, and the ceiling of 1 applies after the volume.
    const double expected = std::min(1.0, REVERB_VOLUME * std::sqrt(full) * EFX_ENERGY_MATCH);
    EXPECT_NEAR(gain, expected, expected * 1e-9);
}

TEST(ReverbFit, NearbyRoomSizesShareOneCachedEnergy) {
    // This call has to come first and be the first use of this rounded pair in the process. Had
    // 1.7 been computed earlier, the cache would hold that room's energy and the checks below
    // would no longer show the sharing.
    const double first = freeverb_energy(1.70001, 12.0);
    // A pair that rounds alike returns the first computed value exactly, even
    // though its own energy differs in the last digits.
    EXPECT_EQ(freeverb_energy(1.7, 12.0), first);
    EXPECT_NE(reverb::energy(reverb::impulse_response(1.7, 12.0, 1.0, 524288.0 / 44100.0)), first);
    // A gap of 0.00001 shares an entry, but 0.0002 must not.
    EXPECT_NE(freeverb_energy(1.7002, 12.0), first);
}

// The device's make-up raises the loudness the effect carries, GAIN first up
// to its ceiling of 1, the late gain the rest up to 10, and touches nothing else.
TEST(ReverbFit, MakeUpRaisesTheLoudnessGainFirstThenTheLateReverb) {
    // Decibels become a factor of 10^(db / 20): 6 gives 1.9953 and 20 gives 10. In the third row
    // 0.2592 * 10 = 2.592 splits into 1 and 2.592; in the fourth 3.081 * 10 = 30.81 is cut to 10.
    struct Case {
        double room, damp, volume, db, gain, late;
    } cases[] = {
        {2.1, 5.0, 1.0, 0.0, 0.2592, 1.0},           // nothing to make up
        {2.1, 5.0, 1.0, 6.0, 0.2592 * 1.9953, 1.0},  // still under 1: all on GAIN
        {2.1, 5.0, 1.0, 20.0, 1.0, 2.592},           // over 1: the late gain carries the rest
        {2.3, 0.0, 8.0, 20.0, 1.0, 10.0},            // the late gain stops at 10
        {2.1, 5.0, 0.0, 6.0, 0.0, 1.0},              // silence stays silent
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.room << " " << c.damp << " " << c.volume << " +" << c.db << " dB");
        const ReverbParams plain = reverb_params(c.room, c.damp, c.volume);
        const ReverbParams made_up = with_makeup(plain, c.db);
        // The floor of 1 keeps the tolerance above zero for the silent row, where the expected
        // gain is 0.
        EXPECT_NEAR(param_value(made_up, "GAIN"), c.gain, 2e-3 * std::max(1.0, c.gain));
        EXPECT_NEAR(param_value(made_up, "LATE_REVERB_GAIN"), c.late, 2e-3 * c.late);
        ASSERT_EQ(made_up.size(), plain.size());
        for (std::size_t i = 0; i < plain.size(); ++i) {
            if (plain[i].name == "GAIN" || plain[i].name == "LATE_REVERB_GAIN") continue;
            EXPECT_EQ(made_up[i].name, plain[i].name);
            EXPECT_EQ(made_up[i].value, plain[i].value) << plain[i].name;
        }
    }
}

// The library's version is read from its AL_VERSION text; the make-up is the
// one measured for it, and the guess for a version not measured (used only
// when the engine cannot measure it at open) the nearest measured below.
TEST(ReverbFit, TheMakeUpIsTheLibraryVersionsMeasuredFigureOrAGuessFromTheNearest) {
    using Version = std::optional<std::array<int, 3>>;
    struct Case {
        std::string al_version;
        Version version;
        // Present only on an exact match with a measured version: 1.24.3 has none although 1.24.2
        // does.
        std::optional<double> measured;
        // 1.21.0 lies between the measured 1.19.1 and 1.24.2 and takes the lower one's 6.21. A
        // version below both has nothing beneath it and takes the oldest figure.
        double estimated;
    } cases[] = {
        {"1.1 ALSOFT 1.19.1", std::array{1, 19, 1}, 6.21, 6.21},
        {"1.1 ALSOFT 1.24.2", std::array{1, 24, 2}, 2.01, 2.01},
        {"1.1 ALSOFT 1.21.0", std::array{1, 21, 0}, std::nullopt, 6.21},
        {"1.1 ALSOFT 1.24.3", std::array{1, 24, 3}, std::nullopt, 2.01},
        {"1.1 ALSOFT 1.100.0", std::array{1, 100, 0}, std::nullopt, 2.01},
        {"1.1 ALSOFT 1.18.2", std::array{1, 18, 2}, std::nullopt, 6.21},  // older than all
        // Versions compare by number, not by text.
        {"1.1 ALSOFT 1.9.9", std::array{1, 9, 9}, std::nullopt, 6.21},
        {"1.1 ALSOFT 1.24.2 (git)", std::array{1, 24, 2}, 2.01, 2.01},
        // No version named: newer than every one measured.
        {"1.1", std::nullopt, std::nullopt, 2.01},
        {"1.1 ALSOFT 1.24", std::nullopt, std::nullopt, 2.01},
        {"1.1 ALSOFT x.y.z", std::nullopt, std::nullopt, 2.01},
        {"", std::nullopt, std::nullopt, 2.01},
    };
    for (const auto& c : cases) {
        // The parsed version feeds both lookups, so a wrong parse shows up in the checks after it
        // too. Text after the third number is ignored, while a name with only two numbers yields
        // no version.
        const Version version = openal_soft_version(c.al_version);
        EXPECT_EQ(version, c.version) << c.al_version;
        EXPECT_EQ(measured_reverb_makeup_db(version), c.measured) << c.al_version;
        EXPECT_DOUBLE_EQ(estimated_reverb_makeup_db(version), c.estimated) << c.al_version;
    }
}

}  // namespace
