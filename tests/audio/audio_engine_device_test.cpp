// The engine on an ordinary output device rather than a loopback one. The
// machine running the tests may have no sound card, so OpenAL Soft is told,
// through the user-level configuration it reads before the game's own, to
// use its output-less driver.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>

#include "audio/al_sound.h"
#include "audio/audio_engine.h"
#include "audio/engine_test_support.h"
#include "util/environment.h"
#include "util/errors.h"

using namespace quorrel;
using namespace quorrel::testing_support;

namespace {

const auto* const kEnvironment = [] {
    EngineEnvironment::before_first_device = [] {
        const fs::path user_config = EngineEnvironment::dir / "xdg";
        fs::create_directories(user_config);
        std::ofstream(user_config / "alsoft.conf") << "[general]\ndrivers = null\n";
        set_environment("XDG_CONFIG_HOME", user_config.string());
        write_wav(EngineEnvironment::sound("tone.wav"), 1, 44100, tone(1.0, 500, 0.1));
    };
    return testing::AddGlobalTestEnvironment(new EngineEnvironment);
}();

TEST(OrdinaryDevice, OpensWithHrtfPlaysAndCloses) {
    AudioEngine engine(EngineEnvironment::options());
    OpenAudio scope(engine);
    EXPECT_TRUE(engine.is_open());
    EXPECT_FALSE(engine.loopback());
    EXPECT_EQ(engine.hrtf_status(), "enabled");
#ifdef _WIN32
    EXPECT_EQ(engine.device_name(), "OpenAL Soft on No Output");  // as OpenAL Soft names devices there
#else
    EXPECT_EQ(engine.device_name(), "No Output");
#endif
    EXPECT_TRUE(engine.reverb_slot().has_value());

    SoundSpec spec;
    spec.name = "tone";
    spec.path = EngineEnvironment::sound("tone.wav");
    spec.spatialized = true;
    auto s = engine.load(spec);
    s->set_planar(20, 10);
    s->set_send_to_reverb(true);
    s->play();
    EXPECT_TRUE(s->playing());
    EXPECT_THROW(engine.render(64), OpenALError);
    s->stop();
}

TEST(OrdinaryDevice, LeavingTheScopeClosesTheEngine) {
    AudioEngine engine(EngineEnvironment::options());
    {
        OpenAudio scope(engine);
        EXPECT_TRUE(engine.is_open());
    }
    EXPECT_FALSE(engine.is_open());
    EXPECT_NO_THROW(engine.close());
}

}  // namespace
