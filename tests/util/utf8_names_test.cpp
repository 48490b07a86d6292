// The game keeps every text, file names included, in UTF-8 strings, and hands
// them to the file system as they are. These check that each way a string
// becomes a file name gives the same, correctly spelt file on every system.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "support/temp_dir.h"
#include "util/environment.h"

namespace quorrel {
namespace {

namespace fs = std::filesystem;

// Latin, Greek, Japanese, a three-byte symbol, and a note beyond the Basic
// Multilingual Plane (two UTF-16 units).
const char* const NAMES[] = {"caf\xC3\xA9", "\xCE\xB1\xCE\xB2", "\xE6\x97\xA5\xE6\x9C\xAC", "\xE2\x82\xAC 5",
                             "\xF0\x9F\x8E\xB5 song"};

// The name spelt from its UTF-8 bytes by the one conversion every system
// defines the same way.
fs::path spelt(const std::string& utf8) { return fs::path(std::u8string(utf8.begin(), utf8.end())); }

TEST(Utf8Names, AStringBecomesThePathItSpells) {
    for (const char* name : NAMES) {
        SCOPED_TRACE(name);
        EXPECT_EQ(fs::path(std::string(name)), spelt(name));
        EXPECT_EQ(fs::path(std::string(name)).string(), name) << "and back to the same bytes";
    }
}

TEST(Utf8Names, EveryWayOfOpeningReachesTheSameFile) {
    testing_support::TempDir dir;
    for (const char* name : NAMES) {
        SCOPED_TRACE(name);
        const std::string base = dir.path().string() + "/" + name;
        std::ofstream(base + ".path") << "through a path";
        FILE* file = std::fopen((base + ".c").c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fputs("through the C library", file);
        std::fclose(file);

        EXPECT_TRUE(fs::is_regular_file(dir.path() / spelt(std::string(name) + ".path")));
        EXPECT_TRUE(fs::is_regular_file(dir.path() / spelt(std::string(name) + ".c")));
        std::string text;
        std::getline(std::ifstream(dir.path() / spelt(std::string(name) + ".c")), text);
        EXPECT_EQ(text, "through the C library");
    }
    // What the folder lists comes back as the UTF-8 the names were made from.
    int listed = 0;
    for (const auto& entry : fs::directory_iterator(dir.path())) {
        const std::string stem = entry.path().stem().string();
        EXPECT_TRUE(std::find(std::begin(NAMES), std::end(NAMES), stem) != std::end(NAMES)) << stem;
        ++listed;
    }
    EXPECT_EQ(listed, 2 * static_cast<int>(std::size(NAMES)));
}

TEST(Utf8Names, TheEnvironmentHoldsUtf8) {
    // A user folder like C:\Users\José reaches the game through the environment.
    set_environment("QUORREL_UTF8_TEST", NAMES[0]);
    const char* value = std::getenv("QUORREL_UTF8_TEST");
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(std::string(value), NAMES[0]);
}

}  // namespace
}  // namespace quorrel
