/*
 * Checks the menu model by itself, without input, speech or sound: moving, reading out, choosing
 * and adjusting act on a position and a list of rows, and hand back text or a choice for the
 * caller to use. The position may lie outside the list, so it is read modulo the number of rows.
 * Choosing reports an action without carrying it out, except for a switch, which flips on the
 * spot. A row's sound follows from its action unless the row sets one.
 */
#include "shell/menu.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace quorrel {
namespace {

Menu three_rows() {
    Menu m;
    m.title = "Title";
    m.items = {{"One", "a"}, {"Two", "b"}, {"Three", "c"}};
    return m;
}

// The position goes 0, 2, 0, 1, 2. The last step is 1 - 5 = -4, and since % in C++ would leave -1
// there, the menu has to bring the result back to 0 or more.
TEST(Menu, MovingWrapsAtBothEndsAndSaysTheRow) {
    Menu m = three_rows();
    EXPECT_EQ(m.move(-1), "Three");
    EXPECT_EQ(m.index, 2);
    EXPECT_EQ(m.move(+1), "One");
    EXPECT_EQ(m.move(+7), "Two");  // 7 rows on from the first
    EXPECT_EQ(m.move(-5), "Three");
    EXPECT_GE(m.index, 0);
}

TEST(Menu, AnIndexBeyondTheRowsIsReadModuloTheirNumber) {
    Menu m = three_rows();
    // 7 modulo 3 is 1, the second row, and -1 counts as the last one.
    m.index = 7;
    EXPECT_EQ(m.current()->label, "Two");
    m.index = -1;
    EXPECT_EQ(m.speak_current(), "Three");
    // Rows replaced by fewer rows while open: the position still lands on one.
    m.index = 2;
    m.items.pop_back();
    EXPECT_EQ(m.current()->label, "One");
}

// With no rows there is nothing to divide by, so the empty menu needs its own way out of each
// method.
TEST(Menu, WithoutRowsNothingHappens) {
    Menu m;
    m.title = "Nothing here";
    EXPECT_EQ(m.current(), nullptr);
    EXPECT_EQ(m.move(1), "");
    EXPECT_EQ(m.index, 0);
    EXPECT_EQ(m.speak_current(), "Nothing here. Empty.");
    EXPECT_FALSE(m.choose().has_value());
    EXPECT_FALSE(m.adjust_current(1).has_value());
}

// A part that already ends in stops gets no further one, a run of stops shrinks to one, and an
// empty intro leaves no gap.
TEST(Menu, AnnounceJoinsTitleIntroAndRowWithoutDoubledStops) {
    struct Case {
        std::string title, intro, row, said;
    };
    const Case cases[] = {
        {"The Quorrel", "", "Continue", "The Quorrel. Continue."},
        {"Update available", "Version 2 is available. What is new: faster steps...", "Update now",
         "Update available. Version 2 is available. What is new: faster steps. Update now."},
        {"Paused.", "", "Continue game.", "Paused. Continue game."},
    };
    for (const auto& c : cases) {
        Menu m;
        m.title = c.title;
        m.intro = c.intro;
        m.items = {{c.row, "x"}};
        EXPECT_EQ(m.announce(), c.said);
    }
}

TEST(Menu, ChooseAnswersWhatTheRowAsksFor) {
    Menu m = three_rows();
    m.items[0].value = "quorRel_2";
    auto plain = m.choose();
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->action, "a");
    EXPECT_EQ(plain->value, "quorRel_2");
    // The row is a pointer into the menu's own list, so it holds only while the rows stay as they
    // are.
    EXPECT_EQ(plain->row, &m.items[0]);

    m.items[1].enabled = false;
    m.items[1].value = "quorRel_3";
    m.index = 1;
    auto blocked = m.choose();
    ASSERT_TRUE(blocked);
    EXPECT_EQ(blocked->action, "blocked");
    // A blocked choice drops the value, so the caller cannot start the locked level by mistake.
    // The row is still there to be named.
    EXPECT_FALSE(blocked->value.has_value());
    EXPECT_EQ(blocked->row->label, "Two");
}

// A switch flips once per choice and on either side step; an adjustable row
// that is no switch is left alone by choosing.
TEST(Menu, SwitchRowsFlipOnChooseAndOnEitherStep) {
    bool on = true;
    MenuItem sw{"Switch, on", "toggle"};
    std::vector<int> steps;
    sw.adjust = [&](int step) {
        steps.push_back(step);
        on = !on;
        return std::string("Switch, ") + (on ? "on" : "off");
    };
    int level = 0;
    MenuItem slider{"Level 0", "adjust"};
    slider.adjust = [&](int step) { return "Level " + std::to_string(level += step); };
    Menu m;
    m.title = "Settings";
    // The menu holds copies, so new labels show up in m.items and not in sw or slider. The
    // counters are captured by reference and stay shared.
    m.items = {sw, slider};

    auto flipped = m.choose();
    ASSERT_TRUE(flipped);
    EXPECT_EQ(flipped->action, "toggled");
    EXPECT_EQ(m.items[0].label, "Switch, off");
    EXPECT_EQ(m.adjust_current(-1), "Switch, on");
    EXPECT_EQ(m.adjust_current(+1), "Switch, off");
    // Choosing steps by +1; the two side steps pass their own direction.
    EXPECT_EQ(steps, (std::vector<int>{1, -1, 1}));

    m.index = 1;
    auto chosen = m.choose();
    ASSERT_TRUE(chosen);
    // The row is reported, but its adjust function is not called.
    EXPECT_EQ(chosen->action, "adjust");
    EXPECT_EQ(level, 0);
    EXPECT_EQ(m.adjust_current(-1), "Level -1");
    EXPECT_EQ(m.items[1].label, "Level -1");
}

TEST(Menu, RowsWithoutAdjustIgnoreLeftAndRight) {
    Menu m = three_rows();
    EXPECT_FALSE(m.adjust_current(1).has_value());
    EXPECT_EQ(m.items[0].label, "One");
}

// Left on AUTO, back, main and quit sound like leaving and the other actions here click. "no"
// clicks as well, so a refusing row that should sound like leaving has to say so.
TEST(MenuItem, SoundFollowsTheActionUnlessGiven) {
    struct Case {
        std::string action;
        UiSound sound;
        std::optional<std::string> played;
    };
    const Case cases[] = {
        {"back", UiSound::AUTO, "back_button"}, {"main", UiSound::AUTO, "back_button"},
        {"quit", UiSound::AUTO, "back_button"}, {"play", UiSound::AUTO, "click_button"},
        {"no", UiSound::AUTO, "click_button"},  {"quit", UiSound::CLICK, "click_button"},
        {"play", UiSound::BACK, "back_button"}, {"about", UiSound::NONE, std::nullopt},
    };
    for (const auto& c : cases) {
        MenuItem item{"Row", c.action};
        item.sound = c.sound;
        EXPECT_EQ(item.ui_sound(), c.played) << c.action;
    }
}

TEST(Menu, EscapeIsBackByDefault) {
    Menu m;
    EXPECT_TRUE(m.cancellable);
    EXPECT_EQ(m.cancel.label, "Back");
    EXPECT_EQ(m.cancel.action, "back");
    EXPECT_EQ(m.cancel.ui_sound(), "back_button");
}

}  // namespace
}  // namespace quorrel
