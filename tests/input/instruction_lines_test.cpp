/*
 * Checks, word for word, the help sentences made from the current bindings. pc_lines() returns a
 * map from a line's name to a function that builds its sentence when called, so a test can make
 * the map once, then rebind keys or connect a controller and watch the sentence change. The
 * builders read the fixture's maps and flag, which must live as long as they do. pc_about() makes
 * one longer text from the keyboard bindings alone.
 */
#include "input/instruction_lines.h"

#include <gtest/gtest.h>

#include "input/key_map.h"
#include "input/pad_map.h"

namespace quorrel::instructions {
namespace {

// Case does not matter on the way in. A single letter comes out in upper case, symbols become
// words, and a name with no form of its own comes out in lower case, as Numlock Clear does.
TEST(InstructionLinesTest, SpokenKeyNames) {
    struct Case {
        const char* key;
        const char* spoken;
    };
    const Case cases[] = {
        {"return", "Enter"},
        {"Keypad Enter", "keypad Enter"},
        {"left ctrl", "Left Control"},
        {"page down", "Page Down"},
        {"a", "A"},
        {"Q", "Q"},
        {"=", "equals"},
        {"-", "minus"},
        {"Keypad -", "keypad minus"},
        {"f5", "f5"},
        {"Numlock Clear", "numlock clear"},
    };
    for (const Case& c : cases) EXPECT_EQ(key_name(c.key), c.spoken) << c.key;
}

// Several keys are joined with "or". An action with nothing bound still gets words that fit into a
// sentence.
TEST(InstructionLinesTest, KeysAndButtonsOfAnAction) {
    KeyMap keymap;
    PadMap padmap;
    EXPECT_EQ(keys(keymap, Action::CONFIRM), "Enter or keypad Enter");
    EXPECT_EQ(buttons(padmap, Action::CANCEL), "B, or circle or Back, or share");
    keymap.bind(Action::PAUSE, {});
    EXPECT_EQ(keys(keymap, Action::PAUSE), "an unbound key");
    // Turning has no button by default, since the left stick does it.
    EXPECT_EQ(buttons(padmap, Action::TURN_LEFT), "an unbound button");
}

class PcLinesTest : public ::testing::Test {
protected:
    KeyMap keymap;
    PadMap padmap;
    // The callback's answer. While it is false the sentences speak of the keyboard alone.
    bool connected = false;

    // Makes the builders afresh and calls one. at() throws for a name that has no sentence, which
    // fails the test rather than comparing an empty text.
    std::string line(const char* sound, bool with_pad = true) {
        auto lines = with_pad ? pc_lines(keymap, &padmap, [this] { return connected; }) : pc_lines(keymap);
        return lines.at(sound)();
    }
};

// Each sentence ends by naming the key that helps most after that line.
constexpr const char* HELP_HINT = " H or f1 lists every key.";
// Ends the lines about turning, while HELP_HINT ends those about walking. Both name default keys,
// so a test that rebinds WHERE_AM_I has to spell out its own ending.
constexpr const char* FACING_HINT = " L tells you which way you face.";

TEST_F(PcLinesTest, KeyboardSentencesWithoutAController) {
    EXPECT_EQ(
        line("cutscene_friday3"),
        std::string("On this computer, your feet are A and D. Press them one after the other to walk.") +
            HELP_HINT);
    EXPECT_EQ(line("prompt_d_lvl1_b"), line("cutscene_friday3"));
    EXPECT_EQ(
        line("prompt_d_lvl1_a"),
        std::string("On this computer, press A for your left foot, then D for your right.") + HELP_HINT);
    EXPECT_EQ(line("prompt_d_lvl4_a"),
              std::string(
                  "On this computer, turn with Left arrow and Right arrow; hold one down to keep turning.") +
                  FACING_HINT);
    // A line that needs no sentence is missing from the map, not present with an empty one.
    EXPECT_EQ(pc_lines(keymap).size(), 6u);
    EXPECT_EQ(pc_lines(keymap).count("prompt_d_lvl2_a"), 0u);
}

TEST_F(PcLinesTest, ControllerPartOnlyWhileOneIsConnected) {
    auto lines = pc_lines(keymap, &padmap, [this] { return connected; });
    // Taken while the flag is still false, to compare with the same builder's answer afterwards.
    const std::string keyboard_only = lines.at("cutscene_friday3")();
    connected = true;
    // The builder asks at the moment it is called, not when it was made.
    const std::string hint = HELP_HINT;
    // The controller part goes between the keyboard sentence and the hint, so the hint is cut off
    // and put back behind it.
    EXPECT_EQ(lines.at("cutscene_friday3")(),
              keyboard_only.substr(0, keyboard_only.size() - hint.size()) +
                  " On the controller: Left trigger, L2 and Right trigger, R2, one after the other." + hint);
    EXPECT_EQ(lines.at("prompt_d_lvl1_a")(),
              "On this computer, press A for your left foot, then D for your right. On the controller: "
              "Left trigger, L2, then Right trigger, R2." +
                  hint);
    // Without a pad map, a connected controller is not mentioned.
    EXPECT_EQ(line("cutscene_friday3", /*with_pad=*/false), keyboard_only);
}

// The builders are made before any binding changes, so the new names show that they read both maps
// when called.
TEST_F(PcLinesTest, SentencesFollowRebinding) {
    auto lines = pc_lines(keymap, &padmap, [this] { return connected; });
    keymap.bind(Action::TURN_LEFT, {"q"});
    keymap.bind(Action::TURN_RIGHT, {"e"});
    keymap.bind(Action::WHERE_AM_I, {"space"});
    connected = true;
    EXPECT_EQ(lines.at("prompt_d_lvl3_a")(),
              "On this computer, turn with Q and E; hold one down to keep turning. On the controller: "
              "push the left stick left or right. Space tells you which way you face.");
    // An empty list unbinds the foot, and the sentence says so in the key's place. Below, two pad
    // buttons are joined with "or", though each label already holds an "or" of its own.
    keymap.bind(Action::FOOT_LEFT, {});
    padmap.bind(Action::FOOT_RIGHT, {"x", "y"});
    EXPECT_EQ(lines.at("prompt_d_lvl5_a")(), lines.at("prompt_d_lvl3_a")());
    EXPECT_EQ(
        lines.at("prompt_d_lvl1_a")(),
        std::string("On this computer, press an unbound key for your left foot, then D for your right. On "
                    "the controller: Left trigger, L2, then X, or square or Y, or triangle.") +
            HELP_HINT);
}

// No PadMap is passed in, so the controller cannot be mentioned.
TEST_F(PcLinesTest, AboutSummaryNamesKeyboardKeysOnly) {
    EXPECT_EQ(
        pc_about(keymap),
        "On this computer: walk by pressing your feet, A and D, one after the other. Turn with Left "
        "arrow and Right arrow. Enter or keypad Enter skips a line you have heard before, and Escape "
        "pauses. Page Up or equals and Page Down or minus change the volume, anywhere in the game. Every key "
        "can be changed in Settings. R says the last sentence again, and B goes back through the ones "
        "before. L tells you which way you face and what you stand on. H or f1 lists every key, and M "
        "turns all sound off and on again.");
    keymap.bind(Action::MUTE, {"f12"});
    // The whole text is compared above, so after the rebinding it is enough to look for the one
    // phrase that changes.
    EXPECT_NE(pc_about(keymap).find("and f12 turns all sound off"), std::string::npos);
}

}  // namespace
}  // namespace quorrel::instructions
