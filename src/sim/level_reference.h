#pragma once

#include <optional>
#include <string>

namespace quorrel {

// The level makers' reference (docs/levels.md) in Markdown: every object
// type with its properties, defaults and triggers, every message a trigger
// may send with its parameters, and how levels are drawn in Tiled, printed
// from the lists the checker and the game use, so that it cannot drift from
// them. Given a content folder, also its footstep banks and creature
// voices, and what its sound rules ask of a recording's own loudness.
std::string level_reference(const std::optional<std::string>& content = std::nullopt);

}  // namespace quorrel
