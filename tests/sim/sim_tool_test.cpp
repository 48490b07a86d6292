/*
 * Runs the command line tool in-process through run_sim_tool and checks its exit code together
 * with what it wrote to the output and error streams. The SimTool fixture builds a fresh data
 * folder with three small levels for each test, and tests add levels, a level list or input files
 * as they need them. run() empties both captured streams before it calls the tool, so lines_of()
 * and last_json() speak of the latest run, and a test has to look at one run's output before
 * starting the next. parse_seed_list is tested by itself, without the fixture.
 */
#include "sim/sim_tool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "assets/pack.h"
#include "sim/seed_runs.h"
#include "sim/sim_fixture.h"

namespace quorrel {
namespace {

using json = nlohmann::ordered_json;
namespace fs = std::filesystem;
using simtest::Map;

// The newline that ends the text adds no empty element: "a\nb\n" gives two lines and empty text
// gives none. The exact line counts in the tests rest on this.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

// Shared by the beacons in these tests, which add their own OnCollide. It names the sounds hum and
// chime, so a level using it needs both in its playlist.
const Map::Props BEACON = {
    {"active", "true"}, {"collideRadius", "20"}, {"loopSound", "hum"}, {"collectSound", "chime"}};

// Takes the base by value, so BEACON itself stays as it is. The extra pairs go behind the others;
// a key that is already there would appear twice, not be replaced.
Map::Props with(Map::Props props, std::initializer_list<std::pair<std::string, std::string>> more) {
    props.insert(props.end(), more.begin(), more.end());
    return props;
}

// GoogleTest makes a new fixture object for every test, and with it a new GameTree folder, so
// levels and lists added by one test are not seen by another.
class SimTool : public ::testing::Test {
protected:
    void SetUp() override {
        // "walk": the exit is six steps ahead. "near": a beacon that loads
        // "walk". "trap": a beacon that loads the same level again.
        Map walk(400, 600, {{"footstepsPrefix", "foot_stone"}});
        // Angle 90 faces towards growing y, and a step covers 5 units. From y = -200 the sixth
        // step lands on -170, the near edge of the exit surface below; changing any of these
        // numbers changes the step count, time and position that the scripted run expects.
        walk.player({0, -200}, {{"startAngle", "90"}, {"pixelsPerStep", "5"}});
        walk.surface("exit", {-200, -170, 400, 10}, {{"z", "1"}, {"OnEnter", "LoadLevelWithName:name=near"}});
        tree.level("walk", walk);
        tree.playlist("walk", {{"foot_stone_s_1", 0.3}});
        Map near(400, 600, {{"footstepsPrefix", "foot_stone"}});
        near.player({0, -200}, {{"startAngle", "90"}, {"pixelsPerStep", "5"}});
        // The door stands 40 units to the side of the straight way ahead, twice its collideRadius,
        // so the autopilot has to steer for it.
        near.agent("Collectible", "door", {40, -100},
                   with(BEACON, {{"OnCollide", "LoadLevelWithName:name=walk"}}));
        tree.level("near", near);
        tree.playlist("near", {{"hum", 2.0, true}, {"chime", 0.5}, {"foot_stone_s_1", 0.3}});
        Map trap(400, 600, {{"footstepsPrefix", "foot_stone"}});
        trap.player({0, -200}, {{"startAngle", "90"}, {"pixelsPerStep", "5"}});
        // This door is 50 units straight ahead. Loading the level it stands in is what the tool
        // counts as a death, not a win.
        trap.agent("Collectible", "door", {0, -150},
                   with(BEACON, {{"OnCollide", "LoadLevelWithName:name=trap"}}));
        tree.level("trap", trap);
        tree.playlist("trap", {{"hum", 2.0, true}, {"chime", 0.5}, {"foot_stone_s_1", 0.3}});
    }

    // The arguments start with the first real one; no program name goes in front.
    int run(std::vector<std::string> args) {
        out.str("");
        err.str("");
        return run_sim_tool(args, out, err);
    }
    // Puts the file into the data folder and returns its full path, ready to be passed to --input.
    std::string write(const std::string& name, const std::string& text) {
        const auto p = tree.root / name;
        std::ofstream(p) << text;
        return p.string();
    }
    // Writes the level list that --all plays from, in the order given: {"near", "walk"} becomes
    // level1 at menu position 1 and level2 at position 2. Calling it again replaces the earlier
    // list.
    void hub_list(const std::vector<std::string>& levels) {
        std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>";
        for (std::size_t k = 0; k < levels.size(); ++k)
            text += "<key>level" + std::to_string(k + 1) + "</key><dict><key>altName</key><string>" +
                    levels[k] + "</string><key>fileName</key><string>" + levels[k] +
                    "</string><key>positionInMenu</key><integer>" + std::to_string(k + 1) +
                    "</integer><key>title</key><string>t</string><key>unlocked</key><true/></dict>";
        text += "</dict></plist>\n";
        std::ofstream(tree.root / "Exports" / "The Quorrel_hubList.plist") << text;
    }
    // The summary is the last line of output, after any trace. ASSERT macros need a function
    // returning void, so empty output is recorded with EXPECT and answered with a null value,
    // which keeps back() from being called on an empty vector.
    json last_json() const {
        auto ls = lines_of(out.str());
        EXPECT_FALSE(ls.empty());
        return ls.empty() ? json() : json::parse(ls.back());
    }

    simtest::GameTree tree;
    std::ostringstream out, err;
};

TEST_F(SimTool, BadArgumentsExitWithTwoAndOneLine) {
    // The rows cover missing values, values out of range or of the wrong form, and options that
    // exclude each other. "1-200000" is well formed and ascending and is still refused. None of
    // the rows gives --data, so the complaint has to come from the arguments themselves.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"walk", "--bogus"},
        {"walk", "--seed"},
        {"walk", "--seed", "-3"},
        {"walk", "--seed", "1.5"},
        {"walk", "--limit", "0"},
        {"walk", "--limit", "soon"},
        {"walk", "--prefer", "door"},
        {"walk", "--autopilot", "--input", "x.txt"},
        {"walk", "other"},
        {"--all", "walk"},
        {"--all", "--trace"},
        {"walk", "--trace=yes"},
        {"walk", "--seeds", "5-1"},
        {"walk", "--seeds", "1-x"},
        {"walk", "--seeds", "1-200000"},
        {"walk", "--seeds", "1-3", "--seed", "4"},
        {"walk", "--seeds", "1-3", "--input", "x.txt"},
        {"walk", "--seeds", "1-3", "--jobs", "0"},
        {"walk", "--jobs", "2"},
        {"--all", "--seeds", "1-3"},
        {"--check", "--seeds", "1-3"},
        {"--tiled-project", "p", "walk"},
        {"--tiled-project", "p", "--check"},
        {"--describe"},
        {"walk", "near", "--describe"},
        {"walk", "--describe", "--autopilot"},
        {"walk", "--by-ear", "--autopilot"},
        {"walk", "--by-ear", "--input", "x.txt"},
        {"walk", "--by-ear", "--prefer", "door"},
        {"--all", "--by-ear"},
        {"walk", "--seeds", "1-3", "--by-ear"},
        {"walk", "--beacon-mix"},
        {"walk", "--autopilot", "--beacon-mix"},
        {"walk", "--by-ear", "--render", "x.wav", "--beacon-mix"},
    };
    for (const auto& args : cases) {
        // The joined arguments become the trace message, which tells which row failed.
        std::string shown;
        for (const auto& a : args) shown += a + " ";
        SCOPED_TRACE(shown);
        EXPECT_EQ(run(args), SIM_BAD_INPUT);
        // A caller that reads results from the output stream gets nothing at all on bad usage; the
        // complaint goes to the error stream as a single prefixed line.
        EXPECT_EQ(out.str(), "");
        EXPECT_TRUE(err.str().starts_with("quorrel-sim: "));
        EXPECT_EQ(lines_of(err.str()).size(), 1u) << err.str();
    }
}

TEST_F(SimTool, HelpExitsWithZero) {
    EXPECT_EQ(run({"--help"}), SIM_OK);
    EXPECT_NE(out.str().find("--autopilot"), std::string::npos);
}

TEST_F(SimTool, DataThatCannotBeLoadedExitsWithTwo) {
    const std::string data = tree.str();
    const std::vector<std::vector<std::string>> cases = {
        {"nowhere", "--data", data},
        {"walk", "--data", data + "/missing_folder"},
        {"walk", "--data", data, "--input", data + "/no_such_input.txt"},
        {"--all", "--data", data},  // no level list
    };
    for (const auto& args : cases) {
        // The trace reads args[2], so every row in this table needs at least three entries.
        SCOPED_TRACE(args[0] + " " + args[2]);
        EXPECT_EQ(run(args), SIM_BAD_INPUT);
        EXPECT_EQ(lines_of(err.str()).size(), 1u) << err.str();
    }
    // A broken map is reported the same way.
    std::ofstream(tree.root / "Exports" / "The Quorrel" / "broken.json") << "{not json";
    // The map's text opens an object and breaks off, so the file is found but cannot be parsed.
    EXPECT_EQ(run({"broken", "--data", data}), SIM_BAD_INPUT);
    EXPECT_EQ(lines_of(err.str()).size(), 1u) << err.str();
}

TEST_F(SimTool, ABadInputLineNamesItself) {
    // The first line is valid and the second names a foot Q, so the message has to carry the
    // file's name and the line number 2, counted from one.
    const auto input = write("walk.txt", "0.6 foot L\n1.2 foot Q\n");
    EXPECT_EQ(run({"walk", "--data", tree.str(), "--input", input}), SIM_BAD_INPUT);
    EXPECT_NE(err.str().find("walk.txt:2:"), std::string::npos) << err.str();
}

TEST_F(SimTool, ScriptedRunEndsWithTheSummary) {
    std::string text = "# six steps reach the exit\n";
    // Feet alternate, odd steps left and even steps right, since the same foot twice running is
    // refused. Eight steps are written at 0.6 to 4.8 seconds, two more than needed, to show that
    // the run stops at the exit and leaves the rest unused.
    for (int k = 1; k <= 8; ++k) text += std::to_string(k * 0.6) + (k % 2 ? " foot L\n" : " foot R\n");
    const auto input = write("walk.txt", text);
    ASSERT_EQ(run({"walk", "--data", tree.str(), "--input", input, "--seed", "4"}), SIM_OK) << err.str();
    const json s = last_json();
    // The ordered JSON type keeps keys as they were written, so this comparison fixes their order
    // as well as their names.
    std::vector<std::string> keys;
    for (const auto& [k, v] : s.items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"level", "seed", "finished", "next_level", "game_complete",
                                              "won", "steps", "game_time", "wall_time", "player", "played",
                                              "warnings", "ended_by", "ending_message", "outcome"}));
    EXPECT_EQ(s["level"], "walk");
    EXPECT_EQ(s["seed"], 4);
    EXPECT_EQ(s["finished"], true);
    EXPECT_EQ(s["next_level"], "near");
    EXPECT_EQ(s["won"], true);
    EXPECT_EQ(s["game_complete"], false);
    // Six steps of 0.6 seconds end at 3.6, and -200 + 6 * 5 gives y = -170. The angle is reported
    // in radians, so the map's 90 comes back as half of pi.
    EXPECT_EQ(s["steps"], 6);
    EXPECT_NEAR(s["game_time"].get<double>(), 3.6, 1e-9);
    EXPECT_NEAR(s["player"]["y"].get<double>(), -170.0, 1e-9);
    EXPECT_NEAR(s["player"]["angle"].get<double>(), 1.5707963, 1e-6);
    // One footstep sound for each step taken.
    EXPECT_EQ(s["played"].size(), 6u);
    EXPECT_EQ(lines_of(out.str()).size(), 1u);  // no trace asked for
}

TEST_F(SimTool, PlainRunGoesToTheLimit) {
    // With neither input nor autopilot nobody moves and the clock runs out. That still exits with
    // SIM_OK; an autopilot run that hits its limit exits with SIM_LOST instead.
    ASSERT_EQ(run({"walk", "--data", tree.str(), "--limit", "2.5"}), SIM_OK);
    const json s = last_json();
    EXPECT_EQ(s["finished"], false);
    // The key is present with a null value, not left out.
    EXPECT_EQ(s["next_level"], nullptr);
    EXPECT_EQ(s["won"], false);
    EXPECT_NEAR(s["game_time"].get<double>(), 2.5, 1e-9);
}

TEST_F(SimTool, TracePrintsEveryMessageAndInputAsJsonBeforeTheSummary) {
    // The same foot twice in a row is refused; the trace says so where it came.
    const auto input = write("walk.txt", "0.5 foot L\n0.8 foot L\n0.9 turn 0.25\n");
    ASSERT_EQ(run({"walk", "--data", tree.str(), "--input", input, "--limit", "1", "--trace"}), SIM_OK);
    auto ls = lines_of(out.str());
    ASSERT_GE(ls.size(), 4u);
    bool moved = false;
    std::vector<std::string> inputs;
    // Stops before the last line, which is the summary and has no message fields. Writing k + 1 <
    // size() also holds for an empty list, where size() - 1 would wrap around.
    for (std::size_t k = 0; k + 1 < ls.size(); ++k) {
        const json m = json::parse(ls[k]);
        // Input records carry "input", "value" and "accepted"; the other trace lines are messages
        // with "name" and "params". Only the time "t" is common to both.
        if (m.contains("input")) {
            // dump() renders the time and the flag as JSON text, while input and value are strings
            // already, so a refused step reads "0.8 foot L false".
            inputs.push_back(m["t"].dump() + " " + m["input"].get<std::string>() + " " +
                             m["value"].get<std::string>() + " " + m["accepted"].dump());
            continue;
        }
        ASSERT_TRUE(m.contains("t") && m.contains("name") && m.contains("params")) << ls[k];
        // The exact comparison works because 0.5 has an exact binary form. At that time the first
        // step has moved the player from -200 to -195.
        if (m["name"] == "TAV_MESSAGE_PlayerMovedToPosition" && m["t"] == 0.5) {
            moved = true;
            ASSERT_TRUE(m["params"]["position"].is_array()) << ls[k];
            EXPECT_NEAR(m["params"]["position"][1].get<double>(), -195.0, 1e-9);
        }
    }
    // Without this flag the test would pass with the position checks never run, if no such message
    // came.
    EXPECT_TRUE(moved);
    EXPECT_EQ(inputs,
              (std::vector<std::string>{"0.5 foot L true", "0.8 foot L false", "0.9 turn 0.25 true"}));
    EXPECT_TRUE(last_json().contains("played"));
}

TEST_F(SimTool, CheckExitsWithZeroForCleanLevelsOneForProblemsTwoForUsage) {
    hub_list({"walk", "near", "trap"});
    EXPECT_EQ(run({"--check", "--data", tree.str()}), SIM_OK) << out.str();
    // Levels without problems produce no output, so any text at all would mean a finding.
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(run({"--check", "walk", "near", "--data", tree.str()}), SIM_OK) << out.str();

    Map bad(400, 600, {{"footstepsPrefix", "foot_stone"}});
    // This player has no startAngle or pixelsPerStep. Exactly one line is expected below, so
    // leaving them out must not count as a problem; only the missing destination does.
    bad.player({0, -200});
    bad.agent("Collectible", "door", {0, 0}, with(BEACON, {{"OnCollide", "LoadLevelWithName:name=nowhere"}}));
    tree.level("bad", bad);
    tree.playlist("bad", {{"hum", 2.0, true}, {"chime", 0.5}, {"foot_stone_s_1", 0.3}});
    EXPECT_EQ(run({"--check", "bad", "--data", tree.str()}), SIM_LOST);
    EXPECT_EQ(
        lines_of(out.str()),
        std::vector<std::string>{(tree.root / "Exports" / "The Quorrel" / "bad.json").string() +
                                 ": Collectible 'door' (id 3): OnCollide: there is no level 'nowhere'"});

    // Three kinds of usage error: --check combined with a run option, a data folder that does not
    // exist, and --reference given a level.
    EXPECT_EQ(run({"--check", "--autopilot"}), SIM_BAD_INPUT);
    EXPECT_EQ(run({"--check", "--data", (tree.root / "nothing here").string()}), SIM_BAD_INPUT);
    EXPECT_EQ(run({"--reference", "walk"}), SIM_BAD_INPUT);
}

TEST(SeedList, RangesAndSeedsInTheOrderGivenWithoutRepeats) {
    EXPECT_EQ(parse_seed_list("7"), (std::vector<std::uint64_t>{7}));
    // 3-5 expands to 3, 4, 5, then 1 follows. The later 4 is dropped because the range already
    // gave it, and 9-9 is a valid range of one seed. The result keeps the order given and is not
    // sorted.
    EXPECT_EQ(parse_seed_list("3-5,1,4,9-9"), (std::vector<std::uint64_t>{3, 4, 5, 1, 9}));
    for (const char* bad : {"", ",", "1,", "-3", "2-1", "1-2-3", "a", "1.5"})
        EXPECT_THROW(parse_seed_list(bad), std::invalid_argument) << bad;
}

TEST_F(SimTool, SeedsPlayTheLevelOnceEachAndCountWhatEndedTheLostOnes) {
    // "near" is won by every seed, "trap" lost by every one to its door.
    ASSERT_EQ(run({"near", "--seeds", "1-4", "--jobs", "2", "--data", tree.str()}), SIM_OK) << err.str();
    std::vector<std::string> ls = lines_of(out.str());
    // Four seed lines and the total. The loop below wants them in seed order even though two jobs
    // share the work.
    ASSERT_EQ(ls.size(), 5u) << out.str();
    for (int k = 0; k < 4; ++k)
        EXPECT_TRUE(ls[k].starts_with("seed " + std::to_string(k + 1) + ": won (")) << ls[k];
    // The comparisons stop at the opening bracket, so the figures inside it are left open.
    EXPECT_TRUE(ls[4].starts_with("4 seeds: 4 won, 0 lost (")) << ls[4];

    EXPECT_EQ(run({"trap", "--seeds", "2,5", "--data", tree.str()}), SIM_LOST);
    ls = lines_of(out.str());
    // Two seed lines and the total. Both losses have the same cause, so the total joins them as "2
    // lost to" that door.
    ASSERT_EQ(ls.size(), 3u) << out.str();
    EXPECT_TRUE(ls[0].starts_with("seed 2: lost to Collectible 'door' (LoadLevelWithName) (")) << ls[0];
    EXPECT_TRUE(
        ls[2].starts_with("2 seeds: 0 won, 2 lost: 2 lost to Collectible 'door' (LoadLevelWithName) ("))
        << ls[2];
}

TEST_F(SimTool, SeedsGiveTheSameRunsOnOneThreadAsOnMany) {
    // Returns the seed lines without the total, whose wall time differs from run to run. The guard
    // matters because pop_back() on an empty vector is undefined.
    auto runs_of = [&](const char* jobs) {
        EXPECT_EQ(run({"near", "--seeds", "1-6", "--jobs", jobs, "--data", tree.str()}), SIM_OK);
        std::vector<std::string> ls = lines_of(out.str());
        if (!ls.empty()) ls.pop_back();  // the total, with its wall time
        return ls;
    };
    const auto alone = runs_of("1");
    EXPECT_EQ(alone.size(), 6u);
    EXPECT_EQ(runs_of("4"), alone);
}

TEST_F(SimTool, SeedsOfALevelThatCannotBeLoadedExitWithTwo) {
    EXPECT_EQ(run({"nowhere", "--seeds", "1-2", "--jobs", "2", "--data", tree.str()}), SIM_BAD_INPUT);
    const std::vector<std::string> ls = lines_of(out.str());
    // Each of the two seeds reports its own failure and the total still follows, so one failed
    // load does not cut the list short.
    ASSERT_EQ(ls.size(), 3u);
    EXPECT_TRUE(ls[0].starts_with("seed 1: failed: ")) << ls[0];
}

TEST_F(SimTool, TiledProjectListsTheSoundsAndLevelsOfTheDataFolder) {
    const fs::path project = tree.root / "editor";
    ASSERT_EQ(run({"--tiled-project", project.string(), "--data", tree.str()}), SIM_OK) << err.str();
    EXPECT_NE(out.str().find((project / "quorrel.tiled-project").string()), std::string::npos);
    const json p = json::parse(std::ifstream(project / "quorrel.tiled-project"));
    std::vector<std::string> sounds, levels;
    for (const auto& t : p["propertyTypes"]) {
        if (t["name"] == "QuorrelSound") sounds = t["values"].get<std::vector<std::string>>();
        if (t["name"] == "QuorrelLevel") levels = t["values"].get<std::vector<std::string>>();
    }
    // "" (none, or the game's own) first, then the folder's; the game's own
    // defaults that it does not declare follow the sounds.
    ASSERT_GE(sounds.size(), 4u);
    // The names come from all three playlists, sorted and without repeats: hum is declared by two
    // of them and foot_stone_s_1 by all three, yet each is listed once.
    EXPECT_EQ(std::vector<std::string>(sounds.begin(), sounds.begin() + 4),
              (std::vector<std::string>{"", "chime", "foot_stone_s_1", "hum"}));
    // Sorted as well; SetUp writes them as walk, near, trap.
    EXPECT_EQ(levels, (std::vector<std::string>{"", "near", "trap", "walk"}));
}

TEST_F(SimTool, DescribeTellsTheLevelInWords) {
    ASSERT_EQ(run({"near", "--describe", "--data", tree.str()}), SIM_OK) << err.str();
    // The map is 400 by 600 level units. The metres shown fit about 64 units to the metre, which
    // gives 6.25 and 9.375 before rounding.
    EXPECT_TRUE(out.str().starts_with("near: a room 6.2 m wide and 9.4 m deep")) << out.str();
    EXPECT_NE(out.str().find("Collectible 'door' (id 3): "), std::string::npos) << out.str();
    EXPECT_EQ(run({"nowhere", "--describe", "--data", tree.str()}), SIM_BAD_INPUT);
}

TEST_F(SimTool, ReferenceAndHelpArePrintedNotTakenForLevels) {
    EXPECT_EQ(run({"--reference"}), SIM_OK);
    EXPECT_TRUE(out.str().starts_with("# Level makers' reference\n"));
    // Help wins over --check, which would otherwise start checking levels.
    EXPECT_EQ(run({"--check", "--help"}), SIM_OK);
    EXPECT_NE(out.str().find("--check"), std::string::npos);
}

TEST_F(SimTool, AWinOntoALevelThatDoesNotExistIsALossWithAWarning) {
    Map lost(400, 600);
    lost.player({0, -200}, {{"startAngle", "90"}, {"pixelsPerStep", "5"}});
    lost.agent("Collectible", "door", {40, -100},
               with(BEACON, {{"OnCollide", "LoadLevelWithName:name=nowhere"}}));
    tree.level("lost", lost);
    tree.playlist("lost", {{"hum", 2.0, true}, {"chime", 0.5}});
    EXPECT_EQ(run({"lost", "--data", tree.str(), "--autopilot"}), SIM_LOST);
    // The summary still names the level that was asked for; it is "won" that turns false because
    // that level does not exist.
    EXPECT_EQ(last_json()["next_level"], "nowhere");
    EXPECT_EQ(last_json()["won"], false);
    // (Its steps are silent too: the level has no footstep bank.)
    const auto warnings = last_json()["warnings"].get<std::vector<std::string>>();
    EXPECT_NE(std::find(warnings.begin(), warnings.end(), "the level loads 'nowhere', which does not exist"),
              warnings.end());
    // The same warning goes to the error stream too, prefixed with the tool's and the level's
    // name.
    EXPECT_NE(err.str().find("quorrel-sim: lost: warning: the level loads 'nowhere', which does not exist\n"),
              std::string::npos)
        << err.str();
}

TEST_F(SimTool, AllCountsALevelThatCannotBeLoadedAsFailed) {
    hub_list({"near", "missing"});
    // "near" can be won, but a level that fails to load decides the exit code for the whole list.
    EXPECT_EQ(run({"--all", "--data", tree.str(), "--limit", "60"}), SIM_BAD_INPUT);
    const auto ls = lines_of(out.str());
    ASSERT_GE(ls.size(), 2u);
    // One JSON line per level comes first, in list order, so the second line belongs to "missing";
    // it holds an "error" in place of a result.
    EXPECT_EQ(json::parse(ls[1])["level"], "missing");
    EXPECT_TRUE(json::parse(ls[1]).contains("error"));
    // The table pads names to a column, so the run of spaces is part of what is compared.
    EXPECT_NE(out.str().find("missing              failed"), std::string::npos) << out.str();
    EXPECT_NE(out.str().find("1 of 2 levels won"), std::string::npos) << out.str();
}

TEST_F(SimTool, AutopilotExitCodeTellsAWinFromALoss) {
    EXPECT_EQ(run({"near", "--data", tree.str(), "--autopilot"}), SIM_OK) << err.str();
    EXPECT_EQ(last_json()["won"], true);
    // The door is about 108 units from the start and a step covers 5, so even with a collideRadius
    // of 20 more than five steps are needed.
    EXPECT_GT(last_json()["steps"].get<int>(), 5);
    // A death: the same level loads again.
    EXPECT_EQ(run({"trap", "--data", tree.str(), "--autopilot"}), SIM_LOST);
    // "finished" says only that something ended the level, so a death has it true with "won"
    // false. Running out of time, below, leaves it false.
    EXPECT_EQ(last_json()["finished"], true);
    EXPECT_EQ(last_json()["won"], false);
    // Out of time.
    EXPECT_EQ(run({"near", "--data", tree.str(), "--autopilot", "--limit", "1"}), SIM_LOST);
    EXPECT_EQ(last_json()["finished"], false);
}

TEST_F(SimTool, AllPlaysEveryListedLevelThenATable) {
    hub_list({"near", "walk"});
    // "walk" has nothing for the autopilot to head for: it cannot win.
    EXPECT_EQ(run({"--all", "--data", tree.str(), "--limit", "20"}), SIM_LOST);
    auto ls = lines_of(out.str());
    // Two JSON lines, then the table and its count. One lost level is enough for SIM_LOST,
    // although "near" was won.
    ASSERT_GE(ls.size(), 4u);
    EXPECT_EQ(json::parse(ls[0])["level"], "near");
    EXPECT_EQ(json::parse(ls[0])["won"], true);
    EXPECT_EQ(json::parse(ls[1])["level"], "walk");
    EXPECT_EQ(json::parse(ls[1])["won"], false);
    EXPECT_NE(out.str().find("1 of 2 levels won"), std::string::npos);

    hub_list({"near"});
    EXPECT_EQ(run({"--all", "--data", tree.str()}), SIM_OK);
    EXPECT_NE(out.str().find("1 of 1 levels won"), std::string::npos);
}

TEST_F(SimTool, ReadsAPackedDataFolder) {
    // The pack is written beside the tree, not inside it, so it does not become part of its own
    // contents. The fixture's clean-up does not reach it there, hence the remove() below.
    const auto pak = tree.root.parent_path() / (tree.root.filename().string() + ".pak");
    write_pack(tree.root, pak);
    const std::string input = write("walk.txt", "0.5 foot L\n");
    // The input file sits in the packed folder on disk, after the pack was made.
    EXPECT_EQ(run({"walk", "--data", pak.string(), "--input", input, "--limit", "1"}), SIM_OK) << err.str();
    // The pack is still mounted when the tool returns, so it is released before its file is
    // deleted. last_json() reads only captured text and can wait until afterwards.
    unmount();
    std::filesystem::remove(pak);
    EXPECT_EQ(last_json()["steps"], 1);
    EXPECT_EQ(last_json()["played"].size(), 1u);  // the footstep, read from the pack
}

TEST_F(SimTool, WhatAPackLacksIsNamedInsideThePack) {
    // The pack is served from a folder of its own name that is not on disk.
    const auto pak = tree.root / "shipped" / "game.pak";
    std::filesystem::create_directories(pak.parent_path());
    // Packs the inside of Exports, so the pack's root lacks the Exports folder where levels are
    // looked up, and loading must fail.
    write_pack(tree.root / "Exports", pak);
    EXPECT_EQ(run({"nowhere", "--data", pak.string()}), SIM_BAD_INPUT);
    // The message has to give the pack file's own path followed by a colon. The path without .pak,
    // a folder that does not exist, must not show up, since a reader would look for it in vain.
    EXPECT_NE(err.str().find(pak.string() + ":"), std::string::npos) << err.str();
    EXPECT_EQ(err.str().find((tree.root / "shipped" / "game").string() + "/"), std::string::npos)
        << err.str();
    unmount();
}

}  // namespace
}  // namespace quorrel
