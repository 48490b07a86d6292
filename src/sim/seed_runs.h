#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "sim/sim_report.h"

namespace quorrel {

// One level played by the automatic player once for each of many seeds, on
// several threads at once: a level maker sees in one run how often the
// level is won and what ends it when it is not.

// At most this many seeds in one run: far more than a level needs to show
// its odds, few enough that the summaries fit in memory.
inline constexpr std::size_t MAX_SEEDS = 100'000;

// "7", "1-200" or a list of both joined by commas ("1-50,90,100-120"), in the
// order given, repeats dropped. Fails with std::invalid_argument.
std::vector<std::uint64_t> parse_seed_list(const std::string& text);

struct SeedRunOptions {
    std::string level;
    std::vector<std::uint64_t> seeds;
    unsigned jobs = 1;  // threads
    double limit = 900.0;
    std::optional<std::string> prefer;
    std::string data_root;
};

// Plays every seed, each in a simulator of its own, and hands each summary
// to `done` in the order of the seeds, as soon as it and every seed before
// it have finished. A seed whose level cannot be loaded is a failed run.
std::vector<RunSummary> play_seeds(const SeedRunOptions& options,
                                   const std::function<void(const RunSummary&)>& done = {});

// "seed 7: won in 212 steps, 143.2 s of game time" and the like.
std::string seed_line(const RunSummary& run);
// The closing count: how many won and lost, and what ended the lost ones,
// the most frequent first.
std::string seeds_total(const std::vector<RunSummary>& runs, double wall_time);

}  // namespace quorrel
