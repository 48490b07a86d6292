#include "sim/render_playthrough.h"
#include "util/paths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>
#include <vector>

#include "audio/engine_test_support.h"
#include "autopilot/autopilot.h"
#include "core/messages.h"
#include "entities/player.h"
#include "sim/beacon_mix.h"
#include "sim/by_ear_run.h"
#include "sim/sim_tool.h"
#include "util/errors.h"
#include "util/temp_folder.h"
#include "world/level.h"
#include "world/world_harness.h"

namespace fs = std::filesystem;

namespace quorrel {
namespace {

using testing::TiledMap;
using testing_support::tone;
using testing_support::write_wav;

// What each sound of the test level is made of, so that each can be found
// in the mix by its own frequency.
constexpr double FOOT_HZ = 200.0;
constexpr double BEACON_HZ = 3000.0;
constexpr double COLLECT_HZ = 1000.0;
constexpr int RATE = 44100;

// A level made for listening: the player faces forwards with a beacon
// straight to the left; a script turns left, walks into it, and the
// collect sound ends the level.
class RenderTest : public ::testing::Test {
protected:
    static inline fs::path dir;

    static void SetUpTestSuite() {
        dir = make_temp_folder("quorrel_render_test_");
        fs::create_directories(dir / "hrtf");
        fs::copy_file(testing_support::SYSTEM_HRTF, dir / "hrtf" / "test_set.mhr");
        fs::create_directories(dir / "sounds");
        // Steps are short bursts, the beacon a loop, the collect sound a chime.
        for (const char* foot : {"step_s1_L_a", "step_s1_R_a", "step_s3_L_a", "step_s3_R_a"}) {
            write_wav(dir / "sounds" / (std::string(foot) + ".wav"), 1, RATE, tone(0.15, FOOT_HZ, 0.8));
        }
        write_wav(dir / "sounds" / "beacon.wav", 1, RATE, tone(1.0, BEACON_HZ, 0.5));
        write_wav(dir / "sounds" / "collected.wav", 1, RATE, tone(0.6, COLLECT_HZ, 0.5));

        std::string playlist = "(playlist (name demo)\n";
        auto decl = [&](const char* name, bool spatial) {
            playlist += std::string("  (sound (spatialized ") + (spatial ? "true" : "false") +
                        ") (bundle (path sounds) (name " + name + ") (extension wav)))\n";
        };
        for (const char* foot : {"step_s1_L_a", "step_s1_R_a", "step_s3_L_a", "step_s3_R_a"})
            decl(foot, false);
        decl("beacon", true);
        decl("collected", false);
        playlist += ")\n";
        fs::create_directories(dir / "meta" / "S3DPlayListModel");
        std::ofstream(dir / "meta" / "S3DPlayListModel" / "demo.S3DPlayListModel#0.sexp") << playlist;

        TiledMap map(400, 400, {{"footstepsPrefix", "step"}});
        map.player({0, -60}, {{"startAngle", "90"}, {"pixelsPerStep", "10"}});
        map.agent("Collectible", "door", {-60, -60},
                  {{"active", "yes"},
                   {"loopSound", "beacon"},
                   {"collectSound", "collected"},
                   {"collideRadius", "15"},
                   {"OnSoundEnd", "LoadLevelWithName:name=demo_2"}});
        fs::create_directories(dir / "Exports" / "The Quorrel");
        std::ofstream(dir / "Exports" / "The Quorrel" / "demo.json") << map.json();
    }
    static void TearDownTestSuite() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    RenderRequest request(const std::string& out) const {
        RenderRequest r;
        r.level = "demo";
        r.data_root = dir.string();
        r.out = dir / out;
        r.limit = 30.0;
        r.tail = 1.0;
        r.audio.hrtf_dir = (dir / "hrtf").string();
        r.audio.hrtf_name = "test_set";
        return r;
    }
};

struct Wav {
    int channels = 0;
    int rate = 0;
    std::vector<float> samples;  // interleaved
    std::size_t frames() const { return samples.size() / static_cast<std::size_t>(channels); }
};

Wav read_wav(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<unsigned char> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto u16 = [&](std::size_t at) { return static_cast<unsigned>(b.at(at) | (b.at(at + 1) << 8)); };
    auto u32 = [&](std::size_t at) { return u16(at) | (u16(at + 2) << 16); };
    Wav w;
    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
    EXPECT_EQ(u32(4), b.size() - 8);
    EXPECT_EQ(u16(20), 1u);   // integer PCM
    EXPECT_EQ(u16(34), 16u);  // 16 bits
    w.channels = static_cast<int>(u16(22));
    w.rate = static_cast<int>(u32(24));
    const std::size_t data = u32(40);
    EXPECT_EQ(data, b.size() - 44);
    for (std::size_t i = 44; i + 1 < b.size(); i += 2) {
        w.samples.push_back(static_cast<float>(static_cast<std::int16_t>(u16(i))) / 32767.0f);
    }
    return w;
}

// Level of one frequency in one ear over [from, to) seconds (Goertzel).
double level_at(const Wav& w, int channel, double hz, double from, double to) {
    const std::size_t a = static_cast<std::size_t>(from * w.rate);
    const std::size_t e = std::min(w.frames(), static_cast<std::size_t>(to * w.rate));
    if (e <= a) return 0.0;
    const double k = 2.0 * std::cos(2.0 * std::numbers::pi * hz / w.rate);
    double s1 = 0.0, s2 = 0.0;
    for (std::size_t f = a; f < e; ++f) {
        const double s = w.samples[f * w.channels + channel] + k * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    const double power = s1 * s1 + s2 * s2 - k * s1 * s2;
    return std::sqrt(std::max(0.0, power)) / double(e - a);
}
double both(const Wav& w, double hz, double from, double to) {
    return level_at(w, 0, hz, from, to) + level_at(w, 1, hz, from, to);
}

// Turn left to face the beacon at 1.5 s, then a step every 0.6 s.
const std::vector<double> STEPS = {2.0, 2.6, 3.2, 3.8, 4.4, 5.0, 5.6, 6.2};

void walk_to_the_beacon(PlaythroughRenderer& r) {
    r.run_to(1.5);
    r.turn(std::numbers::pi / 2);
    bool left = true;
    for (double t : STEPS) {
        r.run_to(t);
        if (r.finished()) return;
        r.foot(left ? "L" : "R");
        left = !left;
    }
}

TEST_F(RenderTest, APlaythroughSoundsAsThePlayerHearsIt) {
    const RenderResult result = render_playthrough(request("walk.wav"), walk_to_the_beacon);
    ASSERT_TRUE(result.finished);
    ASSERT_TRUE(result.outcome.has_value());
    EXPECT_EQ(result.outcome->kind, "win");

    const Wav w = read_wav(dir / "walk.wav");
    ASSERT_EQ(w.channels, 2);
    ASSERT_EQ(w.rate, RATE);
    // Every 10 ms of game time was rendered, and then the tail.
    EXPECT_EQ(w.frames(), static_cast<std::size_t>(result.frames));
    EXPECT_NEAR(double(w.frames()) / RATE, result.game_time + 1.0, 0.011);

    // The beacon sounds from the start, from the player's left.
    const double left = level_at(w, 0, BEACON_HZ, 0.3, 1.4);
    const double right = level_at(w, 1, BEACON_HZ, 0.3, 1.4);
    EXPECT_GT(left, 1e-3);
    EXPECT_GT(left, 2.0 * right) << "left " << left << " right " << right;
    // Turned towards it, both ears hear it alike.
    const double l2 = level_at(w, 0, BEACON_HZ, 1.6, 1.95);
    const double r2 = level_at(w, 1, BEACON_HZ, 1.6, 1.95);
    EXPECT_LT(std::abs(l2 - r2), 0.35 * std::max(l2, r2)) << "left " << l2 << " right " << r2;

    // Footsteps: each step is heard as it lands, over near silence before.
    const double quiet = both(w, FOOT_HZ, 0.2, 1.9);
    for (int i = 0; i < 4; ++i) {
        const double t = STEPS[static_cast<std::size_t>(i)];
        const double heard = both(w, FOOT_HZ, t, t + 0.12);
        EXPECT_GT(heard, 1e-3) << "step at " << t;
        EXPECT_GT(heard, 20.0 * quiet) << "step at " << t;
        EXPECT_LT(both(w, FOOT_HZ, t + 0.25, t + 0.55), 0.1 * heard) << "after the step at " << t;
    }

    // The collect sound plays once the player reaches the beacon, which
    // then goes quiet; nothing of it is heard before.
    const double end = result.game_time;
    EXPECT_LT(both(w, COLLECT_HZ, 0.0, 3.8), 1e-4);
    double loudest = 0.0, loudest_at = 0.0;
    for (double t = 3.8; t < end; t += 0.05) {
        const double l = both(w, COLLECT_HZ, t, t + 0.1);
        if (l > loudest) loudest = l, loudest_at = t;
    }
    EXPECT_GT(loudest, 1e-3);
    // The chime is flat: one ear as loud as the other.
    const double cl = level_at(w, 0, COLLECT_HZ, loudest_at, loudest_at + 0.1);
    const double cr = level_at(w, 1, COLLECT_HZ, loudest_at, loudest_at + 0.1);
    EXPECT_NEAR(cl, cr, 0.1 * std::max(cl, cr));
    EXPECT_LT(both(w, BEACON_HZ, loudest_at, loudest_at + 0.1), 0.1 * (left + right));
    // The level ends when the chime has played out.
    EXPECT_LT(both(w, COLLECT_HZ, end + 0.1, end + 0.9), 0.05 * loudest);
}

// The tool's way in: quorrel-sim LEVEL --render OUT.wav with the automatic
// player or a script file, and one JSON line saying how it went.
struct ToolRun {
    int code = -1;
    nlohmann::json summary;
    std::string err;
};

TEST_F(RenderTest, TheToolRendersTheAutopilotOrAScript) {
    RenderAudio audio;
    audio.hrtf_dir = (dir / "hrtf").string();
    audio.hrtf_name = "test_set";
    auto run = [&](const std::vector<std::string>& args) {
        ToolRun r;
        std::ostringstream out, err;
        const SimToolOptions o = parse_sim_arguments(args);
        r.code = run_render(o, dir.string(), out, err, audio);
        r.err = err.str();
        std::string last, line;
        std::istringstream lines(out.str());
        while (std::getline(lines, line)) last = line;
        if (!last.empty()) r.summary = nlohmann::json::parse(last);
        return r;
    };

    const ToolRun pilot =
        run({"demo", "--render", (dir / "pilot.wav").string(), "--autopilot", "--limit", "30"});
    ASSERT_EQ(pilot.code, SIM_OK) << pilot.err;
    EXPECT_EQ(pilot.summary["won"], true);
    EXPECT_EQ(pilot.summary["outcome"], "win");
    EXPECT_EQ(pilot.summary["next_level"], "demo_2");
    EXPECT_GE(pilot.summary["steps"].get<int>(), 5);
    const Wav heard = read_wav(dir / "pilot.wav");
    const double end = pilot.summary["game_time"].get<double>();
    EXPECT_NEAR(double(heard.frames()) / RATE, pilot.summary["audio_seconds"].get<double>(), 0.001);
    EXPECT_GT(both(heard, COLLECT_HZ, end - 0.6, end), 1e-3);  // the chime that ended the level
    EXPECT_GT(both(heard, BEACON_HZ, 0.2, 0.6), 1e-3);

    std::ofstream(dir / "walk.txt") << "# turn to the beacon, then walk\n1.5 turn 1.5708\n"
                                       "2.0 foot L\n2.6 foot R\n3.2 foot L\n3.8 foot R\n"
                                       "4.4 foot L\n5.0 foot R\n5.6 foot L\n6.2 foot R\n";
    const ToolRun scripted =
        run({"demo", "--render", (dir / "scripted.wav").string(), "--input", (dir / "walk.txt").string()});
    ASSERT_EQ(scripted.code, SIM_OK) << scripted.err;
    EXPECT_EQ(scripted.summary["outcome"], "win");
    EXPECT_EQ(scripted.summary["won"], true);
    EXPECT_TRUE(fs::exists(dir / "scripted.wav"));

    const ToolRun unreadable =
        run({"demo", "--render", (dir / "none.wav").string(), "--input", (dir / "no_such_file").string()});
    EXPECT_EQ(unreadable.code, SIM_BAD_INPUT);
    EXPECT_NE(unreadable.err.find("cannot read the input file"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir / "none.wav"));
}

TEST_F(RenderTest, TheRenderOptionTakesAFileAndNoTrace) {
    const SimToolOptions o = parse_sim_arguments({"demo", "--render=out.wav", "--autopilot"});
    EXPECT_EQ(o.render, "out.wav");
    EXPECT_TRUE(o.autopilot);
    EXPECT_THROW(parse_sim_arguments({"demo", "--render"}), std::invalid_argument);
    EXPECT_THROW(parse_sim_arguments({"demo", "--render", "out.wav", "--trace"}), std::invalid_argument);
    EXPECT_THROW(parse_sim_arguments({"--all", "--render", "out.wav"}), std::invalid_argument);
}

// The first level of the sample game, won by the automatic player: every
// step it takes is heard, and the recording lasts as long as the level.
TEST_F(RenderTest, TheSampleGamesFirstLevelCanBeHeardToItsEnd) {
    const fs::path gamedata = game_bundle();
    if (!fs::is_directory(gamedata / "meta"))
        GTEST_SKIP() << "no sample game data: run scripts/make_gamedata.sh to build " << gamedata;
    RenderRequest r = request("sample.wav");
    r.level = "quorRel_1";
    r.data_root = gamedata.string();
    r.limit = 300.0;
    r.tail = 0.5;
    std::vector<double> steps;
    bool won = false;
    const RenderResult result = render_playthrough(r, [&](PlaythroughRenderer& pr) {
        pr.game().bus().subscribe(msg::TAV_ACTION_OneStep, &steps, [&] { steps.push_back(pr.now()); });
        Autopilot pilot(pr);
        won = pilot.run(r.limit);
    });
    EXPECT_TRUE(won);
    ASSERT_TRUE(result.outcome.has_value());
    EXPECT_EQ(result.outcome->kind, "win");
    const Wav w = read_wav(dir / "sample.wav");
    EXPECT_NEAR(double(w.frames()) / RATE, result.game_time + 0.5, 0.011);
    ASSERT_GT(steps.size(), 10u);
    auto rms = [&](double from, double to) {
        double sum = 0.0;
        const auto a = static_cast<std::size_t>(from * RATE), e = static_cast<std::size_t>(to * RATE);
        for (std::size_t f = a; f < e; ++f) sum += double(w.samples[2 * f]) * w.samples[2 * f];
        return std::sqrt(sum / double(e - a));
    };
    // A footstep lifts the level in its first 50 ms over what played just
    // before it, unless narration or a beacon (which the mix keeps over the
    // footsteps) drowns it; most of them stand out.
    std::size_t heard = 0;
    for (double t : steps) {
        EXPECT_GT(rms(t, t + 0.1), 1e-3) << "the step at " << t;
        heard += rms(t, t + 0.05) > 1.3 * rms(std::max(0.0, t - 0.12), std::max(0.01, t - 0.02));
    }
    EXPECT_GT(double(heard), 0.7 * double(steps.size())) << heard << " of " << steps.size();
}

// The player that hears only the render finds the beacon to its left, and
// what it heard is the file: as long as its game.
TEST_F(RenderTest, TheDemoIsWonByEarAndWhatWasHeardIsWritten) {
    RenderRequest r = request("by_ear.wav");
    r.tail = 0.0;
    const ByEarResult result = play_by_ear(r);
    EXPECT_TRUE(result.won);
    EXPECT_TRUE(result.autopilot_won);
    EXPECT_GT(result.steps, 3);
    EXPECT_LT(result.time, 3 * result.autopilot_time);
    EXPECT_TRUE(result.strays.empty());
    const Wav w = read_wav(dir / "by_ear.wav");
    EXPECT_NEAR(double(w.frames()) / RATE, result.time, 0.011);
    // The one beacon it was sent to, as the engine rendered it in that run:
    // alone with the player's steps, clear from its start until reached.
    ASSERT_EQ(result.beacons.size(), 1u);
    EXPECT_EQ(result.beacons[0].agent, "door");
    EXPECT_GT(result.beacons[0].at_start, BEACON_CLEAR_DB);
    EXPECT_EQ(result.beacons[0].share_clear(), 1.0);
    EXPECT_NEAR(result.beacons[0].end, result.time, 1.0);
}

// The tool says for each beacon how it stood out as it started and while it
// was the target, in words and in the summary.
TEST_F(RenderTest, TheByEarToolReportsEachBeaconsMargin) {
    std::ostringstream out, err;
    SimToolOptions o;
    o.level = "demo";
    o.by_ear = true;
    o.limit = 30.0;
    RenderAudio audio;
    audio.hrtf_dir = (dir / "hrtf").string();
    audio.hrtf_name = "test_set";
    EXPECT_EQ(run_by_ear(o, dir.string(), out, err, audio), SIM_OK) << err.str();
    const std::string text = out.str();
    EXPECT_NE(text.find("\n  beacon door from 0.0 s: +"), std::string::npos) << text;
    EXPECT_NE(
        text.find(" dB over everything else in its strongest band as it started; clear by 3 dB in 100 % of "),
        std::string::npos)
        << text;
    const auto summary = nlohmann::json::parse(text.substr(text.rfind('\n', text.size() - 2) + 1));
    ASSERT_EQ(summary["beacons"].size(), 1u);
    EXPECT_EQ(summary["beacons"][0]["agent"], "door");
    EXPECT_EQ(summary["beacons"][0]["share_clear"], 1.0);
    EXPECT_GT(summary["beacons"][0]["at_start_db"].get<double>(), 3.0);
    EXPECT_FALSE(summary["beacons"][0].contains("while_target_db")) << "one line, not every block";
}

// Every level of the sample game is won by ear; this is the first, whole.
TEST_F(RenderTest, TheSampleGamesFirstLevelIsWonByEar) {
    const fs::path gamedata = game_bundle();
    if (!fs::is_directory(gamedata / "meta"))
        GTEST_SKIP() << "no sample game data: run scripts/make_gamedata.sh to build " << gamedata;
    RenderRequest r = request("sample_by_ear.wav");
    r.level = "quorRel_1";
    r.data_root = gamedata.string();
    r.limit = 300.0;
    const ByEarResult result = play_by_ear(r);
    EXPECT_TRUE(result.won) << result.time << " s";
    EXPECT_LT(result.time, 3 * result.autopilot_time);
    // Each beacon it was sent to stood clear as it started and while it
    // was the target, in what the engine rendered for it.
    ASSERT_EQ(result.beacons.size(), 3u);
    for (const BeaconMargin& b : result.beacons) {
        EXPECT_GE(b.at_start, BEACON_CLEAR_DB) << b.agent;
        EXPECT_GE(b.share_clear(), 0.95) << b.agent;
    }
}

TEST_F(RenderTest, AScriptThatStopsEarlyStillRunsToTheLimit) {
    RenderRequest r = request("idle.wav");
    r.limit = 1.5;
    r.tail = 0.5;
    const RenderResult result = render_playthrough(r, nullptr);
    EXPECT_FALSE(result.finished);
    EXPECT_NEAR(result.game_time, 1.5, 1e-9);
    EXPECT_EQ(result.frames, static_cast<std::int64_t>(2.0 * RATE));
    const Wav w = read_wav(dir / "idle.wav");
    EXPECT_EQ(w.frames(), static_cast<std::size_t>(2.0 * RATE));
}

// Every 100 ms the render tells how far the nearest monster is, so a mix can
// be judged while one is near; a level without monsters has none to tell.
TEST_F(RenderTest, TheNearestMonstersDistanceIsToldEveryTenthOfASecond) {
    std::ofstream(dir / "meta" / "S3DPlayListModel" / "lair.S3DPlayListModel#0.sexp")
        << "(playlist (name lair) (playlist (name demo.S3DPlayListModel#0)))\n";
    TiledMap map(400, 400, {{"footstepsPrefix", "step"}});
    map.player({0, -60}, {{"startAngle", "90"}});
    map.agent("Monster", "far", {150, 100}).agent("Monster", "sleeper", {0, 60});
    std::ofstream(dir / "Exports" / "The Quorrel" / "lair.json") << map.json();

    RenderRequest r = request("lair.wav");
    r.level = "lair";
    r.limit = 1.0;
    r.tail = 0.5;
    const RenderResult lair = render_playthrough(r, nullptr);
    ASSERT_EQ(lair.nearest_monster.size(), 15u);
    for (const auto& d : lair.nearest_monster) {
        ASSERT_TRUE(d.has_value());
        EXPECT_NEAR(*d, 120.0, 1e-9);
    }

    RenderRequest plain = request("no_monster.wav");
    plain.limit = 1.0;
    const RenderResult demo = render_playthrough(plain, nullptr);
    EXPECT_FALSE(demo.nearest_monster.empty());
    for (const auto& d : demo.nearest_monster) EXPECT_FALSE(d.has_value());
}

TEST_F(RenderTest, AMissingLevelOrHrtfSetFailsBeforeAnythingIsWritten) {
    RenderRequest missing = request("missing.wav");
    missing.level = "no_such_level";
    EXPECT_THROW(render_playthrough(missing, nullptr), FileNotFound);
    EXPECT_FALSE(fs::exists(dir / "missing.wav"));

    RenderRequest no_hrtf = request("nohrtf.wav");
    no_hrtf.audio.hrtf_name = "no_such_set";
    EXPECT_THROW(render_playthrough(no_hrtf, nullptr), OpenALError);
    EXPECT_FALSE(fs::exists(dir / "nohrtf.wav"));
}

}  // namespace
}  // namespace quorrel
