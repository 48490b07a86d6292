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

// A sender's kept record is refilled post after post; one asked for while the
// kept record is still out is a record of its own.
TEST(ReusedParams, LendsTheKeptRecordOnlyWhenItIsBack) {
    ReusedParams reused;
    const Params* kept = nullptr;
    {
        auto first = reused.lend();
        first->put("a", std::string("one"));
        first->put("b", 1.0);
        kept = &*first;
        auto nested = reused.lend();
        EXPECT_NE(&*nested, kept);
        EXPECT_TRUE(nested->empty());
        nested->put("a", std::string("inner"));
        EXPECT_EQ(first->text("a"), "one");
    }
    auto again = reused.lend();
    EXPECT_EQ(&*again, kept);
    EXPECT_EQ(again->text("a"), "one");
    again->put("a", 2.0);  // the same key takes a value of another kind
    EXPECT_EQ(again->number("a"), 2.0);
    EXPECT_EQ(again->size(), 2u);
}

}  // namespace
}  // namespace quorrel
