/*
 * Checks that Params reads stored text as numbers and numbers as text, returns the caller's
 * default when text is no number or the key is absent, and knows a fixed set of true words.
 */
#include "core/params.h"

#include <gtest/gtest.h>

namespace quorrel {
namespace {

TEST(Params, TextAndNumbersReadAlike) {
    Params p{{"a", std::string("40")}, {"b", 40.0}, {"c", std::string(" 2.5 ")}, {"d", std::string("x40")}};
    EXPECT_EQ(p.number("a"), 40.0);
    EXPECT_EQ(p.number("b"), 40.0);
    EXPECT_EQ(p.number("c"), 2.5);
    EXPECT_EQ(p.number("d", 7.0), 7.0);
    EXPECT_EQ(p.number("missing", -1.0), -1.0);
    EXPECT_EQ(p.text("b"), "40");
}

TEST(Params, FlagWords) {
    struct Row {
        const char* text;
        bool expected;
    };
    // Case does not matter, but "on" is no true word and reads false, like empty text.
    for (const Row& r : {Row{"yes", true}, Row{" TRUE ", true}, Row{"1", true}, Row{"Yes", true},
                         Row{"no", false}, Row{"0", false}, Row{"", false}, Row{"on", false}}) {
        Params p{{"loop", std::string(r.text)}};
        EXPECT_EQ(p.flag("loop"), r.expected) << r.text;
    }
}

}  // namespace
}  // namespace quorrel
