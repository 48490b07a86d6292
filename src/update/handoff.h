#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quorrel {

// The hand-off script's name in a staging folder on this platform.
std::string handoff_script_name();

// Copies every installed file that the update will replace (each payload
// file) or remove into the staging folder's backup/ (emptied first), at the
// same relative path and with its times; paths with no installed file are
// skipped. Answers the backup folder. Throws on a file-system failure.
std::filesystem::path back_up(const std::filesystem::path& staging, const std::filesystem::path& install_dir,
                              const std::vector<std::string>& remove);

// What write_handoff needs beyond the staging folder and removals.
struct HandoffTarget {
    std::int64_t pid = 0;
    std::filesystem::path install_dir;
    std::filesystem::path restart;
    std::vector<std::string> restart_args;
    std::filesystem::path log_file;
    std::string program;  // the game's program, relative to the install folder: put in last
    std::string new_tag, old_tag;
    int attempts = 20;
};

// Writes this platform's hand-off script into the staging folder and
// answers its path: apply.ps1 (UTF-8 with a byte-order mark) on Windows,
// apply.sh elsewhere. Every payload and backup file is hashed into it, so
// that the script checks each copy it makes. Any journal an earlier
// hand-off of this folder left is removed: this one starts afresh.
std::filesystem::path write_handoff(const std::filesystem::path& staging,
                                    const std::vector<std::string>& remove, const HandoffTarget& target);

// The running process: its id and its own program file.
std::int64_t own_process_id();
std::filesystem::path own_program();

// Starts the script detached from the game (its own session, or hidden on
// Windows), in `working_dir`, inheriting no open files, and returns at once.
// With `resume_for` it finishes an interrupted hand-off once that process
// (this one) has ended. Throws std::runtime_error with the system's reason
// when it cannot start.
void start_handoff(const std::filesystem::path& script, const std::filesystem::path& working_dir,
                   std::optional<std::int64_t> resume_for = std::nullopt);

// Whether the process `pid` is alive and running `script`: a hand-off still
// at work, which nothing else may touch.
bool script_running(std::int64_t pid, const std::filesystem::path& script);

}  // namespace quorrel
