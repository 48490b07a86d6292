#pragma once

#include <string>

namespace quorrel {

// The level makers' reference (docs/levels.md) in Markdown: every object
// type with its properties and triggers, and every message a trigger may
// send with its parameters, printed from the lists the checker and the
// game use, so that it cannot drift from them.
std::string level_reference();

}  // namespace quorrel
