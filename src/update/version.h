#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quorrel::version {

// A build is named by its date, with "number N" for a day's later builds:
// "2026-09-26", "2026-09-26 number 2". Its release tag is the same without
// spaces, "2026-09-26-2". Only the numbers in a version matter, so both
// spellings compare alike and any text from outside (a feed, a file) can be
// read without failing: one that holds no date is simply unknown.

// This build's version, compiled in, without surrounding white space.
std::string current();

// The whole numbers in `version`, in order; any other character separates
// them. A number too large for 64 bits reads as the largest value.
std::vector<std::uint64_t> parse(std::string_view version);

// Whether `remote` is a later build than `local`. An unknown version (fewer
// than three numbers) on either side is never newer.
bool is_newer(std::string_view remote, std::string_view local);

// The release tag ("2026-09-26-2"), empty for an unknown version.
std::string tag(std::string_view version = current());

// How a version is spoken ("2026-09-26 number 2"), "unknown" when unknown.
std::string text(std::string_view version = current());

}  // namespace quorrel::version
