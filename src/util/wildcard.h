#pragma once

#include <string_view>

namespace quorrel {

// Shell wildcards on one name: `*` (any run of characters), `?` (any one) and
// `[...]` (one of a set, with ranges, negated by `!` or `^`; a `]` first is a
// member). A backslash is an ordinary character, since it separates folders on
// Windows, and `*` also crosses `/`. With `hide_dot_files` a leading `.` of the
// name is matched only by a `.` in the pattern, as a shell hides dot files.
bool wildcard_match(std::string_view pattern, std::string_view name, bool hide_dot_files);

}  // namespace quorrel
