/*
 * Pins down the text and the verdict of two self-checks from facts filled in by hand, so no sound
 * device or game is run. The report functions turn the facts into lines, and the passed functions
 * judge the same facts on their own. The verdict checks start from facts that pass and spoil them
 * one at a time, so a failure points to one condition.
 */
#include <gtest/gtest.h>

#include "shell/self_test.h"

namespace quorrel {
namespace {

// These facts pass: the clocks are 0.05 s apart, HRTF is enabled, something was played, and with
// no wanted lines none can be missing.
SelftestFacts passing_selftest() {
    SelftestFacts f;
    f.version = "2026-12-14";
    f.device = "OpenAL Soft";
    f.hrtf_status = "enabled";
    f.hrtf_names = {"brask_ircam_1050", "Built-In HRTF"};
    f.speech = "null";
    f.game_time = 19.96;
    f.wall_time = 20.01;
    f.level = "quorRel_1";
    f.agents = 7;
    f.played = {"ATMOS wind", "intro 1"};
    return f;
}

TEST(SelftestReport, LinesInOrder) {
    SelftestFacts f = passing_selftest();
    // Times are printed to one decimal, so 19.96 and 20.01 both read 20.0.
    EXPECT_EQ(selftest_report(f),
              "version: 2026-12-14\n"
              "device: OpenAL Soft\n"
              "hrtf: enabled ['brask_ircam_1050', 'Built-In HRTF']\n"
              "speech: null\n"
              "game time: 20.0 s in 20.0 s\n"
              "level: quorRel_1, agents 7\n"
              "played: ATMOS wind, intro 1\n"
              "requested lines: 0 of 0\n");
    EXPECT_TRUE(selftest_passed(f));

    // The count is found out of wanted, and the brackets list the found lines. With none wanted,
    // as above, there are no brackets.
    f.wanted = {"line a", "line b"};
    f.found = {"line b"};
    f.hrtf_names.clear();
    const std::string report = selftest_report(f);
    EXPECT_NE(report.find("hrtf: enabled []\n"), std::string::npos) << report;
    EXPECT_NE(report.find("requested lines: 1 of 2 (line b)\n"), std::string::npos) << report;
}

TEST(SelftestReport, EachConditionFailsTheTest) {
    struct Case {
        const char* what;
        void (*spoil)(SelftestFacts&);
    };
    const Case cases[] = {
        {"nothing played", [](SelftestFacts& f) { f.played.clear(); }},
        {"HRTF not enabled", [](SelftestFacts& f) { f.hrtf_status = "disabled"; }},
        {"HRTF required is not enabled", [](SelftestFacts& f) { f.hrtf_status = "required"; }},
        {"game time behind", [](SelftestFacts& f) { f.game_time = f.wall_time - 0.5; }},
        {"game time ahead", [](SelftestFacts& f) { f.game_time = f.wall_time + 0.6; }},
        {"a wanted line missing", [](SelftestFacts& f) { f.wanted = {"line a"}; }},
    };
    for (const Case& c : cases) {
        SelftestFacts f = passing_selftest();
        c.spoil(f);
        EXPECT_FALSE(selftest_passed(f)) << c.what;
    }
    SelftestFacts close = passing_selftest();
    // A gap of 0.5 s fails in the table above and 0.49 s passes here.
    close.game_time = close.wall_time - 0.49;
    EXPECT_TRUE(selftest_passed(close));
}

TEST(AutoplayReport, LinesOutcomesAndVerdict) {
    AutoplayFacts f;
    f.version = "2026-12-14 number 2";
    f.device = "No Output";
    f.hrtf_status = "enabled";
    f.level = "quorRel_2";
    f.door = "DoorB";
    f.outcome = Outcome{"win", "quorRel_2", "quorRel_3"};
    f.won = true;
    f.steps = 41;
    f.game_time = 63.04;
    f.wall_time = 63.54;
    EXPECT_EQ(autoplay_report(f),
              "version: 2026-12-14 number 2\n"
              "device: No Output\n"
              "hrtf: enabled\n"
              "level: quorRel_2 by DoorB\n"
              "outcome: ('win', 'quorRel_2', 'quorRel_3')\n"
              "won: True, steps 41\n"
              "game time: 63.0 s in 63.5 s\n");
    // The clocks are half a second apart, which would fail the self-test; this verdict allows
    // nearly a full second.
    EXPECT_TRUE(autoplay_passed(f));

    f.wall_time = f.game_time + 0.99;
    EXPECT_TRUE(autoplay_passed(f)) << "just under a second of drift";
    f.wall_time = f.game_time + 1.01;
    EXPECT_FALSE(autoplay_passed(f)) << "a second of drift";
    f.wall_time = f.game_time;
    f.won = false;
    EXPECT_FALSE(autoplay_passed(f));
    f.won = true;
    f.hrtf_status = "unsupported";
    EXPECT_FALSE(autoplay_passed(f));

    EXPECT_EQ(outcome_text(std::nullopt), "None");
    // A missing third field prints as None inside the brackets, while a missing outcome is None
    // alone.
    EXPECT_EQ(outcome_text(Outcome{"end", "quorRel_9", std::nullopt}), "('end', 'quorRel_9', None)");
    // Without a door the level line loses its "by" part.
    f.door.reset();
    f.outcome.reset();
    f.won = false;
    const std::string report = autoplay_report(f);
    EXPECT_NE(report.find("level: quorRel_2\noutcome: None\nwon: False, steps 41\n"), std::string::npos)
        << report;
}

}  // namespace
}  // namespace quorrel
