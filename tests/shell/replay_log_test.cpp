/*
 * Writes replay logs to a temporary folder and reads them back through the simulator's own
 * parse_script, so that writer and reader are held to one format. A log is used in a fixed order:
 * begin names the level and the seed, foot, turn and skip add events with game-clock times, and
 * flush comes before the file is read. The last test gives the log paths that cannot be opened.
 */
#include "shell/replay_log.h"

#include <gtest/gtest.h>

#include "sim/sim_script.h"
#include "support/temp_dir.h"

namespace quorrel {
namespace {

using testing_support::slurp;
using testing_support::TempDir;

TEST(ReplayLog, ReadsBackAsTheSimulatorsScript) {
    TempDir dir;
    ReplayLog log(dir.path() / ReplayLog::FILE_NAME);
    log.begin("quorRel_2", 1);
    // Times as the game clock makes them: whole steps summed up, not typed.
    double t = 0.0;
    // The 137 additions of 0.01 come to about 1.37 with rounding error piled up, which is what the
    // log gets in play.
    for (int i = 0; i < 137; ++i) t += 0.01;
    log.foot(t, "L");
    log.turn(t + 0.01, -0.0349065850398866);
    // One third has no finite decimal form, so it compares equal later only if enough digits are
    // written.
    log.turn(t + 0.02, 1.0 / 3.0);
    log.skip(t + 0.02);
    log.foot(t + 0.5, "R");
    log.flush();

    const std::string text = slurp(log.path());
    // Seed 1 leaves the command without a --seed option; seed 42 in the next test puts one in.
    EXPECT_NE(text.find("quorrel-sim quorRel_2 --input last-play.txt"), std::string::npos) << text;
    const auto commands = parse_script(text, "last-play.txt");
    ASSERT_EQ(commands.size(), 5u) << text;
    EXPECT_EQ(commands[0].kind, ScriptCommand::Kind::foot);
    EXPECT_EQ(commands[0].foot, "L");
    EXPECT_DOUBLE_EQ(commands[0].time, 1.37);
    EXPECT_EQ(commands[1].radians, -0.0349065850398866) << "a turn must come back to the last bit";
    EXPECT_EQ(commands[2].radians, 1.0 / 3.0);
    EXPECT_EQ(commands[3].kind, ScriptCommand::Kind::skip);
    EXPECT_EQ(commands[4].foot, "R");
    EXPECT_DOUBLE_EQ(commands[4].time, 1.87);
}

TEST(ReplayLog, EachPlayStartsAfreshAndNamesItsSeed) {
    TempDir dir;
    ReplayLog log(dir.path() / ReplayLog::FILE_NAME);
    log.begin("quorRel_1", 1);
    log.foot(3.0, "L");
    log.flush();
    // A second begin on the same object must drop the first play, leaving one foot command of the
    // two.
    log.begin("quorRel_3", 42);
    log.foot(0.5, "R");
    log.flush();
    const std::string text = slurp(log.path());
    EXPECT_EQ(text.find("quorRel_1"), std::string::npos) << text;
    EXPECT_NE(text.find("quorrel-sim quorRel_3 --seed 42 --input last-play.txt"), std::string::npos) << text;
    const auto commands = parse_script(text);
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].foot, "R");
}

TEST(ReplayLog, AFileThatCannotBeWrittenCostsOnlyTheLog) {
    TempDir dir;
    // A folder where the file should be.
    std::filesystem::create_directories(dir.path() / "blocked");
    // The path is in turn a folder, a file in folders that do not exist, and empty. None may
    // throw.
    for (const std::filesystem::path& p :
         {dir.path() / "blocked", dir.path() / "no" / "such" / "folder" / "x", std::filesystem::path()}) {
        ReplayLog log(p);
        log.begin("quorRel_1", 1);
        log.foot(1.0, "L");
        log.flush();
        EXPECT_FALSE(log.writing()) << p;
    }
    EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "blocked"));
}

}  // namespace
}  // namespace quorrel
