#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quorrel {

// What the hand-off script is told when it is written. Paths are text as the
// platform spells them (UTF-8); the file lists are relative to the install
// folder, with "/" separators (the PowerShell script turns them into "\").
struct HandoffParams {
    std::int64_t pid = 0;  // the game's own process, waited for
    std::string install_dir;
    std::string payload_dir;
    std::string backup_dir;
    std::string staging_dir;
    std::string restart;                    // the program started again
    std::vector<std::string> restart_args;  // given to it
    std::string log_file;
    std::vector<std::string> files;
    std::vector<std::string> remove;
};

// A PowerShell single-quoted string: single quotes (the typographic ones
// too, which PowerShell also ends a string on) doubled.
std::string powershell_quote(const std::string& text);
// A POSIX shell single-quoted string: each ' closes the string, is escaped
// and reopens it. Nothing inside single quotes is expanded by sh.
std::string sh_quote(const std::string& text);

// apply.ps1 for Windows (without its byte-order mark) and apply.sh for
// everywhere else: the same steps and the same log lines.
std::string powershell_handoff(const HandoffParams& params);
std::string sh_handoff(const HandoffParams& params);

}  // namespace quorrel
