#pragma once

#include <chrono>
#include <filesystem>
#include <string>

namespace quorrel {

// Appends one entry to crash.log in the folder: a "--- {local time}" line,
// then the failure text. Earlier entries stay. Gives the log's full path, or
// an empty path when it could not be written.
std::filesystem::path append_crash_log(const std::filesystem::path& folder, const std::string& failure,
                                       std::chrono::system_clock::time_point when = std::chrono::system_clock::now());

// The local time as 2026-09-28 14:05:09.
std::string crash_stamp(std::chrono::system_clock::time_point when);

}  // namespace quorrel
