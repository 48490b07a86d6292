/*
 * Checks the two spoken aids for finding one's way: the sentence made from a bearing and a
 * footstep prefix, and the help menu built from the key and pad maps. Whole sentences are
 * compared, so a change of wording, order or punctuation fails here.
 */
#include "shell/help_keys.h"

#include <gtest/gtest.h>

#include <string>

#include "input/key_map.h"
#include "input/pad_map.h"
#include "shell/menus.h"

namespace quorrel {
namespace {

// The words change half-way between compass points: 22.4 is still east, 22.6 is north-east, and
// 337.6 is east again. Negative bearings and those past 360 wrap round, so 360 + 135 reads as 135.
TEST(WhereAmITest, CompassWordAndFloor) {
    struct Case {
        double bearing;
        // The leading "foot_" or "footsteps_" is dropped and underscores become spaces; when
        // nothing is left, the floor is not mentioned.
        const char* prefix;
        const char* said;
    };
    // Bearings run from east toward north; each word covers 45 degrees.
    const Case cases[] = {
        {90.0, "foot_gravel", "Facing north, on gravel."},
        {45.0, "foot_gravel", "Facing north-east, on gravel."},
        {0.0, "foot_stone", "Facing east, on stone."},
        {22.4, "foot_stone", "Facing east, on stone."},
        {22.6, "foot_stone", "Facing north-east, on stone."},
        {180.0, "foot_wood", "Facing west, on wood."},
        {-90.0, "foot_mud", "Facing south, on mud."},
        {315.0, "foot_wet_grass", "Facing south-east, on wet grass."},
        {-45.0, "footsteps_water", "Facing south-east, on water."},
        {360.0 + 135.0, "metal", "Facing north-west, on metal."},
        {225.0, "", "Facing south-west."},
        {337.6, "foot_", "Facing east."},
    };
    for (const Case& c : cases) EXPECT_EQ(where_am_i_sentence(c.bearing, c.prefix), c.said) << c.bearing;
}

TEST(HelpMenuTest, EveryActionWithItsKeysAndButtonsThenBack) {
    KeyMap keys;
    PadMap pad;
    // An action without keys keeps its row and its controller text.
    keys.bind(Action::PAUSE, {});
    const Menu help = help_menu(keys, pad);
    EXPECT_EQ(help.title, "Help");
    ASSERT_EQ(help.items.size(), REBINDABLE.size() + 1);
    EXPECT_EQ(help.items[0].label, "Left foot: A. Controller: Left trigger, L2.");
    EXPECT_EQ(help.items[2].label, "Turn left: Left arrow. Controller: the left stick.");
    EXPECT_EQ(help.items[4].label, "Skip: Enter or keypad Enter. Controller: A, or cross.");
    EXPECT_EQ(help.items[5].label, "Pause: unbound. Controller: Start, or options.");
    EXPECT_EQ(help.items[17].label, "Help: H or f1. Controller: Right shoulder, R1.");
    // Stops before the last row, which leaves the menu instead of being read.
    for (std::size_t i = 0; i + 1 < help.items.size(); ++i) {
        EXPECT_EQ(help.items[i].action, "info") << i;
        EXPECT_EQ(help.items[i].ui_sound(), std::nullopt) << i;
    }
    EXPECT_EQ(help.items.back().label, "Back");
    EXPECT_EQ(help.items.back().action, "back");
    EXPECT_TRUE(help.cancellable);
    EXPECT_EQ(help.cancel.action, "back");
}

}  // namespace
}  // namespace quorrel
