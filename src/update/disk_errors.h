#pragma once

#include <optional>
#include <string>
#include <system_error>

namespace quorrel {

// A file-system failure worded by its cause, as a clause for the player: the
// disk is full, a name is too long for it, or the game folder (or the
// updater's own) cannot be written. None for any other failure.
std::optional<std::string> disk_cause(const std::error_code& code);

// Whether a failure a hand-off script wrote down was a full disk.
bool disk_full(const std::string& message);

// Throws std::system_error with the C library's last error, for a stream
// whose write failed: the stream's own error says only that it failed.
[[noreturn]] void throw_last_error(const std::string& what);

}  // namespace quorrel
