#pragma once

#include <string>

namespace quorrel {

class SaveQueue;

// The player's master volume, kept in its own small file (audio.json in the
// config folder) beside whatever other keys that file holds.
inline constexpr double DEFAULT_MASTER_VOLUME = 1.0;
inline constexpr double MIN_MASTER_VOLUME = 0.25;
inline constexpr double MAX_MASTER_VOLUME = 8.0;

double clamp_master_volume(double volume);

// The master volume stored in the file, clamped; 1.0 whenever it cannot be read.
double load_master_volume(const std::string& path);
// Writes the volume (4 decimals) into the file, keeping its other keys;
// failures are ignored. Through `queue` when given, else at once. A file
// that could not be read is kept aside rather than replaced.
void save_master_volume(const std::string& path, double volume, SaveQueue* queue = nullptr);

}  // namespace quorrel
