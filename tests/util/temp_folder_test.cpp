/*
 * Checks make_temp_folder against the real file system. The fixture uses the same function to make
 * one parent folder per test, the tests work inside it, and TearDown removes the whole tree.
 */
#include "util/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <stdexcept>

namespace fs = std::filesystem;

namespace quorrel {
namespace {

class TempFolder : public ::testing::Test {
protected:
    void SetUp() override { parent = make_temp_folder("quorrel-temp-folder-test-"); }
    void TearDown() override {
        // With an error code a failed removal is not thrown out of TearDown, so it cannot fail a
        // test that passed.
        std::error_code ec;
        fs::remove_all(parent, ec);
    }
    fs::path parent;
};

TEST_F(TempFolder, EachCallMakesANewPrivateFolderInTheParent) {
    std::set<fs::path> made;
    for (int i = 0; i < 50; ++i) {
        const fs::path folder = make_temp_folder("render_", parent);
        EXPECT_EQ(folder.parent_path(), parent);
        EXPECT_EQ(folder.filename().string().rfind("render_", 0), 0u) << folder;
        EXPECT_TRUE(fs::is_directory(folder));
        EXPECT_TRUE(fs::is_empty(folder));
        made.insert(folder);
    }
    // The set drops duplicates, so 50 entries mean that no call returned a path handed out before.
    EXPECT_EQ(made.size(), 50u);
#ifndef _WIN32
    // Other users on the machine cannot look into a render's or a test's files.
    const fs::perms perms = fs::status(*made.begin()).permissions();
    EXPECT_EQ(perms & (fs::perms::group_all | fs::perms::others_all), fs::perms::none);
#endif
}

TEST_F(TempFolder, AParentThatIsNotThereIsAnError) {
    EXPECT_THROW(make_temp_folder("x", parent / "missing"), std::runtime_error);
    // A file where the folder should be is no better.
    std::ofstream(parent / "file") << "x";
    EXPECT_THROW(make_temp_folder("x", parent / "file"), std::runtime_error);
}

}  // namespace
}  // namespace quorrel
