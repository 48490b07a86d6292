/*
 * Words the state of the player's files as sentences to be spoken. Trouble found at start-up is
 * gathered as clauses and joined into one sentence, while a failed write gets a sentence of its
 * own. The text is only returned, so the caller decides when to say it.
 */
#include "shell/file_notices.h"

#include "save/save_queue.h"

namespace quorrel {

namespace {

std::string joined(const std::vector<std::string>& names) {
    std::string out;
    for (std::size_t i = 0; i < names.size(); ++i) {
        // Three names read "a, b and c", two read "a and b", and one stands alone.
        if (i > 0) out += i + 1 == names.size() ? " and " : ", ";
        out += names[i];
    }
    return out;
}

}  // namespace

std::optional<std::string> file_trouble_sentence(const FileTrouble& t) {
    std::vector<std::string> clauses;
    if (!t.damaged.empty()) {
        clauses.push_back(joined(t.damaged) + " could not be read, so defaults are in use");
    }
    if (t.progress_from_backup) clauses.push_back("progress.json was damaged, so its backup was loaded");
    if (t.progress_lost)
        clauses.push_back("progress.json could not be read, so play starts at the first level");
    // This alone adds no word about kept copies below, because the file itself could be read.
    if (t.level_refused)
        clauses.push_back("progress.json names no real level, so Continue starts the first level");
    if (clauses.empty()) return std::nullopt;
    std::string sentence;
    // Each clause must open with a file name, since "Your" or "; your" is put in front of it here.
    for (const std::string& clause : clauses) sentence += (sentence.empty() ? "Your " : "; your ") + clause;
    // What could not be read is still the player's: say where it goes.
    if (!t.damaged.empty() || t.progress_from_backup || t.progress_lost)
        sentence += "; the old files will be kept as .damaged copies";
    return sentence + ".";
}

std::string save_failure_sentence(const SaveFailure& failure) {
    return "The game could not save your changes in " + failure.folder.string() +
           ", so they last only until you quit.";
}

}  // namespace quorrel
