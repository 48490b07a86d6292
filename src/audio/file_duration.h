#pragma once

#include <string>

namespace quorrel {

// Length in seconds of an audio file, read from its header only (nothing is
// decoded), through the data layer so packed files work too. For AAC in MP4
// and PCM in WAV it is exactly what the decoder makes of the file; other
// files give FFmpeg's container duration.
// Any failure (missing file, unreadable container, no audio stream) gives
// 1.0 s. Results, failures included, are remembered per path for the life of
// the program.
double file_duration(const std::string& path);

// Forgets remembered durations (for tests that rewrite a file in place).
void clear_file_duration_cache();

}  // namespace quorrel
