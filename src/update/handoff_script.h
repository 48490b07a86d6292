#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quorrel {

// One file the hand-off changes: its path relative to the install folder
// ("/" separators; the PowerShell script turns them into "\"), the SHA-256
// of the new file (empty for a removal), and that of the installed file kept
// in the backup, when there was one. A file without a backup is one the
// update adds, so putting the old files back deletes it.
struct HandoffFile {
    std::string path;
    std::string sha256;
    std::optional<std::string> backup_sha256;
};

// What the hand-off script is told when it is written. Paths are text as the
// platform spells them (UTF-8).
struct HandoffParams {
    std::int64_t pid = 0;  // the game's own process, waited for
    std::string install_dir;
    std::string payload_dir;
    std::string backup_dir;
    std::string staging_dir;
    std::string journal;
    std::string restart;                    // the program started again
    std::vector<std::string> restart_args;  // given to it
    std::string log_file;
    std::string new_tag, old_tag;        // written into the journal's first record
    std::vector<HandoffFile> files;      // every new file but the program
    std::optional<HandoffFile> program;  // the game's program: put in last, put back last
    std::vector<HandoffFile> remove;
    std::vector<std::string> added_dirs;  // folders the update makes, deepest first
    int attempts = 20;
};

// A PowerShell single-quoted string: single quotes (the typographic ones
// too, which PowerShell also ends a string on) doubled.
std::string powershell_quote(const std::string& text);
// A POSIX shell single-quoted string: each ' closes the string, is escaped
// and reopens it. Nothing inside single quotes is expanded by sh.
std::string sh_quote(const std::string& text);

// apply.ps1 for Windows (without its byte-order mark) and apply.sh for
// everywhere else: the same steps, journal records and log lines. Run with
// the arguments "resume {pid}" (apply.ps1: -Resume -WaitPid {pid}), either
// finishes a hand-off its journal shows unfinished, after waiting for that
// process instead.
std::string powershell_handoff(const HandoffParams& params);
std::string sh_handoff(const HandoffParams& params);

}  // namespace quorrel
