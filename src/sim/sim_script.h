#pragma once

#include <vector>

#include "sim/script_file.h"

namespace quorrel {

class Sim;

// Runs the simulator to each command's time and applies it; stops early
// when the level finishes. Commands later than `limit` are not reached.
// Returns how many foot commands were taken as steps.
int play_script(Sim& sim, const std::vector<ScriptCommand>& commands, double limit);

}  // namespace quorrel
