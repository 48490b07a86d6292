/*
 * Checks the tables that tie keys and pad buttons to actions, looked up in both directions and
 * after rebinding. A map starts with the default bindings; bind() replaces an action's whole list,
 * actions_for() goes from a key to its actions, and keys_for() and describe() go from an action to
 * its keys. An action may be given as the enum or as its text, and both reach the same entry. The
 * defaults are spelled out in the expectations, so changing a default key means changing them here
 * too.
 */
#include "input/key_map.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <string>
#include <vector>

#include "input/pad_map.h"

namespace quorrel {
namespace {

using Names = std::vector<std::string>;

// Action text is matched exactly, so Foot_Left names nothing. Key names differ in this: their case
// is ignored.
TEST(ActionTest, ValuesRoundTripAndUnknownTextNamesNoAction) {
    for (Action a : ALL_ACTIONS) EXPECT_EQ(action_from(action_value(a)), a);
    EXPECT_EQ(action_value(Action::VOLUME_DOWN), "volume_down");
    EXPECT_EQ(action_from("jump"), std::nullopt);
    EXPECT_EQ(action_from("Foot_Left"), std::nullopt);
}

// A key may carry several actions, listed in the map's order and not by the alphabet: escape gives
// pause before cancel. A key bound to nothing gives an empty list.
TEST(KeyMapTest, ActionsForAKeyInBindingOrderIgnoringCase) {
    const KeyMap map;
    struct Case {
        const char* key;
        Names actions;
    };
    const Case cases[] = {
        {"return", {"confirm", "skip"}},
        {"RETURN", {"confirm", "skip"}},
        {"Keypad Enter", {"confirm", "skip"}},
        {"left", {"turn_left", "menu_left"}},
        {"escape", {"pause", "cancel"}},
        {"backspace", {"cancel"}},
        {"=", {"volume_up"}},
        {"page down", {"volume_down"}},
        {"q", {}},
        {"", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(map.actions_for(c.key), c.actions) << c.key;
}

TEST(KeyMapTest, SymbolsInKeyNamesAreSpokenAsWords) {
    struct Case {
        const char* key;
        const char* spoken;
    };
    // The defaults' own symbols, those other layouts and the keypad give,
    // and names that hold none.
    const Case cases[] = {
        {"=", "equals"},
        {"-", "minus"},
        {"keypad +", "keypad plus"},
        {"keypad .", "keypad period"},
        {"[", "left bracket"},
        {"\\", "backslash"},
        {"'", "apostrophe"},
        {"`", "backtick"},
        {"<", "less than"},
        {"#", "hash"},
        {"page up", "page up"},
        {"a", "a"},
        {"f5", "f5"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(spoken_key(c.key), c.spoken) << c.key;
    // Tries every printable ASCII character but the space. A symbol that has no word would come
    // back as itself and fail the check for letters and spaces. The last step goes from ~ at 126
    // to 127, which still fits a signed char.
    for (char c = '!'; c <= '~'; ++c) {
        const std::string word = spoken_key(std::string(1, c));
        if (std::isalnum(static_cast<unsigned char>(c))) continue;
        EXPECT_TRUE(
            std::all_of(word.begin(), word.end(),
                        [](char w) { return std::isalpha(static_cast<unsigned char>(w)) || w == ' '; }))
            << "\"" << c << "\" is said \"" << word << "\"";
    }
}

// Words are for describe() only. keys_for() must give back "=", because that is the spelling a
// pressed key is matched against.
TEST(KeyMapTest, DescribeSpeaksTheDefaultVolumeKeysAsWords) {
    const KeyMap map;
    EXPECT_EQ(map.describe(Action::VOLUME_UP), "page up or equals");
    EXPECT_EQ(map.describe(Action::VOLUME_DOWN), "page down or minus");
    EXPECT_EQ(map.keys_for(Action::VOLUME_UP), (Names{"page up", "="})) << "the bindings keep their spelling";
}

TEST(KeyMapTest, BindStoresLowerCaseAndDescribeJoinsKeys) {
    KeyMap map;
    map.bind(Action::FOOT_LEFT, {"Q", "Page Up"});
    EXPECT_EQ(map.keys_for("foot_left"), (Names{"q", "page up"}));
    EXPECT_EQ(map.describe(Action::FOOT_LEFT), "q or page up");
    // page up now serves two actions. foot_left comes first although it was bound later, so
    // rebinding keeps an action's place in the order.
    EXPECT_EQ(map.actions_for("PAGE UP"), (Names{"foot_left", "volume_up"}));
    map.bind("foot_left", {});
    EXPECT_EQ(map.describe("foot_left"), "unbound");
    // Asking about an action the map lacks is no error: it reads as unbound and has no keys.
    EXPECT_EQ(map.describe("no_such_action"), "unbound");
    EXPECT_EQ(map.keys_for("no_such_action"), Names{});
    // Binding an action the map does not hold adds it, and it is heard.
    map.bind("dance", {"Z"});
    EXPECT_EQ(map.actions_for("z"), Names{"dance"});
}

// A conflict is a key held by more than one of the actions asked about; with no argument those are
// the gameplay actions. The result maps each such key to its actions.
TEST(KeyMapTest, ConflictsAmongGameplayActions) {
    KeyMap map;
    // Menu and play actions share the arrows and Enter by design: no clash.
    EXPECT_TRUE(map.conflicts().empty());

    // "A" is stored as "a", which is foot_left's default key, so the two actions now share it.
    map.bind(Action::TURN_LEFT, {"A"});
    const std::map<std::string, Names> expected = {{"a", {"foot_left", "turn_left"}}};
    EXPECT_EQ(map.conflicts(), expected);

    // Only the actions asked about count.
    const Action feet_only[] = {Action::FOOT_LEFT, Action::FOOT_RIGHT};
    EXPECT_TRUE(map.conflicts(feet_only).empty());
    // By default these three share keys with others, such as cancel with pause on escape, but not
    // with one another.
    const Action menu[] = {Action::CONFIRM, Action::CANCEL, Action::MENU_LEFT};
    EXPECT_TRUE(map.conflicts(menu).empty());

    // A key listed twice for one action is not a clash with itself.
    map.bind(Action::FOOT_RIGHT, {"d", "D"});
    // Both spellings are stored as "d" and belong to one action, so the clash on "a" is still the
    // only one.
    EXPECT_EQ(map.conflicts(), expected);
}

// The help keys came after the game's first bindings: each must be a key or
// button nothing else answers, on any screen, or a press would do two things.
TEST(BindingDefaultsTest, HelpActionsShareNoKeyOrButton) {
    const Action added[] = {Action::REPEAT_SPEECH, Action::PREVIOUS_SPEECH, Action::WHERE_AM_I, Action::HELP,
                            Action::MUTE};
    const KeyMap keys;
    const PadMap pad;
    for (Action a : added) {
        SCOPED_TRACE(std::string(action_value(a)));
        // With an empty list the loops below would pass without checking anything.
        ASSERT_FALSE(keys.keys_for(a).empty());
        ASSERT_FALSE(pad.buttons_for(a).empty());
        for (const std::string& key : keys.keys_for(a))
            EXPECT_EQ(keys.actions_for(key), Names{std::string(action_value(a))}) << key;
        for (const std::string& button : pad.buttons_for(a))
            EXPECT_EQ(pad.actions_for(button), Names{std::string(action_value(a))}) << button;
    }
}

// A label gives the names a button has on different pads. Labels are joined with a further "or",
// so "B, or circle" and "Back, or share" become one phrase. A button without a label, like
// Paddle1, is returned as it was given.
TEST(PadMapTest, LabelsAndDescriptions) {
    const PadMap map;
    EXPECT_EQ(map.describe(Action::CANCEL), "B, or circle or Back, or share");
    EXPECT_EQ(map.describe(Action::TURN_LEFT), "unbound");
    EXPECT_EQ(button_label("A"), "A, or cross");
    EXPECT_EQ(button_label("righttrigger"), "Right trigger, R2");
    EXPECT_EQ(button_label("Paddle1"), "Paddle1");
    EXPECT_EQ(map.actions_for("A"), (Names{"confirm", "skip"}));
    EXPECT_EQ(map.actions_for("dpleft"), (Names{"volume_down", "menu_left"}));
    EXPECT_EQ(map.buttons_for(Action::FOOT_LEFT), Names{"lefttrigger"});
}

}  // namespace
}  // namespace quorrel
