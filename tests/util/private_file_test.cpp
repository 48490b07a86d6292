/*
 * Checks that replace_file_privately writes a file whole, creates missing folders, and replaces a
 * link instead of following it. Each test works in its own temporary folder, reads results back
 * with slurp and uses others to look for leftover files. Failures must arrive as
 * std::system_error.
 */
#include "util/private_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>

#include "util/temp_folder.h"

namespace fs = std::filesystem;

namespace quorrel {
namespace {

// Binary mode keeps line endings as stored, so the comparison is byte for byte.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class PrivateFile : public ::testing::Test {
protected:
    void TearDown() override {
        // With an error code, a failed cleanup does not throw out of the fixture.
        std::error_code ec;
        fs::remove_all(t, ec);
    }
    // Everything in `folder` but the file itself: what a write left behind.
    static int others(const fs::path& folder, const fs::path& file) {
        int n = 0;
        for (const auto& entry : fs::directory_iterator(folder))
            if (entry.path() != file) ++n;
        return n;
    }
    fs::path t = make_temp_folder("quorrel-private-file-");
};

TEST_F(PrivateFile, MakesTheFileAndItsFoldersForTheUserAlone) {
    const fs::path file = t / "run" / "quorrel" / "alsoft.ini";
    replace_file_privately(file, "[general]\n");
    EXPECT_EQ(slurp(file), "[general]\n");
    // The second text has 7 bytes against 10, so a write that did not truncate would leave a
    // visible tail.
    replace_file_privately(file, "shorter");
    EXPECT_EQ(slurp(file), "shorter");
    EXPECT_EQ(others(file.parent_path(), file), 0);
#ifndef _WIN32
    // The mask drops the set-id and sticky bits, leaving 0700 to compare for folders and 0600 for
    // the file.
    EXPECT_EQ(fs::status(t / "run").permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(fs::status(file.parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
#endif
}

TEST_F(PrivateFile, APlantedLinkIsReplacedNeverWrittenThrough) {
    const fs::path victim = t / "victim.txt";
    std::ofstream(victim) << "keep me";
    struct Case {
        const char* what;
        fs::path target;
    };
    // Writing through the first link would change the victim; writing through the second would
    // create its target.
    for (const Case& c : {Case{"to a file", victim}, Case{"to nothing yet", t / "would-be-created"}}) {
        SCOPED_TRACE(c.what);
        const fs::path file = t / "shared" / "alsoft.ini";
        fs::create_directories(file.parent_path());
        // Clears the previous round's file, since create_symlink fails when the name is taken.
        fs::remove(file);
        std::error_code ec;
        fs::create_symlink(c.target, file, ec);
        if (ec) GTEST_SKIP() << "no symbolic links here: " << ec.message();
        replace_file_privately(file, "ours");
        // symlink_status looks at the name itself, where status would follow a link.
        EXPECT_FALSE(fs::is_symlink(fs::symlink_status(file)));
        EXPECT_EQ(slurp(file), "ours");
    }
    EXPECT_EQ(slurp(victim), "keep me");
    EXPECT_FALSE(fs::exists(t / "would-be-created"));
}

TEST_F(PrivateFile, AFileWhereTheFolderShouldBeIsAnError) {
    std::ofstream(t / "blocked") << "";
    try {
        replace_file_privately(t / "blocked" / "alsoft.ini", "x");
        FAIL() << "no error";
    } catch (const std::system_error& e) {
        // The message has to contain the blocked path, so that the user can tell which one failed.
        EXPECT_NE(std::string(e.what()).find("blocked"), std::string::npos) << e.what();
    }
    // A folder standing at the file's own name cannot be replaced either, and
    // nothing is left beside it.
    fs::create_directories(t / "dir" / "alsoft.ini");
    EXPECT_THROW(replace_file_privately(t / "dir" / "alsoft.ini", "x"), std::system_error);
    // The folder bearing the file's name is not counted, so 0 means no temporary file remains.
    EXPECT_EQ(others(t / "dir", t / "dir" / "alsoft.ini"), 0);
}

}  // namespace
}  // namespace quorrel
