#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace quorrel {

// Folders a build owns completely: files there that a release no longer
// holds are removed.
inline constexpr std::string_view OWNED_DIRS = "_internal/";
// Folders an update never writes into: the player's own files live there.
inline constexpr std::string_view NEVER_WRITTEN = "config/";

// The one top folder a zip made for extracting wraps everything in ("The
// Quorrel/"), or empty when the names do not all share one.
std::string common_prefix(const std::vector<std::string>& names);

// Whether an update may write this member path into the game folder: not
// empty, relative, no drive letter or "..", not config/ nor anything in it,
// in any spelling a file system takes for that folder (a file named config
// would stand in its way for ever). Names no zip tool writes ("." or empty
// components, control characters, a trailing dot or space, which Windows
// drops) are refused too, since they could dodge the other rules on some
// file system.
bool may_write(std::string_view path);

// The CRC-32 of a file under the game folder, read in blocks; none when it is
// missing or unreadable, which never matches a member.
std::optional<std::uint32_t> installed_crc(const std::filesystem::path& install_dir, const std::string& path);

// Files under the build's own folders that are not among `wanted`, as sorted
// "/"-separated paths.
std::vector<std::string> stale_files(const std::filesystem::path& install_dir,
                                     const std::set<std::string>& wanted);

// `relative` ("/"-separated, already checked by may_write) as a path under `root`.
std::filesystem::path under(const std::filesystem::path& root, const std::string& relative);

}  // namespace quorrel
