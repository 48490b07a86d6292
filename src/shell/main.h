#pragma once

#include <string>
#include <vector>

namespace quorrel {

class Reporter;

// The game program under its reporter: the self-test modes when asked for,
// otherwise the banner, the sting, the menus and play, then "Goodbye.".
// `args` leaves out the program's own name. Returns the exit code.
int run_game(Reporter& rep, const std::vector<std::string>& args);

}  // namespace quorrel
