// The built sample game (build/gamedata/, made by scripts/make_gamedata.sh): every
// sound a level declares and every interface sound decodes with the game's
// decoder, is audible, and lasts as long as its container says, so the
// simulator (which times sounds by file_duration) and the game (which plays
// the decoded samples) hear a line end at the same moment.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "assets/data_layer.h"
#include "assets/hub_list.h"
#include "assets/playlist.h"
#include "assets/sound_length.h"
#include "audio/decoder.h"
#include "audio/file_duration.h"
#include "util/paths.h"

namespace fs = std::filesystem;

namespace quorrel {
namespace {

// The sample game where this build's programs find it.
const fs::path GAMEDATA = game_bundle();

// Every declaration of a level's bank, by name, as the bank loads them.
std::map<std::string, SoundDecl> bank_of(const std::string& level) {
    std::map<std::string, SoundDecl> out;
    std::set<std::string> seen;
    std::vector<std::string> todo = {level};
    while (!todo.empty()) {
        std::string stem = todo.back();
        todo.pop_back();
        if (!seen.insert(stem).second) continue;
        fs::path file = GAMEDATA / "meta" / "S3DPlayListModel" / (stem + ".S3DPlayListModel#0.sexp");
        PlayList list =
            parse_playlist(read_text(file.string(), Utf8Errors::replace), file.filename().string());
        for (const auto& d : list.sounds) out[d.name] = d;
        for (const auto& inc : list.includes) todo.push_back(include_stem(inc));
    }
    return out;
}

int peak(const Pcm& pcm) {
    int top = 0;
    for (auto s : pcm.samples) top = std::max(top, std::abs(static_cast<int>(s)));
    return top;
}

class SampleSounds : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::is_directory(GAMEDATA / "meta"))
            GTEST_SKIP() << "no sample game data: run scripts/make_gamedata.sh to build " << GAMEDATA;
    }
};

TEST_F(SampleSounds, EveryDeclaredSoundDecodesAudiblyForTheWayItIsPlayed) {
    std::set<std::string> done;
    const auto levels = load_hub_list(GAMEDATA.string());
    ASSERT_FALSE(levels.empty()) << hub_list_path(GAMEDATA.string());
    for (const auto& entry : levels)
        for (const auto& [name, decl] : bank_of(entry.file_name)) {
            if (!done.insert(decl.bundle_path()).second) continue;
            SCOPED_TRACE(entry.file_name + ": " + name);
            std::string path = (GAMEDATA / decl.bundle_path()).string();
            ASSERT_TRUE(isfile(path)) << path;
            Pcm pcm = decode(path, decl.spatialized);
            EXPECT_EQ(pcm.channels, 1);
            EXPECT_EQ(pcm.sample_rate, 44100);
            EXPECT_GT(pcm.frames(), 0u);
            EXPECT_GT(peak(pcm), 1000) << "too quiet to hear";
            // The game notices a sound's end from its samples; the simulator
            // from the container. Keep them within one 10 ms step of each other.
            EXPECT_NEAR(pcm.duration(), probe_duration(path), 0.01);
            EXPECT_NEAR(pcm.duration(), file_duration(path), 0.01);
        }
    EXPECT_GT(done.size(), 150u);
}

// The simulator times sounds by their headers; the game by the decoded
// samples. For every sound file the game ships they agree to the frame.
TEST_F(SampleSounds, EveryHeaderGivesExactlyTheDecodedLength) {
    int files = 0;
    for (const auto& e : fs::recursive_directory_iterator(GAMEDATA)) {
        const auto ext = e.path().extension();
        if (!e.is_regular_file() || (ext != ".m4a" && ext != ".wav")) continue;
        SCOPED_TRACE(e.path().string());
        const auto length = header_length(open_binary(e.path().string()));
        ASSERT_TRUE(length.has_value());
        const Pcm pcm = decode(e.path().string());
        EXPECT_EQ(length->frames, static_cast<std::int64_t>(pcm.frames()));
        EXPECT_EQ(length->sample_rate, pcm.sample_rate);
        EXPECT_EQ(file_duration(e.path().string()), pcm.duration());
        ++files;
    }
    EXPECT_GT(files, 150);
}

TEST_F(SampleSounds, InterfaceSoundsDecodeAtTheirPaths) {
    for (const char* rel : {"click_button.wav", "back_button.wav", "start_button.wav", "whoosh Med.wav",
                            "quorrel_sounds/splash/brask_engine_splash.wav"}) {
        SCOPED_TRACE(rel);
        Pcm pcm = decode((GAMEDATA / rel).string());
        EXPECT_EQ(pcm.sample_rate, 44100);
        EXPECT_GT(peak(pcm), 1000);
    }
    // The click starts with a little silence for the shell to trim.
    Pcm click = decode((GAMEDATA / "click_button.wav").string());
    ASSERT_GT(click.frames(), 441u);
    EXPECT_EQ(click.at(100, 0), 0);
}

TEST_F(SampleSounds, LinesTheGameAddsToTheMillLieWhereItLooks) {
    for (const char* name : {"prompt_d_lvl3_a", "prompt_d_lvl3_b", "prompt_d_lvl3_d 2"}) {
        std::string path = (GAMEDATA / "quorrel_sounds" / "prompts" / (std::string(name) + ".m4a")).string();
        ASSERT_TRUE(isfile(path)) << path;
        EXPECT_GT(probe_duration(path), 1.0) << name;
    }
}

}  // namespace
}  // namespace quorrel
