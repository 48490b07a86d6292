// A run heard apart: the beacons, the player's own sounds and the rest,
// rendered in step with the heard run, add up to what was heard, and each
// beacon's margin says what stood over it, as it started and while it was
// the target.

#include "sim/beacon_mix.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include "audio/engine_test_support.h"
#include "support/tiled_map.h"
#include "util/temp_folder.h"

namespace fs = std::filesystem;

namespace quorrel {
namespace {

using testing_support::TiledMap;
using testing_support::tone;
using testing_support::write_wav;

constexpr int RATE = 44100;
constexpr double BEACON_HZ = 3000.0;
constexpr double APART_HZ = 400.0;  // three octaves and more below the beacon
constexpr double FOOT_HZ = 1000.0;
constexpr double LIMIT = 6.0;

// Levels of one room: a quiet beacon ahead, and the player walking towards
// it (never reaching it) on steps from a footsteps folder. Each level adds
// one thing beside it: nothing, a loud loop in the beacon's own band, a loud
// loop far from it, or steps loud in the beacon's band.
class BeaconMixTest : public ::testing::Test {
protected:
    static inline fs::path dir;

    static void SetUpTestSuite() {
        dir = make_temp_folder("quorrel_beacon_mix_test_");
        fs::create_directories(dir / "hrtf");
        fs::copy_file(testing_support::SYSTEM_HRTF, dir / "hrtf" / "test_set.mhr");
        fs::create_directories(dir / "sounds");
        fs::create_directories(dir / "footsteps");
        for (const char* foot : {"soft_s1_L_a", "soft_s1_R_a"})
            write_wav(dir / "footsteps" / (std::string(foot) + ".wav"), 1, RATE, tone(0.15, FOOT_HZ, 0.3));
        for (const char* foot : {"loud_s1_L_a", "loud_s1_R_a"})
            write_wav(dir / "footsteps" / (std::string(foot) + ".wav"), 1, RATE, tone(0.3, BEACON_HZ, 0.9));
        write_wav(dir / "sounds" / "beacon.wav", 1, RATE, tone(1.0, BEACON_HZ, 0.05));
        write_wav(dir / "sounds" / "din_same.wav", 1, RATE, tone(1.0, BEACON_HZ, 0.9));
        write_wav(dir / "sounds" / "din_apart.wav", 1, RATE, tone(1.0, APART_HZ, 0.9));

        std::string playlist = "(playlist (name LEVEL)\n";
        const auto decl = [&](const char* folder, const std::string& name, bool spatial) {
            playlist += std::string("  (sound (spatialized ") + (spatial ? "true" : "false") +
                        ") (bundle (path " + folder + ") (name " + name + ") (extension wav)))\n";
        };
        for (const char* foot : {"soft_s1_L_a", "soft_s1_R_a", "loud_s1_L_a", "loud_s1_R_a"})
            decl("footsteps", foot, false);
        for (const char* s : {"beacon", "din_same", "din_apart"}) decl("sounds", s, true);
        playlist += ")\n";
        fs::create_directories(dir / "meta" / "S3DPlayListModel");
        fs::create_directories(dir / "Exports" / "The Quorrel");
        for (const char* level : {"quiet", "din_same", "din_apart", "loud_steps"}) {
            std::string list = playlist;
            list.replace(list.find("LEVEL"), 5, level);
            std::ofstream(dir / "meta" / "S3DPlayListModel" /
                          (std::string(level) + ".S3DPlayListModel#0.sexp"))
                << list;
            const std::string steps = std::string(level) == "loud_steps" ? "loud" : "soft";
            TiledMap map(400, 400, {{"footstepsPrefix", steps}});
            map.player({0, -100}, {{"startAngle", "90"}, {"pixelsPerStep", "4"}});
            map.agent("Collectible", "bell", {0, 60}, {{"active", "yes"}, {"loopSound", "beacon"}});
            if (std::string(level).starts_with("din"))
                map.agent(
                    "Sound", "din", {20, 60},
                    {{"active", "true"}, {"looping", "true"}, {"spatialized", "true"}, {"soundList", level}});
            std::ofstream(dir / "Exports" / "The Quorrel" / (std::string(level) + ".json")) << map.json();
        }
    }
    static void TearDownTestSuite() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    static RenderRequest request(const std::string& level) {
        RenderRequest r;
        r.level = level;
        r.data_root = dir.string();
        r.limit = LIMIT;
        r.tail = 0.0;
        r.audio.hrtf_dir = (dir / "hrtf").string();
        r.audio.hrtf_name = "test_set";
        return r;
    }

    // Plays `level` walking a step every 0.6 s from 0.05 s on, measuring its
    // beacon; `heard` and `parts` collect the sound of the run and its parts.
    static std::vector<BeaconMargin> play(const std::string& level, std::vector<float>* heard = nullptr,
                                          std::vector<float>* parts = nullptr) {
        std::vector<BeaconMargin> margins;
        render_playthrough(request(level), [&](PlaythroughRenderer& r) {
            BeaconMix mix(r, request(level));
            if (heard)
                r.on_audio = [&](const std::vector<float>& s) {
                    heard->insert(heard->end(), s.begin(), s.end());
                };
            if (parts)
                mix.on_parts = [&](const std::array<std::vector<float>, 3>& p) {
                    for (std::size_t i = 0; i < p[0].size(); ++i)
                        parts->push_back(p[0][i] + p[1][i] + p[2][i]);
                };
            bool left = true;
            for (double t = 0.05; t < LIMIT - 0.5; t += 0.6, left = !left) {
                r.run_to(t);
                r.foot(left ? "L" : "R");
            }
            r.run_to(LIMIT);
            margins = mix.finish();
            r.on_audio = nullptr;
        });
        return margins;
    }
};

TEST_F(BeaconMixTest, ThePartsAddUpToWhatWasHeard) {
    std::vector<float> heard, parts;
    const auto margins = play("din_apart", &heard, &parts);
    ASSERT_EQ(margins.size(), 1u);
    // The parts are rendered up to the heard run's last key and then to its end.
    ASSERT_GE(parts.size(), heard.size() - 2 * 441);
    ASSERT_GT(heard.size(), std::size_t(RATE));
    double peak = 0.0, worst = 0.0;
    for (std::size_t i = 0; i < std::min(heard.size(), parts.size()); ++i) {
        peak = std::max(peak, double(std::abs(heard[i])));
        worst = std::max(worst, double(std::abs(heard[i] - parts[i])));
    }
    EXPECT_GT(peak, 0.01);
    EXPECT_LT(worst, 1e-4 * std::max(1.0, peak))
        << "the parts are of another run, or a sound was heard twice";
}

TEST_F(BeaconMixTest, EachBeaconIsMeasuredAgainstWhatStoodOverIt) {
    struct Case {
        const char* level;
        bool clear_at_start;
        bool clear_while_target;
    };
    // A loud loop in the beacon's own band buries it, ducked or not; one far
    // from its band does not; the player's own loud steps count as it starts,
    // and are set aside while it is the target.
    const Case cases[] = {
        {"quiet", true, true},
        {"din_same", false, false},
        {"din_apart", true, true},
        {"loud_steps", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        const auto margins = play(c.level);
        ASSERT_EQ(margins.size(), 1u);
        const BeaconMargin& m = margins[0];
        EXPECT_EQ(m.agent, "bell");
        EXPECT_EQ(m.sound, "beacon");
        EXPECT_LT(m.start, 0.05);
        EXPECT_NEAR(m.end, LIMIT, 0.02);
        // Every whole block of the run while it looped, none under a line.
        EXPECT_NEAR(double(m.while_target.size()), (m.end - m.start) / BEACON_BLOCK_SECONDS, 1.0);
        EXPECT_EQ(m.under_lines, 0);
        EXPECT_EQ(m.at_start >= BEACON_CLEAR_DB, c.clear_at_start) << m.at_start;
        EXPECT_EQ(m.share_clear() == 1.0, c.clear_while_target) << m.share_clear();
        if (!c.clear_while_target) {
            EXPECT_EQ(m.share_clear(), 0.0);
        }
    }
}

}  // namespace
}  // namespace quorrel
