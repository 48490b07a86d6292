#include "save/player_file.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <nlohmann/json.hpp>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "save/master_volume.h"
#include "save/progress.h"
#include "save/settings.h"
#include "support/temp_dir.h"

namespace quorrel {
namespace {

namespace fs = std::filesystem;
using testing_support::put;
using testing_support::TempDir;

// Things a player file's path can hold other than a plain file of a sane
// size. Each must be turned away at once, without blocking, without reading
// without end, and without being touched.
struct Hostile {
    const char* name;
    std::function<void(const fs::path&)> make;
};

std::vector<Hostile> hostile_things() {
    std::vector<Hostile> things = {
        {"a folder", [](const fs::path& p) { fs::create_directories(p / "inside"); }},
        {"a file over the limit",
         [](const fs::path& p) { put(p, "{\"a\": \"" + std::string(MAX_PLAYER_FILE_BYTES, 'x') + "\"}"); }},
    };
#ifndef _WIN32
    things.push_back({"a pipe nobody writes to", [](const fs::path& p) {
                          fs::create_directories(p.parent_path());
                          ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0);
                      }});
    things.push_back({"a link to a device without end", [](const fs::path& p) {
                          fs::create_directories(p.parent_path());
                          fs::create_symlink("/dev/zero", p);
                      }});
#endif
    return things;
}

// The same thing is still there, untouched.
bool still_there(const fs::path& p, fs::file_type type) { return fs::symlink_status(p).type() == type; }

TEST(PlayerFile, ReadsOnlyPlainFilesWithinTheLimit) {
    TempDir dir;
    const fs::path plain = dir.path() / "plain.json";
    put(plain, "{}");
    FileRead read = read_player_file(plain);
    EXPECT_EQ(read.state, FileState::read);
    EXPECT_EQ(read.bytes, "{}");
    EXPECT_EQ(read_player_file(dir.path() / "none.json").state, FileState::missing);
    EXPECT_EQ(read_player_file(plain / "below").state, FileState::missing);

    put(plain, "12345678");
    EXPECT_EQ(read_player_file(plain, 8).state, FileState::read);
    EXPECT_EQ(read_player_file(plain, 7).state, FileState::unreadable);
#ifndef _WIN32
    // A link to a plain file is as good as the file.
    fs::create_symlink(plain, dir.path() / "link.json");
    EXPECT_EQ(read_player_file(dir.path() / "link.json").bytes, "12345678");
#endif
    for (const Hostile& h : hostile_things()) {
        const fs::path p = dir.path() / h.name;
        h.make(p);
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(read_player_file(p).state, FileState::unreadable) << h.name;
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2)) << h.name;
    }
}

// A stop between keeping a file aside and replacing it must not leave the
// player with neither: a file stays in place until it is replaced.
TEST(PlayerFile, AFileKeptAsideStaysInPlaceUntilReplacedAndNothingIsOverwritten) {
    TempDir dir;
    const fs::path file = dir.path() / "settings.json";
    EXPECT_EQ(keep_aside(file), std::nullopt);
    put(file, "{,}");
    EXPECT_EQ(keep_aside(file), fs::path(file.string() + ".damaged"));
    EXPECT_EQ(testing_support::slurp(file), "{,}");
    EXPECT_EQ(testing_support::slurp(file.string() + ".damaged"), "{,}");
    EXPECT_EQ(keep_aside(file), fs::path(file.string() + ".damaged-2"));

    const fs::path folder = dir.path() / "keys.json";
    fs::create_directories(folder / "inside");
    EXPECT_EQ(keep_aside(folder), fs::path(folder.string() + ".damaged"));
    EXPECT_FALSE(fs::exists(folder)) << "a folder cannot stay where a file is to go";
    EXPECT_TRUE(fs::is_directory(folder.string() + ".damaged/inside"));
}

#ifndef _WIN32
// What lies at the temporary file's name is debris of the game's own: a
// pipe there must not block the write, and a link must not carry it away.
TEST(PlayerFile, AWriteGoesThroughWhateverLiesAtItsTemporaryName) {
    TempDir dir;
    const fs::path file = dir.path() / "settings.json";
    const fs::path temp = file.string() + ".tmp";
    const fs::path elsewhere = dir.path() / "elsewhere.txt";
    put(elsewhere, "not the game's");
    const std::function<void()> debris[] = {
        [&] { ASSERT_EQ(::mkfifo(temp.c_str(), 0600), 0); },
        [&] { fs::create_symlink(elsewhere, temp); },
        [&] { put(temp, "{\"half\": "); },
    };
    for (const auto& make : debris) {
        make();
        write_atomically(file, "{}\n");
        EXPECT_EQ(testing_support::slurp(file), "{}\n");
        EXPECT_FALSE(fs::exists(fs::symlink_status(temp)));
    }
    EXPECT_EQ(testing_support::slurp(elsewhere), "not the game's");
}
#endif

// Every reader of the player's files meets the same things at its path:
// the defaults hold, and the thing is still there afterwards.
TEST(PlayerFile, EveryReaderGivesDefaultsOverAnythingButAPlainFile) {
    for (const Hostile& h : hostile_things()) {
        SCOPED_TRACE(h.name);
        TempDir dir;
        const fs::path settings = dir.path() / "settings.json";
        const fs::path progress = dir.path() / "progress.json";
        const fs::path volume = dir.path() / "audio.json";
        for (const fs::path& p : {settings, progress, volume}) h.make(p);
        const auto type = fs::symlink_status(settings).type();

        Settings s(settings);
        EXPECT_EQ(s.turn_rate(), Settings::DEFAULT_TURN_RATE);
        EXPECT_TRUE(s.check_updates());
        GameProgress p(progress);
        EXPECT_EQ(p.values(), nlohmann::json::object());
        EXPECT_EQ(load_master_volume(volume.string()), DEFAULT_MASTER_VOLUME);
        for (const fs::path& f : {settings, progress, volume}) EXPECT_TRUE(still_there(f, type)) << f;
    }
}

}  // namespace
}  // namespace quorrel
