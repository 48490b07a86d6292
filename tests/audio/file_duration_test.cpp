#include "audio/file_duration.h"

#include "assets/pack.h"
#include "audio/decoder.h"
#include "audio/ffmpeg_library.h"
#include "support/wav_file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "support/made_sounds.h"

namespace fs = std::filesystem;

namespace quorrel {
namespace {

// Real files made by ffmpeg and sox, once per build folder (encoding is the
// slow part), copied into each run's own folder.
void make_sounds(const fs::path& dir) {
    auto sh = [](const std::string& cmd) { ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd; };
    const auto q = [&](const char* name) { return "'" + (dir / name).string() + "'"; };
    sh("ffmpeg -nostdin -v error -y -f lavfi -i sine=frequency=440:duration=2.5 -c:a aac " + q("line.m4a"));
    sh("ffmpeg -nostdin -v error -y -f lavfi -i sine=frequency=440:duration=1 -c:a aac -movflags "
       "+faststart " +
       q("header_first.m4a"));
    sh("sox -n -r 22050 -c 2 " + q("click.wav") + " synth 0.75 sine 300");
    sh("ffmpeg -nostdin -v error -y -f lavfi -i color=c=black:s=16x16:d=1 -c:v mjpeg " + q("video.avi"));
    std::ofstream(dir / "garbage.m4a") << "this is not a container";
}

class FileDurationTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = testing_support::sounds_made_once("duration_sounds_2", "quorrel_duration_", make_sounds);
    }
    static void TearDownTestSuite() {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    static std::string path(const std::string& name) { return (dir_ / name).string(); }
    static inline fs::path dir_;
};

TEST_F(FileDurationTest, ReadsTheContainerLength) {
    EXPECT_NEAR(file_duration(path("line.m4a")), 2.5, 0.05);
    EXPECT_NEAR(file_duration(path("click.wav")), 0.75, 1e-3);
}

TEST_F(FileDurationTest, AnyFailureGivesOneSecond) {
    for (const char* name : {"missing.m4a", "garbage.m4a", "video.avi"}) {
        EXPECT_EQ(file_duration(path(name)), 1.0) << name;
    }
    EXPECT_EQ(file_duration(dir_.string()), 1.0);  // a folder
}

TEST_F(FileDurationTest, NamesWhatTheGameCannotPlay) {
    for (const char* name : {"missing.m4a", "garbage.m4a", "video.avi"}) {
        const SoundCheck check = check_sound(path(name));
        EXPECT_FALSE(check.playable()) << name;
        EXPECT_NE(check.problem.find(path(name)), std::string::npos) << check.problem;
    }
    const SoundCheck good = check_sound(path("click.wav"));
    EXPECT_TRUE(good.playable()) << good.problem;
}

// A file cut short anywhere: the game plays what its decoder makes of it or
// refuses it, and the check says the same, to the frame.
TEST_F(FileDurationTest, AgreesWithTheDecoderOnFilesCutShort) {
    const Bytes whole = read_bytes(path("header_first.m4a"));
    int refused = 0;
    int played = 0;
    for (std::size_t cut = 0; cut < whole.size(); cut += whole.size() / 23) {
        SCOPED_TRACE(cut);
        const std::string p = path("cut_" + std::to_string(cut) + ".m4a");
        std::ofstream(p, std::ios::binary)
            .write(reinterpret_cast<const char*>(whole.data()), static_cast<std::streamsize>(cut));
        const SoundCheck check = check_sound(p);
        try {
            const Pcm pcm = decode(p, true);
            ++played;
            EXPECT_TRUE(check.playable()) << check.problem;
            EXPECT_EQ(check.seconds, pcm.duration());
        } catch (const std::exception& e) {
            ++refused;
            EXPECT_EQ(check.problem, e.what());
        }
    }
    // Cut in its header the file is refused; cut in its samples it is not always.
    EXPECT_GT(refused, 0);
    EXPECT_GT(played, 0);
}

// The game's own forms never need FFmpeg: it is loaded only for a file whose
// header leaves a doubt. Each test runs in a process of its own under ctest.
TEST(SoundCheck, ShippedFormsAreCheckedWithoutLoadingFFmpeg) {
    if (ffmpeg_loaded()) GTEST_SKIP() << "an earlier test in this process loaded FFmpeg";
    const fs::path dir = make_temp_folder("quorrel_check_");
    testing_support::write_wav(dir / "short.wav", 1, 22050, std::vector<std::int16_t>(11025, 100));
    testing_support::write_wav(dir / "empty.wav", 1, 22050, {});
    const SoundCheck good = check_sound((dir / "short.wav").string());
    EXPECT_TRUE(good.playable());
    EXPECT_EQ(good.seconds, 0.5);
    EXPECT_FALSE(ffmpeg_loaded());
    // No samples at all: the header is in doubt, the decoder makes nothing of it.
    const SoundCheck empty = check_sound((dir / "empty.wav").string());
    EXPECT_TRUE(ffmpeg_loaded());
    EXPECT_TRUE(empty.playable()) << empty.problem;
    EXPECT_EQ(empty.seconds, 0.0);
    fs::remove_all(dir);
}

TEST_F(FileDurationTest, RemembersEachPathIncludingFailures) {
    std::string p = path("later.wav");
    EXPECT_EQ(file_duration(p), 1.0);
    fs::copy_file(path("click.wav"), p);
    EXPECT_EQ(file_duration(p), 1.0);  // the failure was remembered
    clear_file_duration_cache();
    EXPECT_NEAR(file_duration(p), 0.75, 1e-3);
}

TEST_F(FileDurationTest, ReadsPackedFilesFromMemory) {
    fs::path source = dir_ / "pack_source";
    fs::create_directories(source / "sounds");
    fs::copy_file(path("line.m4a"), source / "sounds/line.m4a");
    fs::copy_file(path("click.wav"), source / "sounds/click.wav");
    fs::path pack_file = dir_ / "data.pak";
    ASSERT_EQ(write_pack(source, pack_file), 2u);
    // The root does not exist on disk: everything under it comes from the pack.
    std::string root = (dir_ / "mounted").string();
    mount(std::make_shared<const Pack>(Pack(read_bytes(pack_file.string()))), root);
    double line = file_duration(root + "/sounds/line.m4a");
    double click = file_duration(root + "/sounds/click.wav");
    double missing = file_duration(root + "/sounds/none.m4a");
    unmount();
    EXPECT_NEAR(line, 2.5, 0.05);
    EXPECT_NEAR(click, 0.75, 1e-3);
    EXPECT_EQ(missing, 1.0);
}

}  // namespace
}  // namespace quorrel
