#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quorrel {

struct CommandResult {
    int exit_code = 0;
    std::string output;  // what the command wrote to its standard output
};

// Runs a program directly (no shell: the arguments reach it as given) and
// collects its standard output. Gives nothing when it cannot be started, does
// not exit normally, or runs past the time limit (it is then killed).
std::optional<CommandResult> run_command(const std::vector<std::string>& argv, double time_limit_seconds);

}  // namespace quorrel
