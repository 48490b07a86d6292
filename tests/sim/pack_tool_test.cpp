// quorrel-pack's refusals: what it must not pack and where a pack or a
// folder was expected, each with a message that names the paths involved.

#include "sim/pack_tool.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace quorrel {
namespace {

namespace fs = std::filesystem;
using testing_support::put;
using testing_support::TempDir;

// GoogleTest builds a new fixture object for each test, so every test starts with its own folder
// and empty streams.
class PackTool : public ::testing::Test {
protected:
    // Both streams are emptied first, so what a test reads afterwards comes from the latest run
    // alone. The result is the exit status: 0 for success, 1 for a refused path, 2 for an unknown
    // option.
    int run(const std::vector<std::string>& args) {
        out.str("");
        err.str("");
        return run_pack_tool(args, out, err);
    }
    std::string at(const std::string& rel) const { return (dir.path() / rel).string(); }

    TempDir dir{"quorrel-pack-tool"};
    std::ostringstream out, err;
};

TEST_F(PackTool, PathsThatDifferOnlyInCaseAreRefusedNamingBoth) {
    put(dir.path() / "src" / "Exports" / "A.TXT", "upper");
    put(dir.path() / "src" / "exports" / "a.txt", "lower");
    // On a file system that ignores case the second put wrote over the first file, so the clash
    // cannot be set up; equivalent sees that both paths lead to one file.
    if (fs::equivalent(dir.path() / "src" / "Exports" / "A.TXT", dir.path() / "src" / "exports" / "a.txt"))
        GTEST_SKIP() << "this file system does not tell letter case apart (Windows)";
    // A file that clashes with nothing: the refusal must name just the other two, by their paths
    // inside the source folder.
    put(dir.path() / "src" / "meta" / "b.txt", "fine");
    EXPECT_EQ(run({at("src"), at("out.pak")}), 1);
    EXPECT_EQ(
        err.str(),
        "quorrel-pack: Exports/A.TXT and exports/a.txt differ only in letter case; the game finds files "
        "without regard to case, so one of them could never be read: rename or remove one\n");
    // The refusal must leave no pack behind, not even a partial one.
    EXPECT_FALSE(fs::exists(at("out.pak")));
}

TEST_F(PackTool, AFolderWhereAPackIsExpectedOrAPackWhereAFolderIs) {
    put(dir.path() / "src" / "x.txt", "x");
    fs::create_directories(at("outdir"));
    struct Case {
        std::vector<std::string> args;
        std::string error;
    };
    // Listing and reading share one message for a folder, which also tells how to pack it. A
    // folder given as the target is answered with a file name inside it. The trace below reads the
    // second argument, so a case needs at least two.
    const std::vector<Case> cases = {
        {{"--list", at("src")},
         "quorrel-pack: " + at("src") + " is a folder, not a data pack (to pack a folder: quorrel-pack " +
             at("src") + " OUT)\n"},
        {{"--cat", at("src"), "x.txt"},
         "quorrel-pack: " + at("src") + " is a folder, not a data pack (to pack a folder: quorrel-pack " +
             at("src") + " OUT)\n"},
        {{"--list", at("none.pak")}, "quorrel-pack: there is no data pack " + at("none.pak") + "\n"},
        {{at("src"), at("outdir")},
         "quorrel-pack: " + at("outdir") + " is a folder; name the pack file to write, such as " +
             (dir.path() / "outdir" / "gamedata.pak").string() + "\n"},
        {{at("src/x.txt"), at("out.pak")},
         "quorrel-pack: " + at("src/x.txt") + " is not a folder; the first argument is the folder to pack\n"},
        {{at("nowhere"), at("out.pak")},
         "quorrel-pack: " + at("nowhere") + " does not exist; the first argument is the folder to pack\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        EXPECT_EQ(run(c.args), 1);
        EXPECT_EQ(err.str(), c.error);
    }
    // The refused target must still be the folder it was.
    EXPECT_TRUE(fs::is_directory(at("outdir")));
}

#ifndef _WIN32
// --list on a FIFO waited for a writer for ever, on a link to /dev/zero
// read until memory ran out; packing onto a FIFO or a link put a plain file
// in its place. Each is refused, naming what stands there, and left as it was.
TEST_F(PackTool, OnlyPlainFilesAreReadOrWrittenOver) {
    put(dir.path() / "src" / "x.txt", "x");
    // Opening a FIFO to read normally waits until someone opens it to write, so a tool that opened
    // it before checking would hang the test instead of failing it.
    ASSERT_EQ(::mkfifo(at("fifo").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", at("zero"));
    // The link's target does not exist, so a tool that wrote through the link would create
    // elsewhere.pak; the last check looks for that.
    fs::create_symlink(at("elsewhere.pak"), at("link.pak"));
    struct Case {
        std::vector<std::string> args;
        std::string error;
    };
    // When reading, a link is followed and judged by what it leads to, so 'zero' is called a
    // device. When writing, the link itself is refused, whatever it points at.
    const std::vector<Case> cases = {
        {{"--list", at("fifo")},
         "quorrel-pack: '" + at("fifo") + "' is a FIFO, not a file that can be read\n"},
        {{"--cat", at("zero"), "x.txt"},
         "quorrel-pack: '" + at("zero") + "' is a device, not a file that can be read\n"},
        {{at("src"), at("fifo")},
         "quorrel-pack: will not write '" + at("fifo") + "': it is a FIFO, not a plain file\n"},
        {{at("src"), at("link.pak")},
         "quorrel-pack: will not write '" + at("link.pak") + "': it is a symbolic link, not a plain file\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        EXPECT_EQ(run(c.args), 1);
        EXPECT_EQ(err.str(), c.error);
    }
    // symlink_status looks at the entry itself without following links, so a FIFO replaced by a
    // plain file would show up here.
    EXPECT_EQ(fs::symlink_status(at("fifo")).type(), fs::file_type::fifo);
    EXPECT_TRUE(fs::is_symlink(at("link.pak")));
    EXPECT_FALSE(fs::exists(at("elsewhere.pak")));
}
#endif

// An empty folder is no error: the status is 0 and the pack is written, with the warning going to
// the error stream.
TEST_F(PackTool, AnEmptySourceIsPackedWithAWarning) {
    fs::create_directories(at("empty"));
    EXPECT_EQ(run({at("empty"), at("empty.pak")}), 0);
    EXPECT_EQ(err.str(), "quorrel-pack: warning: " + at("empty") + " holds no files, so the pack is empty\n");
    EXPECT_TRUE(fs::is_regular_file(at("empty.pak")));
}

TEST_F(PackTool, WhatIsPackedIsListedAndRead) {
    put(dir.path() / "src" / "meta" / "b.txt", "bee");
    // The rest reads this pack, so a failure ends the test here and shows the tool's message.
    ASSERT_EQ(run({at("src"), at("out.pak")}), 0) << err.str();
    EXPECT_EQ(err.str(), "");
    EXPECT_EQ(run({"--list", at("out.pak")}), 0);
    // Entries are listed one to a line by their path inside the source folder, with forward
    // slashes.
    EXPECT_EQ(out.str(), "meta/b.txt\n");
    // Asked for in capitals, the file is still found, the same disregard for case that makes two
    // paths differing only in case a refusal. The contents come out as they are, with no newline
    // added.
    EXPECT_EQ(run({"--cat", at("out.pak"), "META/B.TXT"}), 0);
    EXPECT_EQ(out.str(), "bee");
    EXPECT_EQ(run({"--bogus"}), 2);
    EXPECT_EQ(run({"--help"}), 0);
}

}  // namespace
}  // namespace quorrel
