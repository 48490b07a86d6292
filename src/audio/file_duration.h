#pragma once

#include <string>

namespace quorrel {

// Length in seconds of an audio file, read from its container header only
// (nothing is decoded), through the data layer so packed files work too.
// Any failure (missing file, unreadable container, no audio stream) gives
// 1.0 s. Results, failures included, are remembered per path for the life of
// the program.
double file_duration(const std::string& path);

// Forgets remembered durations (for tests that rewrite a file in place).
void clear_file_duration_cache();

}  // namespace quorrel
