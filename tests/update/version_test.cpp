/*
 * Checks how version text is read, compared and written out. parse turns the runs of digits in a
 * text into numbers; tag and text take the first ones as a year, month, day and build number, so a
 * text with fewer than three numbers has no known version. The hyphen form used in tags and the
 * spoken form with the word number must compare as equal.
 */
#include "update/version.h"

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace quorrel {
namespace {

TEST(Version, ParseReadsEveryRunOfDigits) {
    struct Case {
        std::string in;
        std::vector<std::uint64_t> numbers;
    };
    // The literal in the last row is cut in pieces because a hex escape takes in every hex digit
    // after it: \x91 followed directly by 09 would be read as one escape.
    const Case cases[] = {
        {"", {}},
        {"latest", {}},
        {"2026-09-26 number 2", {2026, 9, 26, 2}},
        {"2026-09-26-2", {2026, 9, 26, 2}},
        {"release 2026.09.26 build 3", {2026, 9, 26, 3}},
        {"v1.2", {1, 2}},
        {"007", {7}},
        {"1-2-3-4-5", {1, 2, 3, 4, 5}},
        // Characters outside ASCII digits only separate (a full-width one included).
        {"2026\xEF\xBC\x91"
         "09\xD9\xA3"
         "26",
         {2026, 9, 26}},
    };
    for (const auto& c : cases) EXPECT_EQ(version::parse(c.in), c.numbers) << c.in;
}

TEST(Version, ParseOfAHugeNumberSaturatesInsteadOfWrapping) {
    auto numbers = version::parse("2026-99999999999999999999999-1");
    // The huge number stops at the largest 64-bit value, and the 1 after it is still read on its
    // own.
    ASSERT_EQ(numbers.size(), 3u);
    EXPECT_EQ(numbers[1], std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(numbers[2], 1u);
}

TEST(Version, IsNewerComparesTheNumbers) {
    struct Case {
        std::string remote, local;
        bool newer;
    };
    // Missing numbers count as zero, so 2026-09-26 equals 2026-09-26-0 and is older than
    // 2026-09-26-2. A side with fewer than three numbers gives false whatever the other holds.
    const Case cases[] = {
        {"2026-09-26 number 2", "2026-09-26", true},
        {"2026-09-26", "2026-09-26 number 2", false},
        {"2026-09-26-2", "2026-09-26 number 2", false},
        {"2026-09-26 number 2", "2026-09-26-2", false},
        {"2026-10-01", "2026-09-28 number 3", true},
        {"2026-09-28 number 3", "2026-10-01", false},
        {"2027-01-01", "2026-12-31 number 9", true},
        {"2026-09-26 number 10", "2026-09-26 number 9", true},  // numbers, not text
        {"2026-09-26-0", "2026-09-26", false},                  // a zero pads like nothing
        {"2026-09-26-2-1", "2026-09-26-2", true},               // a fifth number still counts
        {"2026-9-5", "2026-09-05", false},
        // Unknown on either side is never newer.
        {"latest", "2026-09-28", false},
        {"2026-09-28", "dev", false},
        {"", "", false},
        {"2027-01", "2026-09-28", false},
        {"9999-99-99", "", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(version::is_newer(c.remote, c.local), c.newer) << c.remote << " vs " << c.local;
}

// A feed can carry numbers of any length; they must compare exactly and
// never wrap or saturate into a wrong answer.
TEST(Version, IsNewerWithNumbersBeyondSixtyFourBits) {
    // Thirty nines and the number one above it. Both exceed 64 bits, so numbers capped as parse
    // caps them would look equal and the first check would fail.
    const std::string big = "2026-09-26-" + std::string(30, '9');
    const std::string bigger = "2026-09-26-1" + std::string(30, '0');
    EXPECT_TRUE(version::is_newer(bigger, big));
    EXPECT_FALSE(version::is_newer(big, bigger));
    EXPECT_FALSE(version::is_newer(big, big));
    EXPECT_TRUE(version::is_newer(big, "2026-09-26 number 2"));
    EXPECT_FALSE(version::is_newer("2026-09-26-000000000000000000000000000002", "2026-09-26-2"));
    // A long text of separators and digits is read without trouble.
    std::string noise(1 << 20, '.');
    // One digit among about a million dots: a single number, so no known version and never newer.
    noise[10] = '1';
    EXPECT_FALSE(version::is_newer(noise, "2026-09-26"));
}

TEST(Version, TagAndSpokenText) {
    struct Case {
        std::string in, tag, text;
    };
    // The year is padded to four digits, the month and day to two, and the build number not at
    // all.
    const Case cases[] = {
        {"", "", "unknown"},
        {"latest", "", "unknown"},
        {"2026-09", "", "unknown"},
        {"2026-09-26", "2026-09-26", "2026-09-26"},
        {"2026-09-26 number 2", "2026-09-26-2", "2026-09-26 number 2"},
        {"2026-09-26-2", "2026-09-26-2", "2026-09-26 number 2"},
        {"2026-9-5", "2026-09-05", "2026-09-05"},
        {"release 2026.09.26 build 3", "2026-09-26-3", "2026-09-26 number 3"},
        {"2026-09-26-2-7", "2026-09-26-2", "2026-09-26 number 2"},  // a fifth number is dropped
        {"0-0-0", "0000-00-00", "0000-00-00"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(version::tag(c.in), c.tag) << c.in;
        EXPECT_EQ(version::text(c.in), c.text) << c.in;
    }
}

TEST(Version, TheBuildKnowsItsOwnVersion) {
    const std::string v = version::current();
    ASSERT_GE(version::parse(v).size(), 3u) << "built as \"" << v << "\"";
    // Without a build number both searches return npos, so the check holds in that case too.
    EXPECT_EQ(v.find_first_of(" \t\n"), v.find(" number "));  // trimmed; the only space is in "number"
    EXPECT_EQ(version::tag(), version::tag(v));
    EXPECT_EQ(version::text(), version::text(v));
    EXPECT_FALSE(version::is_newer(v, v));
    EXPECT_FALSE(version::is_newer(version::tag(v), v));
}

}  // namespace
}  // namespace quorrel
