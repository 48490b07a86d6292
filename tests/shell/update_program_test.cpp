// The game updating itself for real: an older copy unzipped from a release
// archive runs its update self-test against a newer release served on this
// machine, hands over, quits, and the hand-off puts the newer build in and
// starts the game again.

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "input/xvfb_display.h"
#include "support/child_process.h"
#include "support/range_server.h"
#include "support/temp_dir.h"
#include "update/version.h"
#include "util/paths.h"
#include "util/run_command.h"

namespace quorrel {
namespace {

namespace fs = std::filesystem;
using testing_support::ChildProcess;
using testing_support::find_program;
using testing_support::put;
using testing_support::RangeServer;
using testing_support::slurp;
using testing_support::TempDir;
using testing_support::XvfbDisplay;

constexpr const char* NEWER = "2099-01-01";

void package(const fs::path& folder, const fs::path& zip) {
    const auto r = run_command({"/bin/bash", std::string(QUORREL_SOURCE_DIR) + "/scripts/package.sh",
                                "--from", folder.string(), "--out", zip.string()},
                               300);
    ASSERT_TRUE(r && r->exit_code == 0) << "package.sh failed for " << folder;
}

// Every file under `root` as a "/"-separated relative path.
std::vector<std::string> files_under(const fs::path& root) {
    std::vector<std::string> out;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file()) out.push_back(fs::relative(entry.path(), root).generic_string());
    std::sort(out.begin(), out.end());
    return out;
}

// The process running `program`, when there is one.
std::optional<pid_t> running(const fs::path& program) {
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code ec;
        const fs::path exe = fs::read_symlink(entry.path() / "exe", ec);
        if (!ec && exe == program) return static_cast<pid_t>(std::stol(name));
    }
    return std::nullopt;
}

template <class Condition>
bool wait_until(Condition condition, double seconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
}

// The honest update, and one whose hand-off is killed part way (the new
// file in, the stale one not yet gone, the old program still there): the
// player's next start finishes it before anything else.
class UpdateProgram : public ::testing::TestWithParam<const char*> {};

TEST_P(UpdateProgram, AnOlderCopyUpdatesItselfAndStartsAgain) {
    const std::string kill_at = GetParam();
    const fs::path game_binary = fs::path(QUORREL_BINARY_DIR) / "quorrel";
    const fs::path pack = game_bundle().parent_path() / "gamedata.pak";
    const fs::path hrtf = hrtf_dir() / "brask_ircam_1050.mhr";
    if (!fs::is_regular_file(game_binary)) GTEST_SKIP() << "the game is not built: " << game_binary;
    if (!fs::is_regular_file(pack) || !fs::is_regular_file(hrtf))
        GTEST_SKIP() << "no sample game: scripts/make_gamedata.sh builds " << pack << " and " << hrtf;
    XvfbDisplay display;
    if (!display.ok()) GTEST_SKIP() << display.error();

    TempDir dir{"quorrel-update"};
    const fs::path root = dir.path();
    // Two builds of the game as they ship. The newer is this same program
    // with a different stamp at its end (an ELF file runs with bytes after
    // it), so that it is a changed file without a second build.
    for (const char* v : {"v1", "v2"}) {
        const fs::path folder = root / v;
        fs::create_directories(folder / "_internal" / "hrtf");
        fs::copy_file(game_binary, folder / "TheQuorrel");
        fs::copy_file(pack, folder / "_internal" / "gamedata.pak");
        fs::copy_file(hrtf, folder / "_internal" / "hrtf" / hrtf.filename());
    }
    put(root / "v1" / "_internal" / "stale.dat", "only in the older build");
    put(root / "v2" / "_internal" / "new.dat", "only in the newer build");
    std::ofstream(root / "v2" / "TheQuorrel", std::ios::binary | std::ios::app)
        << "\nbuild " << NEWER << "\n";
    ASSERT_NO_FATAL_FAILURE(package(root / "v1", root / "old.zip"));
    ASSERT_NO_FATAL_FAILURE(package(root / "v2", root / "www" / "TheQuorrel-Linux.zip"));

    // The player's copy: the older archive unzipped, played once.
    const auto unzip = find_program("unzip");
    if (!unzip) GTEST_SKIP() << "unzip is not installed (scripts/setup.sh installs it)";
    const auto unzipped = run_command({*unzip, "-q", (root / "old.zip").string(), "-d", root.string()}, 120);
    ASSERT_TRUE(unzipped && unzipped->exit_code == 0) << "unzip failed";
    const fs::path game = root / "TheQuorrel";
    put(game / "config" / "mine.txt", "a player's own file");

    RangeServer server(root / "www");
    const nlohmann::json feed = {{"tag_name", NEWER},
                                 {"body", "Faster footsteps."},
                                 {"assets",
                                  {{{"name", "TheQuorrel-Linux.zip"},
                                    {"browser_download_url", server.url("files", "TheQuorrel-Linux.zip")},
                                    {"size", fs::file_size(root / "www" / "TheQuorrel-Linux.zip")}}}}};
    put(root / "www" / "feed.json", feed.dump());

    for (const char* folder : {"xdg/speech-dispatcher", "home", "tmp", "cache"})
        fs::create_directories(root / folder);
    std::ofstream(root / "xdg" / "speech-dispatcher" / "speechd.conf") << "DisableAutoSpawn\n";
    const std::map<std::string, std::string> env = {
        {"DISPLAY", display.display()},
        {"ALSOFT_DRIVERS", "null"},
        {"XDG_CONFIG_HOME", (root / "xdg").string()},
        {"XDG_CACHE_HOME", (root / "cache").string()},
        {"HOME", (root / "home").string()},
        {"TMPDIR", (root / "tmp").string()},
        {"QL_SILENT", ""},
        {"QL_UPDATE_API", server.url("files", "feed.json")},
    };
    const fs::path updates = root / "cache" / "The Quorrel" / "updates";
    const fs::path log_file = updates / "update.log";

    std::map<std::string, std::string> first_env = env;
    first_env["QUORREL_TEST_HANDOFF_KILL_AT"] = kill_at;
    ChildProcess older({(game / "TheQuorrel").string(), "--selftest-update"}, first_env,
                       (root / "stderr.txt").string());
    ASSERT_EQ(older.wait_for_exit(120.0), 0)
        << slurp(game / "selftest-update.txt") << slurp(root / "stderr.txt");
    const std::string report = slurp(game / "selftest-update.txt");
    EXPECT_EQ(report.rfind("version: " + version::current() + "\ncan update: True \noffered: " + NEWER +
                               "\nfetched: 2 files, ",
                           0),
              0u)
        << report;
    EXPECT_NE(report.find(" unchanged, 1 to remove\nhanded over\n"), std::string::npos) << report;

    if (!kill_at.empty()) {
        const fs::path journal = updates / NEWER / "handoff.journal";
        ASSERT_TRUE(wait_until([&] { return fs::exists(game / "_internal" / "new.dat"); }, 60))
            << slurp(log_file);
        std::this_thread::sleep_for(std::chrono::seconds(1));
        ASSERT_TRUE(fs::exists(game / "_internal" / "stale.dat")) << "the hand-off was not stopped part way";
        ASSERT_EQ(slurp(log_file).find("hand-off: installed"), std::string::npos);
        // The player starts the game again: it finishes the update and goes at once.
        ChildProcess next({(game / "TheQuorrel").string()}, env, (root / "stderr-next.txt").string());
        EXPECT_EQ(next.wait_for_exit(60.0), 0) << slurp(root / "stderr-next.txt");
        EXPECT_NE(slurp(journal).find("\nrun "), std::string::npos);
    }
    ASSERT_TRUE(
        wait_until([&] { return slurp(log_file).find("hand-off: installed") != std::string::npos; }, 60))
        << slurp(log_file);
    // The game comes back on its own; it is ended here, as a player would close it.
    std::optional<pid_t> restarted;
    EXPECT_TRUE(wait_until([&] { return (restarted = running(game / "TheQuorrel")).has_value(); }, 20))
        << "the game was not started again";
    if (restarted) {
        ::kill(*restarted, SIGTERM);
        if (!wait_until([&] { return !running(game / "TheQuorrel"); }, 20)) ::kill(*restarted, SIGKILL);
    }

    // The newer build, byte for byte, the stale file gone and the player's
    // files kept (the restarted game may have written its own beside them).
    EXPECT_EQ(files_under(game / "_internal"), files_under(root / "v2" / "_internal"));
    for (const std::string& file : files_under(root / "v2"))
        EXPECT_TRUE(slurp(game / file) == slurp(root / "v2" / file))
            << file << " differs from the newer build";
    EXPECT_EQ(slurp(game / "config" / "mine.txt"), "a player's own file");
    EXPECT_NE(fs::status(game / "TheQuorrel").permissions() & fs::perms::owner_exec, fs::perms::none);
    // The hand-off removes the staging folder a moment after it has started
    // the game again, so on a fast machine the game may be closed before that.
    EXPECT_TRUE(wait_until([&] { return !fs::exists(updates / NEWER); }, 20))
        << "the staging folder stays after the update went in";

    // The log tells the story, in order.
    const std::string log = slurp(log_file);
    std::size_t at = 0;
    for (const std::string& step :
         {std::string("checked: ") + NEWER + " is available", std::string("plan for ") + NEWER,
          std::string("downloaded ") + NEWER, std::string("hand-off started for "),
          std::string("hand-off: waiting for the game to close"),
          kill_at.empty() ? std::string("hand-off: ")
                          : std::string("hand-off: finishing the update that was interrupted"),
          std::string("hand-off: installed; starting the game")}) {
        const auto found = log.find(step, at);
        ASSERT_NE(found, std::string::npos) << "the log lacks \"" << step << "\" after what came before:\n"
                                            << log;
        at = found;
    }
    EXPECT_EQ(log.find("failed"), std::string::npos) << log;
}

std::string case_name(const ::testing::TestParamInfo<const char*>& run) {
    return *run.param ? "KilledPartWay" : "Whole";
}

INSTANTIATE_TEST_SUITE_P(Handoff, UpdateProgram, ::testing::Values("", "4"), case_name);

}  // namespace
}  // namespace quorrel
