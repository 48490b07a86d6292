/*
 * Checks how parse_command_line turns the argument list into a launch mode with an optional level
 * and door, by running one table of cases through it and comparing all three results.
 */
#include "shell/command_line.h"

#include <gtest/gtest.h>

namespace quorrel {
namespace {

using Mode = LaunchOptions::Mode;

// Level and door are optional so that "none given" stays distinct from an empty string: a single
// empty argument must yield no level at all.
struct Case {
    std::vector<std::string> args;
    Mode mode;
    std::optional<std::string> level;
    std::optional<std::string> door;
};

TEST(CommandLine, ModesLevelsAndDoors) {
    // A self-test takes its level from the word after its flag, so "quorRel_2 --selftest" ignores
    // the earlier word and uses quorRel_1. Autoplay reads a level, then a door, and also falls
    // back to quorRel_1.
    const std::vector<Case> cases = {
        {{}, Mode::normal, std::nullopt, std::nullopt},
        {{"quorRel_4"}, Mode::normal, "quorRel_4", std::nullopt},
        // An unknown flag first is a normal start, not a level called "-x".
        {{"-x"}, Mode::normal, std::nullopt, std::nullopt},
        {{"-x", "quorRel_4"}, Mode::normal, std::nullopt, std::nullopt},
        {{""}, Mode::normal, std::nullopt, std::nullopt},
        {{"--selftest"}, Mode::selftest, "quorRel_1", std::nullopt},
        {{"--selftest", "quorRel_3"}, Mode::selftest, "quorRel_3", std::nullopt},
        {{"quorRel_2", "--selftest"}, Mode::selftest, "quorRel_1", std::nullopt},
        {{"--autoplay", "quorRel_2", "DoorB"}, Mode::autoplay, "quorRel_2", "DoorB"},
        {{"--autoplay", "quorRel_2"}, Mode::autoplay, "quorRel_2", std::nullopt},
        {{"--autoplay"}, Mode::autoplay, "quorRel_1", std::nullopt},
        // The update self-test is looked for first, the level self-test next.
        {{"--autoplay", "quorRel_2", "--selftest-update"}, Mode::selftest_update, std::nullopt, std::nullopt},
        {{"--autoplay", "quorRel_2", "--selftest", "quorRel_5"}, Mode::selftest, "quorRel_5", std::nullopt},
    };
    for (const Case& c : cases) {
        std::string shown;
        // Brackets keep an empty argument visible in a failure message: it shows as [], while an
        // empty list shows nothing.
        for (const auto& a : c.args) shown += "[" + a + "]";
        const LaunchOptions o = parse_command_line(c.args);
        EXPECT_EQ(o.mode, c.mode) << shown;
        EXPECT_EQ(o.level, c.level) << shown;
        EXPECT_EQ(o.door, c.door) << shown;
    }
}

}  // namespace
}  // namespace quorrel
