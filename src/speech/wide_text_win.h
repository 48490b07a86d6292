#pragma once

#include <string>

namespace quorrel {

// The game's UTF-8 text as the UTF-16 Windows screen readers take; bytes
// that are not UTF-8 become U+FFFD.
std::wstring widen(const std::string& text);

}  // namespace quorrel
