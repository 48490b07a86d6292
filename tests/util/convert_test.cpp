/*
 * Checks how text becomes numbers and flags, and how numbers become short text.
 */
#include "util/convert.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

namespace quorrel {
namespace {

TEST(Convert, DecimalRejectsWhatIsNotDecimal) {
    struct Row {
        const char* text;
        std::optional<double> expected;
    };
    // Blanks around a number are dropped, but blanks alone are no number. Infinity is accepted
    // while "nan" is not.
    for (const Row& r :
         {Row{"0x10", std::nullopt}, Row{"nan", std::nullopt}, Row{"", std::nullopt}, Row{"  ", std::nullopt},
          Row{"1.5m", std::nullopt}, Row{"-3e2", -300.0}, Row{" 2.5\t", 2.5}, Row{"-inf", -HUGE_VAL}}) {
        EXPECT_EQ(parse_decimal(r.text), r.expected) << r.text;
    }
    EXPECT_EQ(decimal_or("x40", 7.0), 7.0);
    EXPECT_EQ(decimal_or("40", 7.0), 40.0);
}

TEST(Convert, FlagsAndNumbersAsText) {
    EXPECT_TRUE(parse_flag(" TRUE "));
    EXPECT_FALSE(parse_flag("on"));
    struct Row {
        double n;
        const char* text;
    };
    // Whole values lose their decimal point, and 1e15 is already written with an exponent.
    for (const Row& r :
         {Row{40.0, "40"}, Row{-3.0, "-3"}, Row{2.5, "2.5"}, Row{0.1, "0.1"}, Row{1e15, "1e+15"}}) {
        EXPECT_EQ(number_text(r.n), r.text) << r.n;
    }
}

}  // namespace
}  // namespace quorrel
