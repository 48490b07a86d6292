#pragma once

#include <filesystem>
#include <string_view>

namespace quorrel {

// Makes a new folder in `parent` (by default the system's temporary folder),
// named `prefix` and a random suffix, that no other process had: creating it
// fails rather than reuses one that exists. Only its owner may enter it.
// Throws std::runtime_error when no such folder can be made.
std::filesystem::path make_temp_folder(std::string_view prefix, const std::filesystem::path& parent = {});

}  // namespace quorrel
