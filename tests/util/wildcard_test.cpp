/*
 * Checks wildcard_match against a table of patterns and names. Outside Windows the system's
 * fnmatch is asked the same questions, so a wrong row in the table shows up too.
 */
#include "util/wildcard.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <fnmatch.h>
#endif

#include <string>

namespace quorrel {
namespace {

struct Case {
    const char* pattern;
    const char* name;
    // When set, a dot at the start of the name must be met by a plain dot in the pattern: ".*"
    // finds ".hidden", "[.]hidden" does not. Dots further in are ordinary, so "a*" still matches
    // "a.b".
    bool hide_dot_files;
    bool matches;
};

// Data layers name their files with these wildcards; the answers are the
// shell's (fnmatch with no escapes), which players' and level makers' habits
// come from.
const Case CASES[] = {
    {"*.ogg", "door.ogg", false, true},
    {"*.ogg", "door.ogg.bak", false, false},
    {"*", "", false, true},
    {"", "", false, true},
    {"", "a", false, false},
    {"a*b*c", "aXbYbZc", false, true},
    {"a*b*c", "aXbYbZ", false, false},
    {"*a", "aaaa", false, true},
    {"**x", "yx", false, true},
    {"?", "", false, false},
    {"??", "ab", false, true},
    {"step?.wav", "step1.wav", false, true},
    {"step?.wav", "step10.wav", false, false},
    {"[abc]x", "bx", false, true},
    {"[a-c]x", "dx", false, false},
    {"[!a-c]x", "dx", false, true},
    {"[^a-c]x", "ax", false, false},
    {"[]a]", "]", false, true},
    {"[!]]", "]", false, false},
    {"[a-]", "-", false, true},
    {"[ab", "[ab", false, true},
    {"[ab", "a", false, false},
    {"rooms\\*", "rooms\\hall", false, true},
    {"a\\?", "a\\x", false, true},
    {"a\\?", "a?", false, false},
    {"*", "sub/file", false, true},
    {"*", ".hidden", true, false},
    {"?hidden", ".hidden", true, false},
    {"[.]hidden", ".hidden", true, false},
    {".*", ".hidden", true, true},
    {"*", ".hidden", false, true},
    {"a*", "a.b", true, true},
};

TEST(Wildcard, MatchesAsTheShellDoes) {
    for (const Case& c : CASES) {
        SCOPED_TRACE(std::string(c.pattern) + " on " + c.name +
                     (c.hide_dot_files ? " hiding dot files" : ""));
        EXPECT_EQ(wildcard_match(c.pattern, c.name, c.hide_dot_files), c.matches);
#ifndef _WIN32
        // FNM_NOESCAPE makes the backslash an ordinary character, as the rooms\* row needs.
        // FNM_PATHNAME stays out, because "*" has to match "sub/file" across the slash.
        const int flags = FNM_NOESCAPE | (c.hide_dot_files ? FNM_PERIOD : 0);
        EXPECT_EQ(fnmatch(c.pattern, c.name, flags) == 0, c.matches) << "the table disagrees with fnmatch";
#endif
    }
}

TEST(Wildcard, LongRunsOfStarsStayFast) {
    // A naive recursive matcher takes exponential time on this.
    const std::string pattern = std::string(30, '*') + "b";
    const std::string name(5000, 'a');
    // The name holds no b, so every way of sharing its letters among the stars fails. The next
    // call adds the b and must match.
    EXPECT_FALSE(wildcard_match(pattern, name, false));
    EXPECT_TRUE(wildcard_match(pattern, name + "b", false));
}

}  // namespace
}  // namespace quorrel
