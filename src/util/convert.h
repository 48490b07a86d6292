#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorrel {

// Text to numbers and flags the one way every reader of game data agrees on
// (map properties, playlists, message parameters, settings), so "40" reads
// the same wherever it is written.

// A decimal number: surrounding blanks are ignored; hexadecimal, "nan" and
// anything with trailing text are not numbers.
std::optional<double> parse_decimal(std::string_view text);
double decimal_or(std::string_view text, double fallback);

// Flags written as text: true for "yes", "true" or "1" in any case, trimmed.
bool parse_flag(std::string_view text);

// A number as a receiver reads it: whole numbers without a decimal point
// ("40"), others in their shortest exact form.
std::string number_text(double n);

}  // namespace quorrel
