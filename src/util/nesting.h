#pragma once

#include <cstddef>
#include <string_view>

namespace quorrel {

// Files from strangers can nest lists thousands deep. Anything that walks a
// parsed tree recursively (printing it, comparing it, freeing it) would then
// run out of stack, so every reader refuses nesting past this bound on the
// raw text, before a tree is built. Real game files nest fewer than ten deep.
constexpr std::size_t MAX_NESTING = 128;

// How deep JSON arrays and objects nest in `text`, brackets inside strings
// not counted. Counting stops once the depth passes `limit`, so the answer
// is then limit + 1. The text need not be valid JSON.
std::size_t json_nesting(std::string_view text, std::size_t limit = MAX_NESTING);

}  // namespace quorrel
