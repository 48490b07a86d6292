#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quorrel {

struct SaveFailure;

// What the start-up found wrong with the player's own files.
struct FileTrouble {
    std::vector<std::string> damaged;  // file names read as defaults, in the order they were read
    bool progress_from_backup = false;
    bool progress_lost = false;  // neither the progress file nor its backup could be used
    bool level_refused = false;  // the progress named a level that cannot be one
};

// One sentence for everything in `trouble`, or nothing when all is well.
std::optional<std::string> file_trouble_sentence(const FileTrouble& trouble);

// The one sentence for a player file that could not be written.
std::string save_failure_sentence(const SaveFailure& failure);

}  // namespace quorrel
