#include "audio/openal_binding.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <numbers>
#include <sstream>

#include "util/environment.h"
#include "util/errors.h"
#include "util/temp_folder.h"

using namespace quorrel;
namespace fs = std::filesystem;
using testing::HasSubstr;

namespace {

const char* kSystemHrtf = "/usr/share/openal/hrtf/default-44100.mhr";

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// OpenAL Soft reads its configuration once per process, when the first
// device opens, so the whole program shares one: a test HRTF folder holding
// one set named "test_set", and the output-less backend for ordinary devices.
class AlsoftEnvironment : public testing::Environment {
public:
    static fs::path dir;
    static std::unique_ptr<OpenAL> al;

    void SetUp() override {
        dir = make_temp_folder("quorrel_openal_");
        // A '$' in the folder's name must reach OpenAL Soft literally.
        const fs::path hrtf = dir / "hrtf $HOME";
        fs::create_directories(hrtf);
        fs::copy_file(kSystemHrtf, hrtf / "test_set.mhr");
        const std::string conf = write_alsoft_config(hrtf.string(), (dir / "conf" / "alsoft.ini").string());
        set_environment("ALSOFT_CONF", conf);
        set_environment("ALSOFT_DRIVERS", "null");
        al = std::make_unique<OpenAL>();
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};
fs::path AlsoftEnvironment::dir;
std::unique_ptr<OpenAL> AlsoftEnvironment::al;
const auto* const kEnvironment = testing::AddGlobalTestEnvironment(new AlsoftEnvironment);

OpenAL& al() { return *AlsoftEnvironment::al; }

// A loopback device with a current HRTF context on the test set.
class Loopback : public testing::Test {
protected:
    void SetUp() override {
        device = loopback_device(al());
        ASSERT_NE(device, nullptr);
        const ALCint attrs[] = {ALC_FREQUENCY,
                                44100,
                                ALC_HRTF_SOFT,
                                ALC_TRUE,
                                ALC_FORMAT_CHANNELS_SOFT,
                                ALC_STEREO_SOFT,
                                ALC_FORMAT_TYPE_SOFT,
                                ALC_FLOAT_SOFT,
                                ALC_HRTF_ID_SOFT,
                                0,
                                0};
        context = al().alcCreateContext(device, attrs);
        ASSERT_NE(context, nullptr);
        al().alcMakeContextCurrent(context);
        al().alGetError();
    }
    void TearDown() override {
        al().alcMakeContextCurrent(nullptr);
        if (context) al().alcDestroyContext(context);
        if (device) al().alcCloseDevice(device);
    }
    ALCdevice* device = nullptr;
    ALCcontext* context = nullptr;
};

TEST(OpenALLibrary, MissingLibraryIsReportedByPath) {
    for (std::string path : {"/nonexistent/folder/libopenal.so.1", "libquorrel-no-such-openal.so.7"}) {
        try {
            OpenAL missing(path);
            ADD_FAILURE() << path;
        } catch (const OpenALError& e) {
            EXPECT_EQ(std::string(e.what()), "OpenAL Soft not found at " + path);
        }
    }
}

TEST(OpenALLibrary, AFileThatIsNoLibraryFailsToLoad) {
    const fs::path bogus = AlsoftEnvironment::dir / "libbogus.so";
    std::ofstream(bogus) << "not a library";
    try {
        OpenAL broken(bogus.string());
        ADD_FAILURE();
    } catch (const OpenALError& e) {
        EXPECT_THAT(e.what(), HasSubstr(bogus.string()));
    }
}

TEST(OpenALLibrary, DefaultIsTheSystemLibraryWithEveryCoreEntryPoint) {
    EXPECT_EQ(al().path(), SYSTEM_OPENAL_LIBRARY);
#define QUORREL_EXPECT_RESOLVED(fn) EXPECT_NE(al().fn, nullptr) << #fn;
    QUORREL_AL_CORE_ENTRY_POINTS(QUORREL_EXPECT_RESOLVED)
#undef QUORREL_EXPECT_RESOLVED
}

TEST(OpenALLibrary, UnknownExtensionEntryPointIsNamed) {
    try {
        al().extension("alQuorrelNoSuchThingSOFT");
        ADD_FAILURE();
    } catch (const OpenALError& e) {
        EXPECT_STREQ(e.what(), "EFX entry point alQuorrelNoSuchThingSOFT unavailable");
    }
    // Known ones resolve to the same cached entry each time.
    EXPECT_EQ(al().extension("alGenEffects"), al().extension("alGenEffects"));
}

TEST(OpenALErrors, NamesOfErrorCodes) {
    struct Case {
        ALenum code;
        const char* name;
    } cases[] = {{AL_INVALID_NAME, "INVALID_NAME"},
                 {AL_INVALID_ENUM, "INVALID_ENUM"},
                 {AL_INVALID_VALUE, "INVALID_VALUE"},
                 {AL_INVALID_OPERATION, "INVALID_OPERATION"},
                 {AL_OUT_OF_MEMORY, "OUT_OF_MEMORY"},
                 {0xABCD, "0xabcd"},
                 {0x12, "0x12"}};
    for (const auto& c : cases) EXPECT_EQ(al_error_name(c.code), c.name);
}

TEST(AlsoftConfig, WritesTheLinesInOrderCreatingTheFolder) {
    const fs::path file = AlsoftEnvironment::dir / "new" / "deeper" / "alsoft.ini";
    EXPECT_EQ(write_alsoft_config("/games/quorrel/hrtf", file.string()), file.string());
    const std::string expected_head =
        "# Generated by The Quorrel. Do not edit;\n"
        "# write_alsoft_config rewrites this file every time the game starts its audio.\n"
        "[general]\n"
        "stereo-encoding = hrtf\n"
        "hrtf = auto\n"
        "hrtf-paths = /games/quorrel/hrtf\n";
    EXPECT_EQ(slurp(file), expected_head +
                               "period_size = 512\n"
                               "periods = 3\n"
                               "output-limiter = true\n"
                               "dither = true\n");

    write_alsoft_config("/games/quorrel/hrtf", file.string(), "brask_ircam_1050", 1024, 4);
    EXPECT_EQ(slurp(file), expected_head +
                               "period_size = 1024\n"
                               "periods = 4\n"
                               "output-limiter = true\n"
                               "dither = true\n"
                               "default-hrtf = brask_ircam_1050\n");
    // Rewritten from scratch, not appended to.
    write_alsoft_config("/x", file.string());
    EXPECT_THAT(slurp(file), testing::Not(HasSubstr("default-hrtf")));
}

TEST(AlsoftConfig, DollarIsWrittenSoTheLibraryReadsItLiterally) {
    const fs::path file = AlsoftEnvironment::dir / "dollar.ini";
    write_alsoft_config("/games/$HOME/hrtf", file.string(), "set$1");
    const std::string text = slurp(file);
    EXPECT_THAT(text, HasSubstr("hrtf-paths = /games/$$HOME/hrtf\n"));
    EXPECT_THAT(text, HasSubstr("default-hrtf = set$$1\n"));
}

TEST(AlsoftConfig, RefusesNamesTheLibraryWouldMisread) {
    const fs::path file = AlsoftEnvironment::dir / "refused.ini";
    for (std::string folder :
         {"/games/quorrel #2/hrtf", "/games/quorrel, deluxe/hrtf", "/games/a\nhrtf = false"}) {
        EXPECT_THROW(write_alsoft_config(folder, file.string()), OpenALError) << folder;
    }
    EXPECT_THROW(write_alsoft_config("/ok", file.string(), "set#1"), OpenALError);
    // A comma is only a separator in the folder list.
    EXPECT_NO_THROW(write_alsoft_config("/ok", file.string(), "set,1"));
    try {
        write_alsoft_config("/games/q#2", file.string());
    } catch (const OpenALError& e) {
        EXPECT_THAT(e.what(), HasSubstr("/games/q#2"));
    }
}

TEST_F(Loopback, ListsTheConfiguredHrtfSetByName) {
    EXPECT_THAT(list_hrtfs(al(), device), testing::ElementsAre("test_set"));
    ALCint status = -1;
    al().alcGetIntegerv(device, ALC_HRTF_STATUS_SOFT, 1, &status);
    EXPECT_EQ(status, ALC_HRTF_ENABLED_SOFT);
}

TEST_F(Loopback, RendersAPositionedSoundLouderInTheNearEar) {
    // Silence first: nothing plays yet.
    auto quiet = render_samples(al(), device, 256);
    ASSERT_EQ(quiet.size(), 512u);
    for (float s : quiet) EXPECT_EQ(s, 0.0f);

    std::vector<std::int16_t> tone(44100);
    for (std::size_t i = 0; i < tone.size(); ++i)
        tone[i] = static_cast<std::int16_t>(
            12000 * std::sin(2 * std::numbers::pi * 500.0 * static_cast<double>(i) / 44100.0));
    ALuint buffer = 0, source = 0;
    al().alGenBuffers(1, &buffer);
    al().alBufferData(buffer, AL_FORMAT_MONO16, tone.data(), static_cast<ALsizei>(tone.size() * 2), 44100);
    al().alGenSources(1, &source);
    al().alSourcei(source, AL_BUFFER, static_cast<ALint>(buffer));
    al().alSourcei(source, AL_SOURCE_RELATIVE, AL_TRUE);
    al().alSource3f(source, AL_POSITION, -1.0f, 0.0f, 0.0f);  // to the left
    al().alSourcePlay(source);
    al().check("playing");

    auto block = render_samples(al(), device, 8192);
    ASSERT_EQ(block.size(), 8192u * 2);
    double left = 0.0, right = 0.0;
    for (std::size_t i = 0; i < block.size(); i += 2) {
        left += block[i] * block[i];
        right += block[i + 1] * block[i + 1];
    }
    EXPECT_GT(left, 1.0);
    EXPECT_GT(left, 2.0 * right);

    al().alDeleteSources(1, &source);
    al().alDeleteBuffers(1, &buffer);
    al().check("cleanup");
}

TEST_F(Loopback, EffectsObjectsAreMadeThroughResolvedEntryPoints) {
    ASSERT_TRUE(al().alcIsExtensionPresent(device, "ALC_EXT_EFX"));
    auto effects = al().gen_effects(1);
    ASSERT_EQ(effects.size(), 1u);
    al().effecti(effects[0], AL_EFFECT_TYPE, AL_EFFECT_REVERB);
    al().effectf(effects[0], AL_REVERB_DECAY_TIME, 1.72f);
    auto slots = al().gen_aux_slots(1);
    ASSERT_EQ(slots.size(), 1u);
    al().aux_sloti(slots[0], AL_EFFECTSLOT_EFFECT, static_cast<ALint>(effects[0]));
    al().aux_slotf(slots[0], AL_EFFECTSLOT_GAIN, 1.0f);
    auto filters = al().gen_filters(2);
    ASSERT_EQ(filters.size(), 2u);
    EXPECT_NE(filters[0], filters[1]);
    al().filteri(filters[0], AL_FILTER_TYPE, AL_FILTER_LOWPASS);
    al().filterf(filters[0], AL_LOWPASS_GAIN, 0.5f);
    EXPECT_NO_THROW(al().check("reverb setup"));

    // Out of range for a reverb: the library refuses it.
    al().effectf(effects[0], AL_REVERB_DECAY_TIME, 100.0f);
    try {
        al().check("reverb setup");
        ADD_FAILURE();
    } catch (const OpenALError& e) {
        EXPECT_STREQ(e.what(), "AL error INVALID_VALUE reverb setup");
    }
}

TEST_F(Loopback, CheckNamesTheErrorAndClearsIt) {
    ALuint source = 0;
    al().alGenSources(1, &source);
    struct Case {
        std::function<void()> provoke;
        const char* message;
    } cases[] = {
        {[&] { al().alSourcePlay(source + 1000); }, "AL error INVALID_NAME alSourcePlay"},
        {[&] {
             ALint v;
             al().alGetSourcei(source, 0x7FFF, &v);
         },
         "AL error INVALID_ENUM alSourcePlay"},
        {[&] { al().alSourcef(source, AL_GAIN, -1.0f); }, "AL error INVALID_VALUE alSourcePlay"},
        {[&] { al().alSourcei(source, AL_BUFFER, 4242); }, "AL error INVALID_VALUE alSourcePlay"},
    };
    for (const auto& c : cases) {
        c.provoke();
        try {
            al().check("alSourcePlay");
            ADD_FAILURE() << c.message;
        } catch (const OpenALError& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
        EXPECT_NO_THROW(al().check("alSourcePlay"));
    }
    al().alSourcePlay(source + 1000);
    try {
        al().check();
        ADD_FAILURE();
    } catch (const OpenALError& e) {
        EXPECT_STREQ(e.what(), "AL error INVALID_NAME");
    }
    al().alDeleteSources(1, &source);
}

// Measured on this platform: a configuration that forces HRTF on makes an
// ordinary device report it as "required" (3), which the level self-test
// cannot count as working HRTF. The written configuration leaves the choice
// to the context's request, so the status is "enabled" (1).
TEST(OrdinaryDevice, HrtfRequestedByTheContextReportsEnabled) {
    ALCdevice* device = al().alcOpenDevice(nullptr);
    ASSERT_NE(device, nullptr);
    EXPECT_THAT(list_hrtfs(al(), device), testing::ElementsAre("test_set"));
    const ALCint attrs[] = {ALC_FREQUENCY, 44100, ALC_HRTF_SOFT, ALC_TRUE, ALC_HRTF_ID_SOFT, 0, 0};
    ALCcontext* context = al().alcCreateContext(device, attrs);
    ASSERT_NE(context, nullptr);
    ALCint status = -1;
    al().alcGetIntegerv(device, ALC_HRTF_STATUS_SOFT, 1, &status);
    EXPECT_EQ(status, ALC_HRTF_ENABLED_SOFT);
    al().alcDestroyContext(context);
    al().alcCloseDevice(device);
}

TEST(LibrarySearchPath, FolderGoesInFrontOnce) {
    EXPECT_EQ(library_search_path_with("", "/app/lib"), "/app/lib");
    EXPECT_EQ(library_search_path_with("/usr/lib", "/app/lib"), "/app/lib:/usr/lib");
    EXPECT_EQ(library_search_path_with("/usr/lib:/app/lib", "/app/lib"), "/usr/lib:/app/lib");
    EXPECT_EQ(library_search_path_with("/app/lib/x", "/app/lib"), "/app/lib:/app/lib/x");
}

}  // namespace
