#include "audio/audio_engine.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>

#include "audio/al_sound.h"
#include "audio/engine_test_support.h"
#include "audio/reverb_fit.h"
#include "util/errors.h"

using namespace quorrel;
using namespace quorrel::testing_support;
using testing::HasSubstr;

namespace {

const auto* const kEnvironment = [] {
    EngineEnvironment::before_first_device = [] {
        write_wav(EngineEnvironment::sound("tone_mono.wav"), 1, 44100, tone(2.0, 500, 0.1));
        write_wav(EngineEnvironment::sound("tone_stereo.wav"), 2, 44100, tone(2.0, 500, 0.1, 2));
        write_wav(EngineEnvironment::sound("short.wav"), 1, 44100, tone(0.1, 500, 0.1));
        write_wav(EngineEnvironment::sound("burst.wav"), 1, 44100, tone(0.05, 700, 0.3));
        // Left channel only: flat playback must keep the channels apart.
        auto left_only = tone(2.0, 500, 0.1, 2);
        for (std::size_t i = 1; i < left_only.size(); i += 2) left_only[i] = 0;
        write_wav(EngineEnvironment::sound("left_only.wav"), 2, 44100, left_only);
        // Three channels: a tone, silence and a loud tone; flat keeps the first two.
        auto three = tone(2.0, 500, 0.1, 3);
        for (std::size_t i = 0; i < three.size(); i += 3) {
            three[i + 1] = 0;
            three[i + 2] = static_cast<std::int16_t>(three[i + 2] * 5);
        }
        write_wav(EngineEnvironment::sound("three.wav"), 3, 44100, three);
        // 1000 frames of silence before the sound starts.
        auto lead = std::vector<std::int16_t>(1000, 0);
        auto body = tone(0.5, 500, 0.1);
        lead.insert(lead.end(), body.begin(), body.end());
        write_wav(EngineEnvironment::sound("lead.wav"), 1, 44100, lead);
        // One full-scale sample: the reverb's impulse response, to set against the model's.
        auto click = std::vector<std::int16_t>(441, 0);
        click[0] = 32767;
        write_wav(EngineEnvironment::sound("click.wav"), 1, 44100, click);
    };
    return testing::AddGlobalTestEnvironment(new EngineEnvironment);
}();

SoundSpec spec_of(const std::string& name, const std::string& file, bool spatialized) {
    SoundSpec s;
    s.name = name;
    s.path = EngineEnvironment::sound(file);
    s.spatialized = spatialized;
    return s;
}

// A file that cannot be opened gives an empty string, so the caller's substring check fails and
// nothing is thrown.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// An engine rendering into memory with the test HRTF set.
class Loopback : public testing::Test {
protected:
    void SetUp() override { open_engine(EngineEnvironment::options()); }

    void open_engine(AudioEngineOptions options) {
        // The old engine has to go first: the assignment alone would build the new engine while
        // the old one still had its device open.
        engine.reset();
        engine = std::make_unique<AudioEngine>(std::move(options));
        engine->open(true, true);
    }

    std::shared_ptr<AlSound> load(const std::string& file, bool spatialized, const std::string& name = "s") {
        return engine->load(spec_of(name, file, spatialized));
    }

    // The steady level of a sound once the mixer's fade-in has passed.
    Levels steady(int frames = 8192) {
        const auto block = engine->render(frames + 2048);
        return rms(block, 2048);
    }

    // The steady level of one positioned sound at a world position.
    Levels level_at(double x, double y) {
        auto s = load("tone_mono.wav", true);
        s->set_planar(x, y);
        s->play();
        const Levels l = steady();
        s->stop();
        // Mixes the fade of the stopped voice, so the next measurement starts from silence.
        engine->render(1024);
        return l;
    }

    std::unique_ptr<AudioEngine> engine;
};

TEST(ListenerTransform, WorldPointsInOpenALAxes) {
    // World x points ahead, y to the left and z up at bearing 0, and a growing bearing turns the
    // head to the left. The expected values are in OpenAL's axes, where right is x, up is y and
    // ahead is negative z.
    struct Case {
        Planar point, head;
        double bearing;
        std::array<double, 3> expected;
    } cases[] = {
        {{64, 0, 0}, {0, 0, 0}, 0, {0, 0, -1}},     // straight ahead
        {{0, 64, 0}, {0, 0, 0}, 0, {-1, 0, 0}},     // on the left
        {{0, -64, 0}, {0, 0, 0}, 0, {1, 0, 0}},     // on the right
        {{0, 64, 0}, {0, 0, 0}, 90, {0, 0, -1}},    // turned to face it
        {{-64, 0, 0}, {0, 0, 0}, 90, {-1, 0, 0}},   // left after turning
        {{10, 20, 64}, {10, 20, 0}, 0, {0, 1, 0}},  // overhead
        {{74, 20, 0}, {10, 20, 0}, 0, {0, 0, -1}},  // relative to the head
        // Inside the head: moved 0.05 units along y, so slightly to the left.
        {{0, 0, 0}, {0, 0, 0}, 0, {-0.00078125, 0, 0}},
    };
    for (const auto& c : cases) {
        // The point is taken relative to the head, turned by the bearing and scaled, so that 64
        // world units become 1. Only then are the axes exchanged. For the point inside the head
        // the scale gives 0.05 / 64 = 0.00078125.
        const auto h = normalize_to_head(c.point, c.head, c.bearing, DISTANCE_SCALE);
        const auto p = csl_to_openal(h[0], h[1], h[2]);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(p[i], c.expected[i], 1e-12) << c.point.x << "," << c.point.y;
    }
    // Just outside the guard the true direction is kept.
    const auto near = normalize_to_head({0.02, 0, 0}, {0, 0, 0}, 0, 1.0);
    EXPECT_DOUBLE_EQ(near[0], 0.02);
    EXPECT_DOUBLE_EQ(near[1], 0.0);
}

TEST(MasterVolume, StepsInDecibelsStopAtTheLimits) {
    // The engine is never opened in this test: volume and its saved value work without a device.
    AudioEngine engine(EngineEnvironment::options("steps.json"));
    EXPECT_DOUBLE_EQ(engine.master_volume(), 1.0);
    EXPECT_DOUBLE_EQ(engine.master_volume_db(), 0.0);

    engine.adjust_master_volume(2.0);
    // Two decibels are a factor of 10^(2/20), about 1.2589. The step is saved at once, as the file
    // check below shows.
    EXPECT_NEAR(engine.master_volume(), 1.2589254, 1e-7);
    EXPECT_THAT(slurp(EngineEnvironment::dir / "config" / "steps.json"),
                HasSubstr("\"master_volume\": 1.2589"));

    // With the step above these make nine, or 18 dB. A tenth would reach 20 dB, a factor of 10,
    // but the volume stops at 8, which is 18.06 dB.
    for (int i = 1; i < 9; ++i) engine.adjust_master_volume(2.0);
    EXPECT_NEAR(engine.master_volume_db(), 18.0, 1e-9);
    EXPECT_DOUBLE_EQ(engine.adjust_master_volume(2.0), 8.0);
    EXPECT_NEAR(engine.master_volume_db(), 18.0618, 1e-4);
    EXPECT_DOUBLE_EQ(engine.adjust_master_volume(2.0), 8.0);

    engine.set_master_volume(1.0);
    // Six steps down give -12 dB, a factor of about 0.251. The seventh would fall to 0.2 and is
    // held at 0.25, or -12.04 dB.
    for (int i = 0; i < 6; ++i) engine.adjust_master_volume(-2.0);
    EXPECT_NEAR(engine.master_volume_db(), -12.0, 1e-9);
    EXPECT_DOUBLE_EQ(engine.adjust_master_volume(-2.0), 0.25);
    EXPECT_NEAR(engine.master_volume_db(), -12.0412, 1e-4);

    // The next engine starts from what was saved.
    AudioEngine next(EngineEnvironment::options("steps.json"));
    EXPECT_DOUBLE_EQ(next.master_volume(), 0.25);
    // Without saving, the file keeps the old value.
    next.set_master_volume(4.0, false);
    EXPECT_DOUBLE_EQ(AudioEngine(EngineEnvironment::options("steps.json")).master_volume(), 0.25);
}

TEST(EngineSetUp, ConstructionWritesTheConfigurationAndPointsTheLibraryAtIt) {
    const auto options = EngineEnvironment::options();
    AudioEngine engine(options);
    EXPECT_EQ(std::string(getenv("ALSOFT_CONF")), options.alsoft_config_path);
    EXPECT_THAT(slurp(options.alsoft_config_path), HasSubstr("hrtf-paths = " + options.hrtf_dir + "\n"));
    EXPECT_THAT(slurp(options.alsoft_config_path), HasSubstr("period_size = 512\nperiods = 3\n"));
    EXPECT_EQ(engine.hrtf_status(), "not opened");
    EXPECT_FALSE(engine.is_open());
}

TEST(EngineSetUp, TheLowLatencyIsWhatTheConfigurationAsksFor) {
    auto options = EngineEnvironment::options();
    options.period_size = LOW_LATENCY_PERIOD_SIZE;
    options.periods = LOW_LATENCY_PERIODS;
    AudioEngine engine(options);
    EXPECT_THAT(slurp(options.alsoft_config_path), HasSubstr("period_size = 256\nperiods = 2\n"));
}

TEST(EngineSetUp, ClosingAnEngineThatNeverOpenedIsHarmless) {
    AudioEngine engine(EngineEnvironment::options());
    EXPECT_NO_THROW(engine.close());
    EXPECT_NO_THROW(engine.close());
    // Without a device there is no effect to change; the call reports this by its result, whereas
    // render throws.
    EXPECT_FALSE(engine.set_reverb(2.1, 5, 1));
    try {
        engine.render(16);
        // Reached only if render returns normally, since the expected exception jumps over it.
        ADD_FAILURE();
    } catch (const OpenALError& e) {
        EXPECT_THAT(e.what(), HasSubstr("loopback"));
    }
}

TEST(EngineSetUp, AMissingRequiredHrtfSetIsAnErrorThatSaysWhatToDo) {
    auto options = EngineEnvironment::options();
    options.hrtf_name = "brask_ircam_1050";
    AudioEngine engine(options);
    try {
        engine.open(true, true);
        ADD_FAILURE();
    } catch (const OpenALError& e) {
        // The message has to let a player help himself: it names the missing set, the sets found,
        // the folder searched, the file expected there and the tool that makes one.
        const std::string what = e.what();
        EXPECT_THAT(what, HasSubstr("'brask_ircam_1050'"));
        EXPECT_THAT(what, HasSubstr("test_set"));
        EXPECT_THAT(what, HasSubstr(options.hrtf_dir));
        EXPECT_THAT(what, HasSubstr("brask_ircam_1050.mhr"));
        EXPECT_THAT(what, HasSubstr("makemhr"));
        EXPECT_THAT(what, HasSubstr("no substitute"));
    }
    // The failed attempt leaves the engine closed but usable, so the next open works on the same
    // object.
    EXPECT_FALSE(engine.is_open());
    // Not required: the library picks its own set and the game still plays.
    engine.open(false, true);
    EXPECT_TRUE(engine.is_open());
    EXPECT_EQ(engine.available_hrtfs(), std::vector<std::string>{"test_set"});
}

TEST_F(Loopback, OpensWithTheRequestedSetAndAReverb) {
    EXPECT_EQ(engine->hrtf_status(), "enabled");
    EXPECT_EQ(engine->available_hrtfs(), std::vector<std::string>{"test_set"});
    EXPECT_FALSE(engine->device_name().empty());
    EXPECT_NE(engine->device_name(), "(unknown)");
    EXPECT_TRUE(engine->reverb_slot().has_value());
    // Flat sounds skip the HRTF, remixing unmatched channels where the library can.
    EXPECT_EQ(engine->direct_channels_mode(),
              engine->al().alIsExtensionPresent("AL_SOFT_direct_channels_remix") ? AL_REMIX_UNMATCHED_SOFT
                                                                                 : AL_TRUE);
    // One frame holds a sample for each ear, so 100 frames are 200 floats.
    EXPECT_EQ(engine->render(100).size(), 200u);
}

TEST_F(Loopback, PositionedSoundsAreLouderInTheNearEar) {
    struct Case {
        double x, y, bearing;
        int side;  // -1 left, 0 balanced, 1 right
    } cases[] = {
        {0, 20, 0, -1}, {0, -20, 0, 1}, {20, 0, 0, 0}, {-20, 0, 90, -1}, {20, 0, 90, 1}, {0, 20, 90, 0},
    };
    for (const auto& c : cases) {
        engine->set_listener(0, 0, c.bearing);
        const Levels l = level_at(c.x, c.y);
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " facing " << c.bearing);
        // Silence would make the comparisons below meaningless and the ratio 0 / 0, so the case
        // must first be shown to sound at all.
        EXPECT_GT(l.left + l.right, 0.01);
        if (c.side < 0) {
            EXPECT_GT(l.left, 1.5 * l.right);
        } else if (c.side > 0) {
            EXPECT_GT(l.right, 1.5 * l.left);
        } else {
            EXPECT_NEAR(l.left / l.right, 1.0, 0.15);
        }
    }
}

TEST_F(Loopback, MovingTheHeadReprojectsPlayingSounds) {
    auto s = load("tone_mono.wav", true);
    s->set_planar(0, 20);
    s->play();
    const Levels before = steady();
    EXPECT_GT(before.left, 1.5 * before.right);
    // Turn to face the other way: the sound is now on the right.
    engine->set_listener(0, 0, 180);
    // The sound's world position stays (0, 20); only its place relative to the head is worked out
    // again, for the sounds passed in here.
    engine->update_positions({s});
    const Levels after = steady();
    EXPECT_GT(after.right, 1.5 * after.left);
}

TEST_F(Loopback, DistanceLowersTheLevelByTheClampedInverseLaw) {
    // All four points lie straight ahead, so the HRTF filters them alike and cancels out of the
    // ratios. One ear is then enough to show the effect of distance.
    const double at_10 = level_at(10, 0).left;
    const double at_32 = level_at(32, 0).left;
    const double at_64 = level_at(64, 0).left;
    const double at_128 = level_at(128, 0).left;
    ASSERT_GT(at_32, 0.001);
    EXPECT_NEAR(at_10 / at_32, 1.0, 0.02);  // within 32 units nothing falls off
    EXPECT_NEAR(at_64 / at_32, 0.5, 0.02);  // then 32 / d
    EXPECT_NEAR(at_128 / at_32, 0.25, 0.02);
}

TEST_F(Loopback, FlatMonoIsTheSameInBothEarsAtHalfLevelAndIgnoresTheHead) {
    auto mono = load("tone_mono.wav", false, "mono");
    mono->set_planar(0, 50);  // a flat sound's position means nothing
    mono->play();
    EXPECT_TRUE(mono->plain_mono());
    const Levels l = steady();
    EXPECT_GT(l.left, 0.01);
    EXPECT_NEAR(l.left, l.right, 1e-6);

    engine->set_listener(30, -20, 135);
    engine->update_positions({mono});
    const Levels turned = steady();
    EXPECT_NEAR(turned.left, l.left, 1e-4);
    EXPECT_NEAR(turned.right, l.right, 1e-4);
    mono->stop();
    engine->render(1024);

    // The same samples in a two-channel file reach each ear at full level.
    auto stereo = load("tone_stereo.wav", false, "stereo");
    stereo->play();
    EXPECT_FALSE(stereo->plain_mono());
    const Levels full = steady();
    // A mono file played flat reaches both ears from one channel and is lowered by this factor,
    // while each channel of the stereo file goes to its own ear unchanged.
    EXPECT_NEAR(l.left / full.left, PLAIN_CENTRE_GAIN, 0.01);
}

TEST_F(Loopback, FlatSoundsKeepTheirOwnChannels) {
    auto left = load("left_only.wav", false, "left");
    left->play();
    const Levels l = steady();
    EXPECT_GT(l.left, 0.01);
    EXPECT_LT(l.right, 1e-6);  // no HRTF crosstalk on the flat path
    left->stop();
    engine->render(1024);

    // More than two channels: the first two are played.
    auto three = load("three.wav", false, "three");
    three->play();
    const Levels t = steady();
    // The first channel holds the same tone as the two-channel file, so the levels must agree; the
    // third, five times as loud, would push the level far beyond the tolerance.
    EXPECT_NEAR(t.left, l.left, 0.1 * l.left);
    EXPECT_LT(t.right, 1e-6);
}

TEST_F(Loopback, APositionedSoundPlayedFlatGetsItsOwnBufferOnce) {
    auto s = load("left_only.wav", true);
    EXPECT_EQ(engine->buffers_cached(), 1u);
    EXPECT_TRUE(s->has_buffer_for(BufferMode::spatial));
    s->set_spatialized(false);
    // Playing flat needs the file's own channels, which the one-channel buffer made for positioned
    // use no longer has. A second buffer is therefore decoded and cached beside the first.
    s->play();
    EXPECT_TRUE(s->has_buffer_for(BufferMode::plain));
    EXPECT_EQ(engine->buffers_cached(), 2u);
    const Levels flat = steady();
    EXPECT_LT(flat.right, 1e-6);  // the file's own channels again

    s->set_spatialized(true);
    s->set_planar(0, -20);
    s->play();
    // Switching back finds the positioned buffer still cached, so nothing is decoded a third time.
    EXPECT_EQ(engine->buffers_cached(), 2u);
    const Levels positioned = steady();
    EXPECT_GT(positioned.right, 1.5 * positioned.left);  // folded to one channel and placed on the right
}

TEST_F(Loopback, BuffersAreSharedPerFileModeAndTrim) {
    auto a = load("tone_mono.wav", true, "a");
    auto b = load("tone_mono.wav", true, "b");
    EXPECT_EQ(a->buffer(), b->buffer());
    EXPECT_EQ(engine->buffers_cached(), 1u);
    // The returned sound is dropped at once, yet its buffer stays counted: the cache keeps buffers
    // beyond the life of the sounds that asked for them.
    load("tone_mono.wav", false, "c");
    EXPECT_EQ(engine->buffers_cached(), 2u);

    auto trimmed_spec = spec_of("t", "lead.wav", false);
    trimmed_spec.trim_lead = true;
    auto trimmed = engine->load(trimmed_spec);
    auto whole = load("lead.wav", false, "w");
    EXPECT_NE(trimmed->buffer(), whole->buffer());
    EXPECT_NEAR(whole->duration(), (1000 + 22050) / 44100.0, 1e-9);
    // The tone's first sample is 0, so the sound starts at frame 1001 and 88 frames before it stay.
    EXPECT_NEAR(trimmed->duration(), (1000 + 22050 - 913) / 44100.0, 1e-9);
}

TEST_F(Loopback, APositionedStereoFileIsFoldedToOneChannel) {
    auto s = load("tone_stereo.wav", true);
    ALint channels = 0;
    // OpenAL positions only one-channel buffers and plays stereo ones unplaced, so the fold has to
    // happen before the data is uploaded. The buffer itself is asked, not the sound.
    engine->al().alGetBufferi(s->buffer(), AL_CHANNELS, &channels);
    EXPECT_EQ(channels, 1);
    EXPECT_NEAR(s->duration(), 2.0, 1e-9);
}

TEST_F(Loopback, DecodingErrorsReachTheCaller) {
    EXPECT_THROW(load("no_such_file.wav", true), FileNotFound);
    std::ofstream(EngineEnvironment::sound("garbage.wav")) << "this is no sound file";
    // A file that exists but cannot be read as sound gives another exception than a missing one,
    // so callers can tell the two apart.
    EXPECT_THROW(load("garbage.wav", false), DecodeError);
}

TEST_F(Loopback, TheReverbSendLeavesATail) {
    // Plays one burst with or without the send and returns two levels: the first 2205 frames,
    // which are the 0.05 s of the burst, and the stretch from 13230 frames on, where only
    // reverberation can still be heard.
    auto tail_of = [&](bool send) {
        auto s = load("burst.wav", true, send ? "wet" : "dry");
        s->set_planar(10, 0);
        s->set_send_to_reverb(send);
        s->set_dry_gain(1.0);
        s->set_wet_gain(send ? 1.0 : 0.0);
        s->play();
        const auto block = engine->render(44100);
        s->stop();
        engine->render(44100);  // let any tail die away before the next sound
        return std::make_pair(rms(block, 0, 2205), rms(block, 13230, 44100));  // the burst, then 0.3 s on
    };
    const auto [dry_burst, dry_tail] = tail_of(false);
    const auto [wet_burst, wet_tail] = tail_of(true);
    EXPECT_GT(dry_burst.left, 0.01);
    EXPECT_LT(dry_tail.left + dry_tail.right, 1e-6);
    EXPECT_GT(wet_tail.left + wet_tail.right, 1e-3);
    EXPECT_GT(wet_tail.left + wet_tail.right, 1000 * (dry_tail.left + dry_tail.right));
}

TEST_F(Loopback, TheReverbSendFallsOffWithDistanceLikeTheDirectSound) {
    auto tail_at = [&](double x) {
        auto s = load("burst.wav", true);
        s->set_planar(x, 0);
        s->set_send_to_reverb(true);
        s->set_wet_gain(1.0);
        s->play();
        const auto block = engine->render(44100);
        s->stop();
        engine->render(44100);
        return rms(block, 13230, 44100);
    };
    const Levels near = tail_at(32);
    // Four times the distance lowers the direct sound to 32 / 128 = 0.25, and the reverb must
    // follow. If the send ignored distance, a far sound would keep a tail as loud as a near one.
    const Levels far = tail_at(128);
    ASSERT_GT(near.left, 1e-4);
    EXPECT_NEAR(far.left / near.left, 0.25, 0.02);
    EXPECT_NEAR(far.right / near.right, 0.25, 0.02);
}

// The fit gives the reverb the model's loudness: an impulse sent only to the
// reverb, from within the distance where nothing falls off, leaves the model's
// impulse-response energy. The model is one channel and the device spreads
// its reverb over both ears, so the two ears together carry that energy. It
// holds with the make-up measured for this library's version and with the one
// an engine measures at open (as it does for a version not measured), which
// also leaves the engine's own context current.
TEST_F(Loopback, TheRenderedReverbHasTheModelsEnergy) {
    const ALchar* text = engine->al().alGetString(AL_VERSION);
    const std::string version = text ? text : "(no version)";
    const std::optional<double> measured = measured_reverb_makeup_db(openal_soft_version(version));
    for (const bool at_open : {false, true}) {
        auto options = EngineEnvironment::options();
        options.calibrate_reverb = at_open;
        open_engine(options);
        auto s = load("click.wav", true);
        s->set_planar(10, 0);
        s->set_send_to_reverb(true);
        s->set_dry_gain(0.0);
        s->set_wet_gain(1.0);
        s->play();
        const auto block = engine->render(8 * 44100);
        s->stop();
        double left = 0.0, right = 0.0;
        for (std::size_t f = 0; f < block.size() / 2; ++f) {
            left += double(block[2 * f]) * block[2 * f];
            right += double(block[2 * f + 1]) * block[2 * f + 1];
        }
        const double amplitude = 32767.0 / 32768.0 * MASTER_GAIN * engine->master_volume();
        const double model = amplitude * amplitude * freeverb_energy(REVERB_ROOM_SIZE, REVERB_DAMPENING);
        const double rendered_db = 10 * std::log10((left + right) / model);
        std::printf(
            "%s, make-up %+.2f dB (%s): rendered reverb energy against the model's: %+.2f dB, right ear "
            "against the left %+.2f dB\n",
            version.c_str(), engine->reverb_makeup_db(), at_open ? "measured at open" : "from the table",
            rendered_db, 10 * std::log10(right / left));
        EXPECT_NEAR(rendered_db, 0.0, 0.3) << (at_open ? "measured at open" : "from the table");
        if (at_open && measured) {
            EXPECT_NEAR(engine->reverb_makeup_db(), *measured, 0.05) << "measured at open";
        }
        // Neither ear is left out. OpenAL Soft 1.24.2's reverb leans to the
        // left ear by 1.0 to 1.2 dB whichever way the sound comes from (in
        // front, behind, on either side or between: measured under Wine),
        // where 1.19.1's leans 0.3 dB at most. That is the library's own
        // reverb, which has no balance to set, and so that version is held to
        // what it does.
        const double ears_limit = openal_soft_version(version) == std::array{1, 24, 2} ? 1.5 : 1.0;
        EXPECT_NEAR(10 * std::log10(left / right), 0.0, ears_limit);
    }
}

// The underrun watch on a loopback device, whose clock counts the frames
// rendered, set against a steady clock of the test's own: a frame that
// renders nothing is a stall of the mixer, its sound lost for good.
TEST_F(Loopback, AWatchedDeviceThatFallsBehindIsToldOnceAndAKeepingUpOrUnwatchedOneNever) {
    struct Case {
        const char* what;
        bool watched;
        int stalls;  // of 50 ms, two seconds apart
        int told;
        std::optional<int> underruns;
    } cases[] = {
        {"keeps up", true, 0, 0, 0},
        {"one stall", true, 1, 0, 1},
        {"three stalls", true, 3, 1, 3},
        {"three stalls, not watched", false, 3, 0, std::nullopt},
    };
    for (const Case& c : cases) {
        auto now = std::make_shared<double>(1000.0);
        auto options = EngineEnvironment::options();
        options.period_size = LOW_LATENCY_PERIOD_SIZE;
        options.periods = LOW_LATENCY_PERIODS;
        options.watch_underruns = c.watched;
        options.steady_seconds = [now] { return *now; };
        open_engine(options);
        auto frames = [&](int n, bool mixed) {
            int told = 0;
            for (int i = 0; i < n; ++i) {
                *now += 0.01;
                if (mixed) engine->render(441);
                told += engine->underran_too_often();
            }
            return told;
        };
        int told = frames(300, true);
        for (int i = 0; i < c.stalls; ++i) told += frames(5, false) + frames(200, true);
        EXPECT_EQ(told, c.told) << c.what;
        EXPECT_EQ(engine->underruns(), c.underruns) << c.what;
    }
}

TEST_F(Loopback, TheMasterVolumeScalesTheOutput) {
    auto s = load("tone_stereo.wav", false);
    s->set_looping(true);
    s->play();
    const Levels base = steady();
    // Passing false keeps the value out of the saved configuration, so it cannot carry over into
    // an engine that reads the file later.
    engine->set_master_volume(2.0, false);
    const Levels louder = steady();
    EXPECT_NEAR(louder.left / base.left, 2.0, 0.02);
    engine->set_master_volume(0.5, false);
    EXPECT_NEAR(steady().right / base.right, 0.5, 0.01);

    // Silenced directly, as a silent run does; the next volume change restores it.
    engine->al().alListenerf(AL_GAIN, 0.0f);
    EXPECT_LT(steady().left, 1e-3 * base.left);
    engine->set_master_volume(1.0, false);
    EXPECT_NEAR(steady().left / base.left, 1.0, 0.01);
}

TEST_F(Loopback, MutingSilencesTheOutputAndKeepsTheVolume) {
    auto s = load("tone_stereo.wav", false);
    s->set_looping(true);
    s->play();
    engine->set_master_volume(0.5, false);
    const Levels base = steady();
    engine->set_muted(true);
    EXPECT_TRUE(engine->muted());
    EXPECT_LT(steady().left, 1e-3 * base.left);
    EXPECT_DOUBLE_EQ(engine->master_volume(), 0.5);
    engine->set_muted(false);
    EXPECT_NEAR(steady().left / base.left, 1.0, 0.01);
    // A volume step while muted is heard: the sound comes back at the new volume.
    engine->set_muted(true);
    engine->adjust_master_volume(6.0);
    EXPECT_FALSE(engine->muted());
    EXPECT_NEAR(steady().left / base.left, 2.0, 0.03);
}

TEST_F(Loopback, AKindsVolumeReachesItsSoundsAlreadyPlayingAndNoOthers) {
    SoundSpec voice = spec_of("voice", "tone_stereo.wav", false);
    voice.kind = SoundKind::narration;
    auto line = engine->load(voice);
    line->set_looping(true);
    line->play();
    const Levels base = steady();
    engine->set_kind_volume(SoundKind::effects, 0.1);
    EXPECT_NEAR(steady().left / base.left, 1.0, 0.01) << "another kind's volume";
    engine->set_kind_volume(SoundKind::narration, 0.5);
    EXPECT_NEAR(steady().left / base.left, 0.5, 0.01);
    EXPECT_NEAR(line->mix().source_gain, 0.5, 1e-9);
    // A sound made later of that kind starts at its kind's volume; its own
    // gain still counts.
    line->stop();
    auto again = engine->load(spec_of("voice2", "tone_stereo.wav", false));
    EXPECT_NEAR(again->mix().source_gain, 0.1, 1e-9) << "an effect, by default";
    SoundSpec later = voice;
    later.name = "voice3";
    auto third = engine->load(later);
    third->set_gain(0.5);
    EXPECT_NEAR(third->mix().source_gain, 0.25, 1e-9);
    engine->set_kind_volume(SoundKind::narration, -1.0);
    EXPECT_EQ(engine->kind_volume(SoundKind::narration), 0.0);
}

TEST_F(Loopback, PauseHoldsTheOffsetAndResumeContinues) {
    auto s = load("tone_mono.wav", false);
    s->play();
    engine->render(22050);
    EXPECT_TRUE(s->playing());
    // Kept for an exact comparison: another half second is rendered during the pause, and the
    // offset may not move at all. After resuming it must go on from here to about 1.0.
    const double half = s->offset();
    EXPECT_NEAR(half, 0.5, 0.05);

    s->pause();
    EXPECT_TRUE(s->paused());
    EXPECT_FALSE(s->playing());
    EXPECT_FALSE(s->ended());
    const auto quiet = engine->render(22050);
    // Pausing is not an instant cut in the mixer either, so the first 1024 frames are left out of
    // the measurement.
    EXPECT_LT(rms(quiet, 1024).left, 1e-6);
    EXPECT_DOUBLE_EQ(s->offset(), half);

    s->resume();
    engine->render(22050);
    EXPECT_NEAR(s->offset(), half + 0.5, 0.05);
}

TEST_F(Loopback, PlayRestartsStopForgetsAndOnlyAFinishedSoundHasEnded) {
    auto s = load("tone_mono.wav", false);
    EXPECT_FALSE(s->playing());
    EXPECT_DOUBLE_EQ(s->offset(), 0.0);
    s->play();
    engine->render(22050);
    s->play();  // restarts
    EXPECT_LT(s->offset(), 0.05);

    s->stop();
    EXPECT_FALSE(s->playing());
    EXPECT_FALSE(s->paused());
    EXPECT_FALSE(s->ended());
    EXPECT_DOUBLE_EQ(s->offset(), 0.0);
    // Stopping gives the source back, which is why a stopped sound has nothing left to resume and
    // its offset reads 0.
    EXPECT_FALSE(s->source().has_value());
    s->resume();  // a stopped sound stays stopped
    EXPECT_FALSE(s->playing());

    auto brief = load("short.wav", false, "brief");
    brief->play();
    engine->render(8820);  // 0.2 s, past its 0.1 s
    EXPECT_TRUE(brief->ended());
    EXPECT_TRUE(brief->source().has_value());  // kept until stopped or played again
    brief->resume();
    // Resuming is for paused sounds only. A finished one still owns its source but does not start
    // over.
    EXPECT_FALSE(brief->playing());
    brief->stop();
    EXPECT_FALSE(brief->ended());
}

TEST_F(Loopback, ALoopWrapsItsOffset) {
    auto s = load("short.wav", false);
    s->set_looping(true);
    s->play();
    engine->render(11025);  // 0.25 s of a 0.1 s loop
    EXPECT_TRUE(s->playing());
    EXPECT_FALSE(s->ended());
    // After 0.25 s the sound is in its third pass, at about 0.05 s. The offset is counted within
    // the file, not from the first play.
    EXPECT_LT(s->offset(), 0.1);
}

TEST_F(Loopback, SourcesArePooledAndTheirNumberIsBounded) {
    auto a = load("short.wav", false, "a");
    auto b = load("short.wav", false, "b");
    a->play();
    a->stop();
    b->play();
    // The first sound was stopped before anything was mixed, so its source was free at once and
    // the second sound took it over.
    EXPECT_EQ(engine->sources_made(), 1u);
    a->play();
    // The second sound still holds the pooled source, so playing the first again needs a new one.
    EXPECT_EQ(engine->sources_made(), 2u);
    {
        auto dropped = load("short.wav", false, "dropped");
        dropped->play();
    }
    // A sound nobody holds gives its source back.
    EXPECT_EQ(engine->sources_free(), 1u);
    {
        auto heard = load("short.wav", false, "heard");
        // Takes the source that the dropped sound gave back. After the render below it has been
        // heard, so at the end of the scope it has to fade and is not yet free.
        heard->play();
        engine->render(441);
    }
    // One already heard gives it back once its fade has been mixed.
    EXPECT_EQ(engine->sources_free(), 0u);
    engine->render(441);
    EXPECT_EQ(engine->sources_free(), 1u);
    EXPECT_EQ(engine->sources_fading(), 0u);

    std::vector<ALuint> taken;
    try {
        // Raw sources are taken and not returned, to run into the library's limit. The bound of
        // 1000 only keeps the loop from running forever if there is none.
        for (int i = 0; i < 1000; ++i) taken.push_back(engine->take_source());
        ADD_FAILURE() << "no limit on sources";
    } catch (const OpenALError& e) {
        EXPECT_THAT(e.what(), HasSubstr("alGenSources"));
    }
    EXPECT_GE(taken.size(), 150u);
}

TEST_F(Loopback, MixOnTheSourceFollowsTheSettings) {
    auto s = load("tone_mono.wav", true);
    // Captures s by reference, so after the engine is replaced below it reads the new sound's
    // source. It needs a sound that has been played, because otherwise there is no source to read.
    auto source_gain = [&] {
        ALfloat g = -1;
        engine->al().alGetSourcef(*s->source(), AL_GAIN, &g);
        return g;
    };
    s->set_gain(0.8);
    s->play();
    EXPECT_FLOAT_EQ(source_gain(), 0.8f);
    s->set_send_to_reverb(true);
    s->set_dry_gain(0.3);
    s->set_wet_gain(0.7);
    // The source carries the sound's gain times the larger of the two shares: 0.8 * 0.7 = 0.56.
    // The direct path is then lowered to 0.3 / 0.7 and the send stays at 1. Filter gains cannot
    // exceed 1, so the larger share has to sit on the source.
    EXPECT_FLOAT_EQ(source_gain(), 0.56f);
    EXPECT_EQ(s->mix(), (SoundMix{0.8 * 0.7, 0.3 / 0.7, 1.0}));
    s->set_dry_gain(0.0);
    s->set_wet_gain(0.0);
    EXPECT_FLOAT_EQ(source_gain(), 0.0f);
    // OpenAL reports errors only when asked, so this shows that none of the calls above left one,
    // including those made with zero gains.
    EXPECT_NO_THROW(engine->al().check("mix"));

    // An engine without a reverb sends the wet share down the direct path.
    auto options = EngineEnvironment::options();
    options.want_reverb = false;
    s.reset();
    open_engine(options);
    EXPECT_FALSE(engine->reverb_slot().has_value());
    EXPECT_FALSE(engine->set_reverb(2.1, 5, 1));
    s = load("tone_mono.wav", true);
    s->set_gain(0.8);
    s->set_send_to_reverb(true);
    s->set_dry_gain(0.3);
    s->set_wet_gain(0.7);
    s->play();
    // The shares add up to 0.3 + 0.7 = 1, so the full gain of 0.8 stays audible although there is
    // nothing to send to.
    EXPECT_FLOAT_EQ(source_gain(), 0.8f);
    EXPECT_EQ(s->mix(), (SoundMix{0.8, 1.0, 0.0}));
}

TEST_F(Loopback, TheDistanceMixFollowsTheSoundAndTheHead) {
    auto s = load("tone_mono.wav", true);
    s->set_reverb_mix(ReverbMix{true, 1.0, 100.0, 0.05, 0.3});
    s->set_send_to_reverb(true);
    s->set_planar(50.5, 0);  // no source yet: only stored
    EXPECT_DOUBLE_EQ(s->wet_gain(), 0.0);
    s->play();
    // Halfway between 1 and 100 units: (50.5 - 1) / 99 = 0.5, so the wet share is 0.05 + 0.5 *
    // 0.25 = 0.175. The dry share is what remains to 1.
    EXPECT_NEAR(s->wet_gain(), 0.175, 1e-12);
    EXPECT_NEAR(s->dry_gain(), 0.825, 1e-12);

    engine->set_listener(50, 0, 0);
    engine->update_positions({s});
    // The head is now 0.5 units away, nearer than the lower distance, so the wet share stops at
    // its minimum. At 200 units, below, it stops at its maximum.
    EXPECT_NEAR(s->wet_gain(), 0.05, 1e-12);

    s->set_planar(250, 0);
    EXPECT_NEAR(s->wet_gain(), 0.3, 1e-12);
    EXPECT_NEAR(s->dry_gain(), 0.7, 1e-12);

    // Switched off: the gains stay where they are.
    s->set_reverb_mix(std::nullopt);
    s->set_planar(50, 0);
    // With the mix still on, this position at the head would have brought the wet share down to
    // 0.05.
    EXPECT_NEAR(s->wet_gain(), 0.3, 1e-12);
}

TEST_F(Loopback, PositionsThatAreNotFiniteAreIgnored) {
    auto s = load("tone_mono.wav", true);
    s->set_planar(3, 4, 5);
    s->set_planar(1, 2);
    // Leaving out the height sets it to 0; the 5 from the earlier call is not kept.
    EXPECT_EQ(s->planar(), (Planar{1, 2, 0}));
    // One bad coordinate rejects the whole call: the good 7 is not taken over either, so a
    // position is never half old and half new.
    s->set_planar(std::nan(""), 7);
    s->set_planar(7, INFINITY);
    s->set_planar(7, 8, -INFINITY);
    EXPECT_EQ(s->planar(), (Planar{1, 2, 0}));
}

TEST_F(Loopback, SetReverbRefitsTheEffect) {
    EXPECT_TRUE(engine->set_reverb(0.5, 50, 2));
    EXPECT_EQ(engine->reverb_settings(), (std::array<double, 3>{0.5, 50, 2}));
    EXPECT_TRUE(engine->set_reverb(REVERB_ROOM_SIZE, REVERB_DAMPENING, REVERB_VOLUME));
}

TEST_F(Loopback, ClosingReleasesEverythingAndSoundsOutliveIt) {
    auto s = load("tone_mono.wav", true);
    s->play();
    engine->close();
    EXPECT_FALSE(engine->is_open());
    EXPECT_EQ(engine->buffers_cached(), 0u);
    EXPECT_EQ(engine->sources_made(), 0u);
    EXPECT_FALSE(s->playing());
    EXPECT_NO_THROW(s->stop());
    // The engine exists but is closed, and playing is an error. Once the engine is destroyed, as
    // below, the same call does nothing and throws nothing.
    EXPECT_THROW(s->play(), OpenALError);  // nothing to play on

    // Reopened: the sound decodes again and plays on a new source.
    engine->open(true, true);
    // Closing released the buffers and sources, so the handles the sound had are void. It has to
    // get both anew and does so by itself on play.
    s->play();
    EXPECT_TRUE(s->playing());
    EXPECT_GT(steady().left, 0.001);

    // An engine destroyed under a sound leaves it inert.
    engine.reset();
    EXPECT_FALSE(s->playing());
    EXPECT_DOUBLE_EQ(s->offset(), 0.0);
    EXPECT_NO_THROW(s->stop());
    EXPECT_NO_THROW(s->play());
    EXPECT_NO_THROW(s->set_gain(0.5));
}

// The largest change between two neighbouring samples of either ear: a voice
// cut dead mid-wave jumps by its amplitude, a faded one moves like the wave.
double largest_step(const std::vector<float>& block) {
    double step = 0.0;
    // Left and right alternate, so the previous sample of the same ear lies two places back.
    // Comparing direct neighbours would measure the difference between the ears.
    for (std::size_t i = 2; i < block.size(); ++i)
        step = std::max(step, double(std::abs(block[i] - block[i - 2])));
    return step;
}

double peak(const std::vector<float>& block) {
    double p = 0.0;
    for (float v : block) p = std::max(p, double(std::abs(v)));
    return p;
}

struct Ending {
    const char* what;
    bool spatialized;
    // Takes the pointer by reference, so that an ending can drop the test's own last hold on the
    // sound and not merely a copy.
    std::function<void(std::shared_ptr<AlSound>&)> end;
    bool silent_after;  // the sound is gone once the fade has been mixed
};

TEST_F(Loopback, AVoiceEndedWhileHeardFadesInsteadOfClicking) {
    const std::vector<Ending> endings = {
        {"stop, flat", false, [](auto& s) { s->stop(); }, true},
        {"stop, positioned", true, [](auto& s) { s->stop(); }, true},
        {"dropped", true, [](auto& s) { s.reset(); }, true},
        {"restarted", true, [](auto& s) { s->play(); }, false},
        {"replayed flat", true,
         [](auto& s) {
             s->set_spatialized(false);
             s->play();
         },
         false},
    };
    for (const auto& e : endings) {
        SCOPED_TRACE(e.what);
        auto s = load("tone_mono.wav", e.spatialized);
        s->set_planar(0, 40);
        s->set_looping(true);
        s->play();
        const auto before = engine->render(4096);
        // Iterator offsets count floats, so 2048 skips 1024 frames of fade-in. What remains gives
        // the largest step of the undisturbed wave, the yardstick for the ending.
        const double wave_step = largest_step(std::vector<float>(before.begin() + 2048, before.end()));
        ASSERT_GT(peak(before), 0.01);

        e.end(s);
        // A dropped sound has no pointer left to ask. Otherwise a stopped one must say at once
        // that it is not playing, even though its fade is still to be mixed.
        EXPECT_TRUE(!s || s->playing() == !e.silent_after);
        // One game step: the fade takes about as long as one mixing update.
        auto ending = engine->render(441);
        const auto after = engine->render(441);
        // Still sounding at its start, then no jump bigger than the wave's own
        // all the way to silence (the mixer's output lags by a few samples).
        EXPECT_GT(peak(std::vector<float>(ending.begin(), ending.begin() + 44)), peak(before) * 0.3);
        // The two blocks are joined so that a jump exactly at the seam between two renders is seen
        // too.
        ending.insert(ending.end(), after.begin(), after.end());
        EXPECT_LT(largest_step(ending), wave_step * 2.5);
        if (e.silent_after) {
            EXPECT_LT(peak(std::vector<float>(after.begin() + 2 * 64, after.end())), 1e-6);
        }
        EXPECT_EQ(engine->sources_fading(), 0u);
        // All endings run on one engine, so the restarted voices have to be dropped and faded out
        // before the next case measures.
        s.reset();
        engine->render(4096);
    }
}

TEST_F(Loopback, AVoiceNotYetMixedStopsAtOnce) {
    auto s = load("tone_mono.wav", false);
    s->play();
    s->stop();
    // Nothing of the voice has been mixed, so there is no wave to break off. Its source skips the
    // fade and goes straight back to the pool.
    EXPECT_EQ(engine->sources_fading(), 0u);
    EXPECT_EQ(engine->sources_free(), 1u);
    EXPECT_LT(peak(engine->render(441)), 1e-6);
}

TEST(SoundMixing, LevelsFromTheSettings) {
    struct Case {
        double gain;
        bool plain_mono, spatialized, send;
        double dry, wet;
        bool reverb;
        SoundMix expected;
    } cases[] = {
        {0.8, false, true, false, 1, 0, true, {0.8, 1, 0}},
        {0.8, true, false, false, 1, 0, true, {0.4, 1, 0}},  // mono file played flat
        {0.8, true, true, false, 1, 0, true, {0.8, 1, 0}},   // positioned: the flag is stale
        {-1, false, true, false, 1, 0, true, {0, 1, 0}},
        {1, false, true, true, 1, 0.5, true, {1, 1, 0.5}},
        {1, false, true, true, 0.3, 0.7, true, {0.7, 0.3 / 0.7, 1}},
        {1, false, true, true, 0, 0, true, {0, 1, 0}},
        {1, false, true, true, -2, 0.5, true, {0.5, 0, 1}},
        {0.5, false, true, true, 0.3, 0.7, false, {0.5, 1, 0}},
        {1, true, false, true, 0.6, 0.6, false, {0.6, 1, 0}},
    };
    // With a reverb, the larger share, negatives counting as 0, goes on the source and both paths
    // are divided by it. If both are 0 the source is silent and the direct gain stays 1, which
    // avoids 0 / 0. Without a reverb the shares are added: 0.6 + 0.6 = 1.2, halved for flat mono
    // to 0.6.
    for (const auto& c : cases) {
        const SoundMix m = compute_mix(c.gain, c.plain_mono, c.spatialized, c.send, c.dry, c.wet, c.reverb);
        EXPECT_DOUBLE_EQ(m.source_gain, c.expected.source_gain) << c.gain << " " << c.dry << " " << c.wet;
        EXPECT_DOUBLE_EQ(m.direct_gain, c.expected.direct_gain) << c.gain << " " << c.dry << " " << c.wet;
        EXPECT_DOUBLE_EQ(m.send_gain, c.expected.send_gain) << c.gain << " " << c.dry << " " << c.wet;
    }
}

TEST(SoundMixing, DistanceMixOfABeacon) {
    const ReverbMix beacon{true, 1.0, 100.0, 0.05, 0.3};
    struct Case {
        double distance, wet;
    } cases[] = {{0.5, 0.05}, {1.0, 0.05}, {50.5, 0.175}, {100.0, 0.3}, {200.0, 0.3}};
    for (const auto& c : cases) {
        // The wet share comes first in the returned pair. Swapping the two names would still
        // compile, since both are plain numbers.
        const auto [wet, dry] = distance_wet_dry(beacon, c.distance);
        EXPECT_NEAR(wet, c.wet, 1e-12) << c.distance;
        EXPECT_NEAR(dry, 1.0 - c.wet, 1e-12) << c.distance;
    }
}

Pcm pcm_of(int channels, std::vector<std::int16_t> samples, int rate = 44100) {
    Pcm p;
    p.channels = channels;
    p.sample_rate = rate;
    p.samples = std::move(samples);
    return p;
}

TEST(TrimLead, CutsTheOpeningSilenceKeepingTwoMilliseconds) {
    std::vector<std::int16_t> samples(3000, 0);
    samples[500] = 100;  // a hundredth of the peak is not above it
    samples[1000] = 101;
    samples[2000] = -10000;
    // The peak is 10000, so the limit is 100 and a sample has to be above it: frame 1000 with 101
    // is the first. Two milliseconds at 44100 Hz are 88 whole frames, so 1000 - 88 = 912 are cut.
    const Pcm out = trim_lead(pcm_of(1, samples));
    ASSERT_EQ(out.frames(), 3000u - 912u);
    EXPECT_EQ(out.at(1000 - 912, 0), 101);
    EXPECT_EQ(out.sample_rate, 44100);

    // Two channels: a frame's level is its loudest channel; -32768 counts fully.
    std::vector<std::int16_t> stereo(2 * 400, 0);
    stereo[2 * 300 + 1] = -32768;
    // A hundredth of 32768 is 327.68, so 328 just passes and the sound starts at frame 50, not
    // 300. At 8000 Hz two milliseconds are 16 frames, which leaves 34 to cut.
    stereo[2 * 50] = 328;
    const Pcm two = trim_lead(pcm_of(2, stereo, 8000));
    EXPECT_EQ(two.frames(), 400u - 34u);  // 16 frames kept before frame 50

    // Near the start nothing before it is lost.
    std::vector<std::int16_t> early(100, 0);
    early[10] = 5000;
    // Only 10 frames come before the sound, fewer than the 88 to be kept, so the cut stops at the
    // start of the file instead of going negative.
    EXPECT_EQ(trim_lead(pcm_of(1, early)).frames(), 100u);

    // Pure silence has no frame above its limit, and an empty sound has no frames at all. Both
    // come back unchanged instead of being trimmed to nothing.
    for (const auto& whole : {pcm_of(1, std::vector<std::int16_t>(500, 0)), pcm_of(2, {})}) {
        const Pcm same = trim_lead(whole);
        EXPECT_EQ(same.samples, whole.samples);
    }
}

}  // namespace
