/*
 * Replays the hand-off's journal, one record a line, into a HandoffJournal, and appends records to
 * it; each line is read in the light of the state that the lines before it left.
 */
#include "update/handoff_journal.h"

#include <fstream>
#include <sstream>

#include "update/text.h"

namespace fs = std::filesystem;

namespace quorrel {

HandoffJournal read_journal(const fs::path& staging) {
    HandoffJournal journal;
    std::ifstream in(staging / JOURNAL_FILE, std::ios::binary);
    std::string line;
    using State = HandoffJournal::State;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string record;
        words >> record;
        if (record == "begin") {
            // A new hand-off forgets everything an earlier one recorded, told and script_pid
            // included.
            journal = HandoffJournal{};
            journal.state = State::forward;
            words >> journal.new_tag >> journal.old_tag;
            continue;
        }
        if (journal.state == State::none) continue;
        if (record == "run") {
            std::string pid;
            words >> pid;
            // stoll throws on text it cannot convert, so a damaged number is skipped and the last
            // pid stands.
            if (update_text::small_number(pid)) journal.script_pid = std::stoll(pid);
        } else if (record == "back" && journal.unfinished()) {
            journal.state = State::back;
        } else if (record == "installed" || record == "restored") {
            journal.state = record == "installed" ? State::installed : State::restored;
        } else if (record == "stuck" && journal.unfinished()) {
            journal.state = State::stuck;
            // The rest of the line, spaces included: "stuck disk full" gives "disk full".
            std::getline(words, journal.stuck_why);
            journal.stuck_why = update_text::trim(journal.stuck_why);
        } else if (record == "noticed" && journal.state == State::stuck) {
            // Tried again at the next start, in the direction it was going: back.
            journal.state = State::back;
        } else if (record == "told") {
            journal.told = true;
        }
    }
    // With no file the loop never runs and the state stays none.
    return journal;
}

void append_journal(const fs::path& staging, const std::string& record) {
    std::ofstream out(staging / JOURNAL_FILE, std::ios::binary | std::ios::app);
    out << record << '\n';
}

}  // namespace quorrel
