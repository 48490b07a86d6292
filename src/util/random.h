#pragma once

#include <cstdint>
#include <random>

namespace quorrel {

// One seedable engine type handed down to everything that draws at random
// (level, banks, monsters, autopilot), so a seed reproduces a whole run.
using Rng = std::mt19937_64;

// A uniform draw in [0, 1).
inline double uniform01(Rng& rng) { return std::uniform_real_distribution<double>(0.0, 1.0)(rng); }

// A uniform index in [0, n); n must be positive.
inline std::size_t pick_index(Rng& rng, std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng);
}

}  // namespace quorrel
