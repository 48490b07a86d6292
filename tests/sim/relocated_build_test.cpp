// A build moved elsewhere, or an unpacked copy of one: the program finds
// the game data and the HRTF set beside itself, without --data or --hrtf,
// and says where it looked when they are not there.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "audio/engine_test_support.h"
#include "sim/sim_fixture.h"
#include "support/temp_dir.h"
#include "util/run_command.h"

namespace quorrel {
namespace {

namespace fs = std::filesystem;
using simtest::Map;

const fs::path SIM = fs::path(QUORREL_BINARY_DIR) / "quorrel-sim";

class RelocatedBuild : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::is_regular_file(SIM)) GTEST_SKIP() << SIM << " is not built";
        fs::create_directories(moved);
        fs::copy_file(SIM, moved / "quorrel-sim");
        fs::permissions(moved / "quorrel-sim", fs::perms::owner_all);
    }

    // A level a few steps long: a beacon straight ahead that ends the game.
    void game_data() {
        simtest::GameTree tree;
        Map demo(200, 200);
        demo.player({0, -60}, {{"startAngle", "90"}});
        demo.agent("Collectible", "goal", {0, -30},
                   {{"active", "true"},
                    {"collideRadius", "10"},
                    {"loopSound", "hum"},
                    {"collectSound", "chime"},
                    {"OnSoundEnd", "PresentAdiosVC"}});
        tree.level("demo", demo);
        tree.playlist("demo", {{"hum", 1.0, true}, {"chime", 0.4}});
        fs::copy(tree.root, moved / "gamedata", fs::copy_options::recursive);
    }
    void hrtf() {
        fs::create_directories(moved / "hrtf");
        fs::copy_file(testing_support::SYSTEM_HRTF, moved / "hrtf" / "brask_ircam_1050.mhr");
    }
    std::optional<CommandResult> sim(std::vector<std::string> args) {
        args.insert(args.begin(), (moved / "quorrel-sim").string());
        return run_command(args, 120.0);
    }

    testing_support::TempDir dir{"quorrel-moved"};
    fs::path moved = dir.path() / "somewhere else";
};

TEST_F(RelocatedBuild, RendersALevelFromTheDataAndHrtfBesideIt) {
    game_data();
    hrtf();
    const fs::path wav = dir.path() / "demo.wav";
    const auto r = sim({"demo", "--autopilot", "--limit", "60", "--render", wav.string()});
    ASSERT_TRUE(r.has_value());
    ASSERT_EQ(r->exit_code, 0) << r->output;
    const auto summary = nlohmann::json::parse(r->output);
    EXPECT_EQ(summary["won"], true);
    EXPECT_GT(fs::file_size(wav), 44u);
}

TEST_F(RelocatedBuild, SaysWhereItLookedWhenNothingIsThere) {
    // No data: exit code 2, and the places named are real ones beside it.
    auto r = run_command({"/bin/sh", "-c", "\"$0\" demo --autopilot 2>&1", (moved / "quorrel-sim").string()},
                         60.0);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->exit_code, 2);
    EXPECT_NE(r->output.find((moved / "gamedata").string()), std::string::npos) << r->output;
    EXPECT_NE(r->output.find("--data"), std::string::npos) << r->output;

    // Data but no HRTF set: the file it wanted and how to get or name one.
    game_data();
    r = run_command({"/bin/sh", "-c", "\"$0\" demo --autopilot --render \"$1\" 2>&1",
                     (moved / "quorrel-sim").string(), (dir.path() / "x.wav").string()},
                    60.0);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->exit_code, 2);
    EXPECT_NE(r->output.find("brask_ircam_1050.mhr (looked in " + (moved / "hrtf").string() + ","),
              std::string::npos)
        << r->output;
    EXPECT_NE(r->output.find("--hrtf"), std::string::npos) << r->output;
}

}  // namespace
}  // namespace quorrel
