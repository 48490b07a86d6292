// The sample game played in the simulator, as content/checks describes it:
// the automatic player wins every level, walking straight ahead in the
// gravel yard meets the dog, and walking straight ahead at the last gate
// ends the game. Runs over the built game data (scripts/make_gamedata.sh),
// level by level as the level list orders them.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "assets/data_layer.h"
#include "assets/hub_list.h"
#include "assets/pack.h"
#include "autopilot/autopilot.h"
#include "entities/game_agent.h"
#include "sim/line_clashes.h"
#include "sim/play_level.h"
#include "sim/shared_game_data.h"
#include "sim/sim.h"
#include "sim/sim_report.h"
#include "util/paths.h"
#include "world/level.h"

namespace fs = std::filesystem;

namespace quorrel {
namespace {

const fs::path GAMEDATA = game_bundle();
const fs::path CHECKS = fs::path(QUORREL_SOURCE_DIR) / "content" / "checks";

nlohmann::json check(const std::string& name) {
    std::ifstream in(CHECKS / (name + ".json"));
    return nlohmann::json::parse(in);
}

// `wanted` appears in `seen` in the same order, other names between allowed.
bool in_order(const std::vector<std::string>& seen, const std::vector<std::string>& wanted) {
    std::size_t k = 0;
    for (const auto& s : seen)
        if (k < wanted.size() && s == wanted[k]) ++k;
    return k == wanted.size();
}

class SampleGame : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::is_directory(GAMEDATA / "meta"))
            GTEST_SKIP() << "no sample game data: run scripts/make_gamedata.sh to build " << GAMEDATA;
    }

    // Feet in turn at a steady beat, straight ahead, until the level ends or
    // the limit; then the check's expectations.
    void walk_straight(const std::string& name) {
        const auto c = check(name);
        const auto& input = c["input"];
        Sim sim(c["level"].get<std::string>(), c["seed"].get<std::uint64_t>(), GAMEDATA.string());
        const auto feet = input["feet"].get<std::vector<std::string>>();
        const double every = input["every_seconds"].get<double>();
        double next = input["from_seconds"].get<double>();
        const double limit = c["limit_seconds"].get<double>();
        std::size_t k = 0;
        while (!sim.level().finished && sim.now() < limit) {
            if (sim.now() >= next - 1e-9) {
                sim.foot(feet[k++ % feet.size()]);
                next += every;
            }
            sim.step();
        }
        const auto& e = c["expect"];
        ASSERT_TRUE(sim.level().finished) << "still playing at " << sim.now() << " s";
        EXPECT_LT(sim.now(), e["finished_before_seconds"].get<double>());
        const std::optional<std::string> wanted_next = e.contains("next_level")
                                                           ? std::optional(e["next_level"].get<std::string>())
                                                           : sim.level().next_level;
        EXPECT_EQ(sim.level().next_level, wanted_next);
        EXPECT_EQ(sim.level().game_complete, e["game_complete"].get<bool>());
        EXPECT_TRUE(in_order(sim.played(), e["played"].get<std::vector<std::string>>()));
        EXPECT_EQ(describe(line_clashes(sim)), "");
        if (e.contains("monster_state")) {
            for (const auto& [monster, state] : e["monster_state"].items()) {
                GameAgent* a = sim.level().agent(monster);
                ASSERT_NE(a, nullptr) << monster;
                EXPECT_EQ(a->state, state.get<int>()) << monster;
            }
        }
        if (e.contains("stopped")) {
            for (const auto& line : e["stopped"].get<std::vector<std::string>>()) {
                bool stopped = false;
                for (const auto& ev : sim.log()) stopped = stopped || (ev.kind == "stop" && ev.name == line);
                EXPECT_TRUE(stopped) << line;
            }
        }
    }
};

TEST_F(SampleGame, AutopilotWinsEveryLevelOntoTheNextAndTheLastEndsTheGame) {
    const auto c = check("autopilot_wins_every_level");
    const double limit = c["limit_seconds"].get<double>();
    const auto levels = load_hub_list(GAMEDATA.string());
    ASSERT_FALSE(levels.empty()) << hub_list_path(GAMEDATA.string());
    for (std::size_t i = 0; i < levels.size(); ++i) {
        const std::string& level = levels[i].file_name;
        const bool last = i + 1 == levels.size();
        for (const auto seed : c["seeds"].get<std::vector<std::uint64_t>>()) {
            SCOPED_TRACE(level + " seed " + std::to_string(seed));
            LevelPlay play = play_level(level, seed, limit, std::nullopt, GAMEDATA.string());
            EXPECT_TRUE(play.won) << "finished " << play.sim->level().finished << " at " << play.sim->now()
                                  << " s";
            const auto& level_end = play.sim->level();
            EXPECT_EQ(level_end.next_level, last ? std::nullopt : std::optional(levels[i + 1].file_name));
            EXPECT_EQ(level_end.game_complete, last);
            // Every line is heard whole: none starts on another, no collect sound on one.
            EXPECT_EQ(describe(line_clashes(*play.sim)), "");
        }
    }
}

// quorrel-sim --all and --seeds keep no messages and read the data once for
// all their runs: every level of the game plays to the same report as when
// each run reads everything itself and keeps every message for a trace.
TEST_F(SampleGame, RunsReportTheSameWithoutTheirMessagesKeptAndWithSharedData) {
    SharedGameData shared;
    for (const auto& level : load_hub_list(GAMEDATA.string()))
        for (const std::uint64_t seed : {1, 2, 3}) {
            SCOPED_TRACE(level.file_name + " seed " + std::to_string(seed));
            auto report = [&](MessageLog log, SharedGameData* with) {
                LevelPlay play =
                    play_level(level.file_name, seed, 900.0, std::nullopt, GAMEDATA.string(), log, with);
                EXPECT_EQ(play.sim->messages().empty(), log == MessageLog::not_kept);
                return summary_line(summarize(*play.sim, play.autopilot->steps(), 0.0));
            };
            const std::string alone = report(MessageLog::kept, nullptr);
            EXPECT_EQ(report(MessageLog::not_kept, nullptr), alone);
            EXPECT_EQ(report(MessageLog::kept, &shared), alone);
            EXPECT_EQ(report(MessageLog::not_kept, &shared), alone);
        }
}

TEST_F(SampleGame, AutopilotWinsFromTheDataPack) {
    const fs::path pak = GAMEDATA.parent_path() / Pack::FILE_NAME;
    if (!fs::is_regular_file(pak)) GTEST_SKIP() << "no " << pak << ": scripts/make_gamedata.sh makes it";
    // A root with nothing on disk: every read must come from the pack.
    const std::string root = (GAMEDATA.parent_path() / "packed_gamedata_only").string();
    mount(std::make_shared<const Pack>(read_bytes(pak.string()), pak.string()), root);
    LevelPlay play = play_level("quorRel_2", 1, 300.0, std::nullopt, root);
    unmount();
    EXPECT_TRUE(play.won);
    EXPECT_FALSE(play.sim->played().empty());
}

TEST_F(SampleGame, WalkingStraightIntoTheDogIsADeath) { walk_straight("walk_into_the_dog"); }

TEST_F(SampleGame, WalkingStraightAtTheLastGateEndsTheGame) { walk_straight("walk_to_the_end"); }

}  // namespace
}  // namespace quorrel
