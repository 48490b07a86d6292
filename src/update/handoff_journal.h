#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace quorrel {

// The hand-off's journal in a staging folder. The script appends one record
// a line before each change it makes to the game folder's state:
//
//   begin {new tag} {old tag}   written before the game folder is touched
//   run {pid}                   a script (first or resumed) is at work
//   back                        the old files are being put back
//   installed                   every new file is in and checked
//   restored                    every old file is back and checked
//   stuck {why}                 neither could be finished
//
// and the game adds "noticed" (a stuck hand-off was reported, so the next
// start tries again) and "told" (a restore was reported). A journal that
// began and reached neither "installed" nor "restored" still needs the
// staging folder's backup.
inline constexpr std::string_view JOURNAL_FILE = "handoff.journal";

struct HandoffJournal {
    enum class State { none, forward, back, stuck, installed, restored };
    State state = State::none;
    std::string new_tag, old_tag;
    std::int64_t script_pid = 0;  // the last script that said it was at work
    std::string stuck_why;
    bool told = false;

    bool unfinished() const {
        return state == State::forward || state == State::back || state == State::stuck;
    }
};

// What the journal in `staging` says; State::none when there is none or it
// never began.
HandoffJournal read_journal(const std::filesystem::path& staging);

// Appends one record; failures are ignored (the next start then sees the
// journal as it was, which is always safe).
void append_journal(const std::filesystem::path& staging, const std::string& record);

}  // namespace quorrel
