#pragma once

#include <filesystem>
#include <string>

namespace quorrel {

// Writes a small file that the game regenerates (OpenAL Soft's
// configuration) so that nothing already at its path can redirect it: the
// bytes go into a new file that this call alone created, readable only by
// its owner, which is then renamed over the path. A symbolic link planted
// there is replaced, never followed; a folder that is missing is made
// private to the user. Throws std::system_error naming the path on failure.
void replace_file_privately(const std::filesystem::path& path, const std::string& bytes);

}  // namespace quorrel
