#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quorrel {

// NVDA's controller-client library, in the build matching the process.
std::string nvda_client_file_name(bool process_is_64_bit);

// Where the client library may be, in the order searched: the game's own
// copy first, then copies other accessible programs install.
std::vector<std::filesystem::path> nvda_client_folders(const std::filesystem::path& resource_root);

// The first folder holding the file, as the file's full path.
std::optional<std::filesystem::path> find_nvda_client(
    const std::filesystem::path& resource_root, bool process_is_64_bit,
    const std::function<bool(const std::filesystem::path&)>& is_file);

}  // namespace quorrel
