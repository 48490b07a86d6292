#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace quorrel {

// The SHA-256 of a file's bytes as 64 lower-case hexadecimal digits, read in
// blocks; none when the file is missing or cannot be read. The hand-off
// scripts compute the same text (sha256sum, .NET's SHA256) to check every
// file they copy.
std::optional<std::string> sha256_file(const std::filesystem::path& path);

}  // namespace quorrel
