#include "util/paths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "util/temp_folder.h"

namespace fs = std::filesystem;

namespace quorrel {
namespace {

void touch(const fs::path& p, const std::string& content = "") {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << content;
}

bool empty_folder(const fs::path& p) { return fs::is_empty(p); }

// A machine in a temporary folder: a development tree, a build folder kept
// outside it, a system temporary folder, a home folder and wherever a test
// puts the game's executable.
class Paths : public ::testing::Test {
protected:
    void SetUp() override {
        t = fs::canonical(make_temp_folder("quorrel-paths-test-"));
        for (const char* d : {"tree", "builds/debug/tests", "systemp", "home", "game"})
            fs::create_directories(t / d);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(t, ec);
    }

    PlatformInputs inputs(const fs::path& exe, const std::string& platform = "linux") const {
        PlatformInputs in;
        in.platform = platform;
        in.executable_dir = exe;
        in.source_dir = t / "tree";
        in.build_dir = t / "builds" / "debug";
        in.temp_dir = t / "systemp";
        in.environment = {{"HOME", (t / "home").string()}};
        in.system_home = t / "passwd-home";
        return in;
    }
    static PlatformInputs read_only(PlatformInputs in) {
        in.write_test = [](const fs::path&) { return false; };
        return in;
    }

    fs::path t;
};

TEST_F(Paths, ADevelopmentTreeRunUsesTheTreeWhereverItsBuildFolderIs) {
    // Even a temporary, unwritable build folder never falls back.
    PlatformInputs in = read_only(inputs(t / "builds" / "debug" / "tests"));
    in.temp_dir = t / "builds";
    const Platform dev(in);
    EXPECT_FALSE(dev.frozen());
    EXPECT_EQ(dev.resource_root(), t / "tree");
    EXPECT_EQ(dev.resource("menu", "click.wav"), t / "tree" / "menu" / "click.wav");
    EXPECT_FALSE(dev.running_from_throwaway());
    EXPECT_EQ(dev.writable_root(), t / "tree");

    // Once the tree it came from is gone, the same executable is a built game.
    fs::remove_all(t / "tree");
    EXPECT_TRUE(Platform(inputs(t / "builds" / "debug")).frozen());
}

TEST_F(Paths, AnExecutableOutsideTheBuildFolderIsTheBuiltGame) {
    // The build folder's name as a prefix is not the build folder.
    for (const fs::path& exe : {t / "game", t / "builds" / "debug-copy"}) {
        SCOPED_TRACE(exe.string());
        fs::create_directories(exe);
        const Platform built(inputs(exe));
        EXPECT_TRUE(built.frozen());
        EXPECT_EQ(built.resource_root(), exe);
        EXPECT_FALSE(built.running_from_throwaway());
        EXPECT_EQ(built.writable_root(), exe);
    }
    // The released layout keeps the shipped files in _internal.
    fs::create_directories(t / "game" / "_internal");
    EXPECT_EQ(Platform(inputs(t / "game")).resource_root(), t / "game" / "_internal");
    EXPECT_EQ(Platform(inputs(t / "game")).writable_root(), t / "game");
}

TEST_F(Paths, AGameRunFromTheTemporaryFolderWritesToTheFallbackFolder) {
    const fs::path unpacked = t / "systemp" / "zip-1234" / "The Quorrel";
    fs::create_directories(unpacked);
    // Windows lets only privileged accounts make links (and Wine none).
    std::error_code link_error;
    fs::create_directory_symlink(unpacked, t / "link-to-temp", link_error);
#ifndef _WIN32
    ASSERT_FALSE(link_error) << link_error.message();
#endif

    struct Case {
        const char* name;
        fs::path exe;
        std::map<std::string, std::string> env;
        fs::path expected;
    };
    const std::string xdg = (t / "xdg").string();
    std::vector<Case> cases{
        {"XDG_DATA_HOME", unpacked, {{"HOME", "/h"}, {"XDG_DATA_HOME", xdg}}, t / "xdg" / "The Quorrel"},
        {"no XDG_DATA_HOME", unpacked, {{"HOME", "/h"}}, "/h/.local/share/The Quorrel"},
        {"relative XDG_DATA_HOME",
         unpacked,
         {{"HOME", "/h"}, {"XDG_DATA_HOME", "rel"}},
         "/h/.local/share/The Quorrel"},
        {"no HOME", unpacked, {}, t / "passwd-home" / ".local" / "share" / "The Quorrel"},
    };
    if (!link_error)
        cases.push_back(
            {"through a link", t / "link-to-temp", {{"HOME", "/h"}}, "/h/.local/share/The Quorrel"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlatformInputs in = inputs(c.exe);
        in.environment = c.env;
        const Platform p(in);
        EXPECT_TRUE(p.running_from_throwaway());
        EXPECT_EQ(p.writable_root(), c.expected);
    }

    // Inside means whole path components: "systemp2" is not in "systemp".
    fs::create_directories(t / "systemp2" / "game");
    EXPECT_FALSE(Platform(inputs(t / "systemp2" / "game")).running_from_throwaway());
}

TEST_F(Paths, AReadOnlyFolderIsFoundByTheWriteTest) {
    // Root ignores permission bits; nothing can create a file in /proc.
    ASSERT_FALSE(folder_writable("/proc/self"));
    const Platform p(inputs("/proc/self"));
    EXPECT_TRUE(p.frozen());
    EXPECT_TRUE(p.running_from_throwaway());
    EXPECT_EQ(p.writable_root(), t / "home" / ".local" / "share" / "The Quorrel");

    // An injected failing write test decides the same way.
    EXPECT_EQ(Platform(read_only(inputs(t / "game"))).writable_root(),
              t / "home" / ".local" / "share" / "The Quorrel");
}

TEST_F(Paths, TheWriteTestLeavesNothingBehind) {
    EXPECT_TRUE(folder_writable(t / "game"));
    EXPECT_TRUE(empty_folder(t / "game"));
    EXPECT_EQ(Platform(inputs(t / "game")).writable_root(), t / "game");
    EXPECT_TRUE(empty_folder(t / "game"));

    EXPECT_FALSE(folder_writable(t / "missing"));
    touch(t / "file");
    EXPECT_FALSE(folder_writable(t / "file"));
}

TEST_F(Paths, WindowsAndMacKeepTheirOwnFallbacks) {
    const fs::path unpacked = t / "systemp" / "x";
    fs::create_directories(unpacked);
    PlatformInputs win = inputs(unpacked, "windows");
    win.environment = {{"LOCALAPPDATA", "C:/Users/p/AppData/Local"}, {"USERPROFILE", "C:/Users/p"}};
    EXPECT_EQ(Platform(win).writable_root(), fs::path("C:/Users/p/AppData/Local") / "The Quorrel");
    win.environment.erase("LOCALAPPDATA");
    EXPECT_EQ(Platform(win).writable_root(), fs::path("C:/Users/p") / "The Quorrel");

    // A built Mac game always writes under the home folder, writable or not.
    const fs::path library = t / "home" / "Library" / "Application Support" / "The Quorrel";
    EXPECT_EQ(Platform(inputs(t / "game", "mac")).writable_root(), library);
    PlatformInputs mac = inputs(t / "game", "mac");
    mac.environment.clear();
    EXPECT_EQ(Platform(mac).writable_root(),
              t / "passwd-home" / "Library" / "Application Support" / "The Quorrel");
    EXPECT_EQ(Platform(inputs(t / "builds" / "debug", "mac")).writable_root(), t / "tree");
}

TEST_F(Paths, ConfigFoldersAreMadeWhereTheyBelong) {
    const Platform p(inputs(t / "game"));
    EXPECT_EQ(p.config_dir(), t / "game" / "config");
    EXPECT_TRUE(fs::is_directory(t / "game" / "config"));

    // The game's own settings folder failing to appear is an error...
    touch(t / "blocked" / "config");
    EXPECT_THROW(Platform(inputs(t / "blocked")).config_dir(), fs::filesystem_error);
}

// OpenAL Soft's file is the user's own, never in a folder other users share,
// where another user's game could own it or a planted link redirect it.
TEST_F(Paths, OpenALConfigurationGoesWhereOnlyTheUserWrites) {
    const fs::path run = t / "run-user";
    fs::create_directories(run);
    fs::create_directories(t / "elsewhere");
    const auto nothing = [] { return true; };
    struct Case {
        const char* what;
        std::string runtime;            // XDG_RUNTIME_DIR, empty when unset
        std::function<bool()> prepare;  // what lies there already; false: it cannot be made here
        fs::path expected;
    };
    const std::vector<Case> cases{
        {"the runtime folder", run.string(), nothing, run / "quorrel" / "alsoft.ini"},
        {"its own folder already there", run.string(),
         [&] { return fs::create_directories(run / "quorrel"); }, run / "quorrel" / "alsoft.ini"},
        {"a file in the way", run.string(), [&] { return touch(run / "quorrel"), true; }, run / "alsoft.ini"},
        {"a link in the way", run.string(),
         [&] {
             std::error_code ec;
             fs::create_directory_symlink(t / "elsewhere", run / "quorrel", ec);
             return !ec;
         },
         run / "alsoft.ini"},
        {"no runtime folder", "", nothing, t / "game" / "alsoft.ini"},
        {"a relative one", "run-user", nothing, t / "game" / "alsoft.ini"},
        {"one that does not exist", (t / "gone").string(), nothing, t / "game" / "alsoft.ini"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(run);
        fs::create_directories(run);
        if (!c.prepare()) continue;  // no symbolic links on this system
        PlatformInputs in = inputs(t / "game");
        if (!c.runtime.empty()) in.environment["XDG_RUNTIME_DIR"] = c.runtime;
        EXPECT_EQ(Platform(in).config_path(), c.expected);
        EXPECT_TRUE(fs::is_empty(t / "elsewhere"));
    }
    // Without a runtime folder, a copy that cannot write its own folder keeps
    // the file with the rest of what it writes.
    EXPECT_EQ(Platform(read_only(inputs(t / "game"))).config_path(),
              t / "home" / ".local" / "share" / "The Quorrel" / "alsoft.ini");
    // A development run keeps it in its build folder, out of the source tree.
    EXPECT_EQ(Platform(inputs(t / "builds" / "debug")).config_path(), t / "builds" / "debug" / "alsoft.ini");
    // Never the shared temporary folder.
    EXPECT_FALSE(fs::exists(t / "systemp" / "quorrel"));
}

// A system package: programs in <prefix>/games, their files in
// <prefix>/share/games/the-quorrel.
TEST_F(Paths, APackagedCopyReadsTheSystemDataAndWritesForEachUser) {
    const fs::path games = t / "usr" / "games";
    const fs::path share = t / "usr" / "share" / "games" / "the-quorrel";
    fs::create_directories(games);
    EXPECT_FALSE(Platform(inputs(games)).package_installed());
    fs::create_directories(share / "hrtf");
    touch(share / "gamedata.pak");
    touch(share / "libavutil.so.57");

    // Even where the programs' folder can be written (by root), the files go
    // to the user's own folder.
    const Platform packaged(inputs(games));
    EXPECT_TRUE(packaged.package_installed());
    // Its folder is read-only by design: not a copy to move out of a zip.
    EXPECT_FALSE(Platform(read_only(inputs(games))).running_from_throwaway());
    EXPECT_EQ(Platform(read_only(inputs(games))).writable_root(),
              t / "home" / ".local" / "share" / "The Quorrel");
    EXPECT_EQ(packaged.resource_root(), share);
    EXPECT_EQ(packaged.hrtf_dir(), share / "hrtf");
    EXPECT_EQ(packaged.writable_root(), t / "home" / ".local" / "share" / "The Quorrel");
    EXPECT_EQ(packaged.config_dir(), t / "home" / ".local" / "share" / "The Quorrel" / "config");
    EXPECT_FALSE(fs::exists(games / "config"));
    EXPECT_EQ(packaged.game_bundle_places()[1], share / "gamedata.pak");
    EXPECT_EQ(packaged.bundled_library("libavutil.so.57"), share / "libavutil.so.57");
    EXPECT_EQ(packaged.bundled_library("libavutil.so.58"), "libavutil.so.58");

    // A released layout of its own stays portable wherever it is unpacked,
    // and neither Windows nor a development run is ever a package.
    fs::create_directories(games / "_internal");
    EXPECT_FALSE(Platform(inputs(games)).package_installed());
    EXPECT_EQ(Platform(inputs(games)).writable_root(), games);
    fs::remove_all(games / "_internal");
    EXPECT_FALSE(Platform(inputs(games, "windows")).package_installed());
    fs::create_directories(t / "builds" / "share" / "games" / "the-quorrel");
    EXPECT_FALSE(Platform(inputs(t / "builds" / "debug")).package_installed());
}

TEST_F(Paths, LibrariesShippedWithTheGameWinOverTheSystems) {
    const fs::path g = t / "game";
    EXPECT_EQ(Platform(inputs(g)).bundled_library("libavcodec.so.59"), "libavcodec.so.59");
    touch(g / "_internal" / "libavcodec.so.59");
    EXPECT_EQ(Platform(inputs(g)).bundled_library("libavcodec.so.59"), g / "_internal" / "libavcodec.so.59");
    EXPECT_EQ(Platform(inputs(g)).openal_dll(), "libopenal.so.1");
    touch(g / "_internal" / "libopenal.so.1");
    EXPECT_EQ(Platform(inputs(g)).openal_dll(), g / "_internal" / "libopenal.so.1");
}

TEST_F(Paths, OpenALLibraryPrefersTheOneShippedWithTheGame) {
    const fs::path g = t / "game";
    struct Case {
        const char* platform;
        std::vector<fs::path> shipped;
        fs::path expected;
    };
    std::vector<Case> cases{
        {"linux", {}, "libopenal.so.1"},
        {"linux", {g / "libopenal.so.1"}, g / "libopenal.so.1"},
        {"windows", {}, g / "vendor" / "openal" / "soft_oal.dll"},
        {"windows", {g / "soft_oal.dll", g / "vendor/openal/soft_oal.dll"}, g / "soft_oal.dll"},
        {"mac", {}, g / "vendor" / "openal-mac" / "libopenal.dylib"},
        {"mac", {g / "libopenal.dylib"}, g / "libopenal.dylib"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.platform) + " with " + std::to_string(c.shipped.size()));
        fs::remove_all(g);
        fs::create_directories(g);
        for (const fs::path& f : c.shipped) touch(f);
        EXPECT_EQ(Platform(inputs(g, c.platform)).openal_dll(), c.expected);
    }
}

TEST_F(Paths, ADevelopmentBuildForWindowsLoadsTheOpenALItWasBuiltWith) {
    const fs::path tree = t / "tree";
    const fs::path build = t / "builds" / "debug";
    const PlatformInputs dev = inputs(build / "tests", "windows");
    EXPECT_EQ(Platform(dev).openal_dll(), tree / "vendor" / "openal" / "soft_oal.dll");
    touch(build / "soft_oal.dll");
    EXPECT_EQ(Platform(dev).openal_dll(), build / "soft_oal.dll");
    // One placed at the top of the tree by hand still wins.
    touch(tree / "soft_oal.dll");
    EXPECT_EQ(Platform(dev).openal_dll(), tree / "soft_oal.dll");
}

TEST_F(Paths, HrtfFolderIsTheFirstThatExists) {
    const Platform built(inputs(t / "game"));
    EXPECT_EQ(built.hrtf_dir(), t / "game" / "build" / "hrtf");
    fs::create_directories(t / "game" / "build" / "hrtf");
    EXPECT_EQ(built.hrtf_dir(), t / "game" / "build" / "hrtf");
    fs::create_directories(t / "game" / "hrtf");
    EXPECT_EQ(built.hrtf_dir(), t / "game" / "hrtf");
    EXPECT_EQ(built.hrtf_places(),
              (std::vector<fs::path>{t / "game" / "hrtf", t / "game" / "build" / "hrtf"}));

    // A development tree uses only the HRTF data its own build made, even
    // before it is made and even when the tree holds a folder of that name.
    fs::create_directories(t / "tree" / "hrtf");
    EXPECT_EQ(Platform(inputs(t / "builds" / "debug")).hrtf_dir(), t / "builds" / "debug" / "hrtf");
}

TEST_F(Paths, GameBundleIsThePlainFolderElseTheReferenceOne) {
    const fs::path g = t / "game";
    EXPECT_EQ(Platform(inputs(g)).game_bundle(), g / "reference" / "Payload" / "The Quorrel.app");
    fs::create_directories(g / "gamedata");
    EXPECT_EQ(Platform(inputs(g)).game_bundle(), g / "gamedata");
    // Asking where the data lies never reads or mounts a pack.
    touch(g / "gamedata.pak", "not a pack");
    fs::remove_all(g / "gamedata");
    EXPECT_EQ(Platform(inputs(g)).game_bundle(), g / "reference" / "Payload" / "The Quorrel.app");

    // A development tree reads the plain folder its build made, and never one
    // in the source tree.
    fs::create_directories(t / "tree" / "gamedata");
    const Platform dev(inputs(t / "builds" / "debug"));
    EXPECT_EQ(dev.game_bundle(), t / "builds" / "debug" / "gamedata");
    EXPECT_EQ(dev.game_bundle_places().front(), dev.game_bundle());
}

TEST_F(Paths, SpeechBackendsAndWarningsFollowThePlatform) {
    struct Case {
        const char* platform;
        std::vector<std::string> order;
        bool warns;
    };
    for (const Case& c :
         {Case{"linux", {"speechd", "null"}, false}, Case{"mac", {"voiceover", "null"}, false},
          Case{"windows", {"nvda", "sapi", "null"}, false}, Case{"other", {"nvda", "sapi", "null"}, true}}) {
        SCOPED_TRACE(c.platform);
        const Platform p(inputs(t / "game", c.platform));
        EXPECT_EQ(p.speech_backend_order(), c.order);
        EXPECT_EQ(p.unsupported_warning().has_value(), c.warns);
    }
}

TEST(RunningPlatform, TheTestsRunFromTheDevelopmentTree) {
#ifdef _WIN32
    EXPECT_EQ(PLATFORM, "windows");
#else
    EXPECT_EQ(PLATFORM, "linux");
#endif
    EXPECT_FALSE(this_platform().unsupported_warning());
    // This test program lives in the build folder of the tree it tests.
    EXPECT_FALSE(FROZEN);
    EXPECT_EQ(fs::canonical(resource_root()), fs::canonical(fs::path(QUORREL_FIXTURES) / ".." / ".."));
    EXPECT_EQ(fs::canonical(executable_dir()), fs::canonical(fs::path(QUORREL_BINARY_DIR) / "tests"));
}

}  // namespace
}  // namespace quorrel
