#pragma once

#include <string_view>

namespace quorrel {

// Names and paths written in level data (level names, playlist includes,
// sound bundle paths) come from whoever made the level. Joined to the data
// root they must stay under it, whether the data is a folder or a pack.

// One file name: not empty, no folder separator of any platform, not "." or
// "..", no NUL and no drive prefix.
bool is_plain_name(std::string_view name);

// A relative '/'-separated path below a root: not empty, not absolute on any
// platform, no ".." component, no backslash and no NUL. Empty and "."
// components stay where they are, so they pass.
bool stays_inside(std::string_view relative);

}  // namespace quorrel
