#pragma once

namespace quorrel {

// A windowed program has no console of its own. Started from one (a command
// prompt, a terminal), it prints into that console instead: this connects
// standard output and standard error to it. True when it did; where every
// program has the terminal it was started from (Linux, macOS), nothing to do.
bool use_parent_console();

}  // namespace quorrel
