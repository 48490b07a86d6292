#pragma once

#include <string>

#include "assets/data_layer.h"
#include "audio/pcm.h"

namespace quorrel {

// Decodes a whole file through the data layer (a disk file by its path, a
// packed file from its decrypted bytes) into 16-bit samples at the first
// audio stream's own rate and layout. Nothing else is done to the samples.
// Throws FileNotFound for a path that is nowhere, DecodeError naming the
// file for a file without audio or one FFmpeg cannot open or decode.
Pcm decode(const std::string& path, bool mono = false, const std::string& mono_policy = "average");
Pcm decode(const BinarySource& source, bool mono = false, const std::string& mono_policy = "average");

// Duration stated by the container's header, without decoding: the first
// audio stream's, else the container's, else 0.0.
double probe_duration(const std::string& path);
double probe_duration(const BinarySource& source);

}  // namespace quorrel
