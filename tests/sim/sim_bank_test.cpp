/*
 * Writes small playlist trees into a temporary folder and checks what a SimBank built over them
 * declares, resolves and rejects. Sound and playlist files have to be on disk before the bank is
 * constructed, because the constructor already loads the named playlist and its includes. The last
 * test builds several banks over one PlaylistShelf and holds them against banks built without a
 * shelf.
 */
#include "sim/sim_bank.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "util/errors.h"

namespace fs = std::filesystem;

namespace quorrel {
namespace {

// A data root laid out like the game's: playlists under meta/, sounds
// wherever their declarations say.
struct PlaylistRoot : ::testing::Test {
    // The process id keeps test programs running side by side apart. Tests within one process
    // reuse the path, which works because TearDown removes the tree before the next SetUp.
    fs::path root = fs::temp_directory_path() / ("quorrel_playlists_" + std::to_string(::getpid()));
    SimClock clock;
    Rng rng{1};

    void SetUp() override { fs::create_directories(root / "meta/S3DPlayListModel"); }
    void TearDown() override { fs::remove_all(root); }
    // The stream is a temporary, so it is closed and flushed at the end of the statement, before a
    // bank can read the file.
    void playlist(const std::string& file, const std::string& text) {
        std::ofstream(root / "meta/S3DPlayListModel" / file) << text;
    }
    void sound_file(const std::string& rel) {
        fs::create_directories((root / rel).parent_path());
        std::ofstream(root / rel) << "x";
    }
    // The declaration names no extension: decl("door", "s/level") gives (sound (spatialized false)
    // (bundle (path s/level) (name door))), and the bank has to find s/level/door.m4a from that.
    static std::string decl(const std::string& name, const std::string& folder, bool spatial = false) {
        return std::string("(sound (spatialized ") + (spatial ? "true" : "false") + ") (bundle (path " +
               folder + ") (name " + name + ")))";
    }
};

TEST_F(PlaylistRoot, LevelWithIncludesLaterDeclarationsWin) {
    sound_file("s/level/door.m4a");
    sound_file("s/level/step_a.m4a");
    sound_file("s/stone/step_a.m4a");
    sound_file("s/stone/stone_b.m4a");
    playlist("lvl.S3DPlayListModel#0.sexp", "(playlist (name \"Level One\") " + decl("door", "s/level") +
                                                decl("step_a", "s/level") + decl("missing", "s/level") +
                                                "(playlist (name _stone.S3DPlayListModel#0)))");
    playlist("_stone.S3DPlayListModel#0.sexp", "(playlist (name _stone) " + decl("step_a", "s/stone", true) +
                                                   decl("stone_b", "s/stone") +
                                                   "(playlist (name lvl.S3DPlayListModel#0)))");  // a ring
    SimBank bank(clock, root.string(), "lvl", &rng);
    EXPECT_EQ(bank.name(), "Level One");
    // The included playlist's step_a replaces the level's and keeps its place.
    EXPECT_EQ(bank.declared_names(), (std::vector<std::string>{"door", "step_a", "stone_b"}));
    // Both answers below come from _stone's declaration: the level's own step_a lies in s/level
    // and is not spatialized.
    auto step = std::dynamic_pointer_cast<FakeSound>(bank.sound("step_a"));
    EXPECT_EQ(fs::path(step->path()), root / "s/stone/step_a.m4a");
    EXPECT_TRUE(step->spatialized());
    EXPECT_FALSE(bank.has("missing"));  // its file is not there
    // Each playlist is read once per bank; a second load counts again but
    // keeps the sounds already made.
    EXPECT_EQ(bank.load_playlist("lvl"), 4u);
    EXPECT_EQ(bank.sound("step_a"), step);
}

TEST_F(PlaylistRoot, MissingPlaylistDeclaresNothingAndABrokenOneFails) {
    SimBank empty(clock, root.string(), "nothing_here", &rng);
    EXPECT_EQ(empty.size(), 0u);
    EXPECT_EQ(empty.name(), "");
    // Two parentheses open and one closes, so the outer list never ends. Unlike an absent file,
    // which gives an empty bank, this must throw.
    playlist("bad.S3DPlayListModel#0.sexp", "(playlist (name bad)");
    EXPECT_THROW(SimBank(clock, root.string(), "bad", &rng), DataError);
}

// Banks sharing a shelf (the runs of one quorrel-sim) declare exactly what
// each would alone; a shelf never hands one data root's playlist to another,
// and a broken playlist fails every bank, not only the first.
TEST_F(PlaylistRoot, BanksSharingAShelfDeclareWhatEachWouldAlone) {
    sound_file("s/level/door.m4a");
    sound_file("s/stone/step_a.m4a");
    // The include says plain _stone, while the first test writes the full
    // _stone.S3DPlayListModel#0; both forms reach the same file.
    playlist("lvl.S3DPlayListModel#0.sexp", "(playlist (name \"Level One\") " + decl("door", "s/level") +
                                                decl("gone", "s/level") + "(playlist (name _stone)))");
    playlist("_stone.S3DPlayListModel#0.sexp",
             "(playlist (name _stone) " + decl("step_a", "s/stone", true) + ")");
    // This root lies beside the fixture's, not under it, so TearDown does not reach it and the
    // test removes it itself.
    const fs::path other = root.string() + "_other";
    fs::create_directories(other / "meta/S3DPlayListModel");
    fs::create_directories(other / "s/level");
    std::ofstream(other / "s/level/bell.m4a") << "x";
    std::ofstream(other / "meta/S3DPlayListModel/lvl.S3DPlayListModel#0.sexp")
        << "(playlist (name Other) " + decl("bell", "s/level") + ")";

    auto shelf = std::make_shared<PlaylistShelf>();
    // Flattens a bank into strings, so one vector comparison covers its name, the order of
    // declarations, each path and the spatialized flag. A null shelf gives the bank that stands
    // alone.
    auto declared = [&](const fs::path& at, std::shared_ptr<PlaylistShelf> with) {
        SimBank bank(clock, at.string(), "lvl", &rng, std::move(with));
        std::vector<std::string> out{bank.name()};
        for (const auto& name : bank.declared_names()) {
            const auto* spec = bank.spec(name);
            out.push_back(name + " " + spec->path + (spec->spatialized ? " spatialized" : ""));
        }
        return out;
    };
    const auto alone = declared(root, nullptr);
    // The bank's name, door and step_a; "gone" has no file and drops out.
    EXPECT_EQ(alone.size(), 3u);
    EXPECT_EQ(declared(root, shelf), alone);
    EXPECT_EQ(declared(root, shelf), alone);
    // Both roots have a playlist called lvl, so a shelf that went by name alone would answer with
    // "Level One" here.
    EXPECT_EQ(declared(other, shelf), declared(other, nullptr));
    EXPECT_NE(declared(other, shelf), alone);

    playlist("bad.S3DPlayListModel#0.sexp", "(playlist (name bad)");
    // The second round meets a shelf that has already seen the failure.
    for (int i = 0; i < 2; ++i) EXPECT_THROW(SimBank(clock, root.string(), "bad", &rng, shelf), DataError);
    fs::remove_all(other);
}

}  // namespace
}  // namespace quorrel
