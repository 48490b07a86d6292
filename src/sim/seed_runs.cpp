/*
 * Expands the text of a seed list, plays the seeds on a pool of threads and words the results. The
 * workers draw positions in the list from one shared counter and put each summary in the slot of
 * that position. The calling thread meanwhile empties the slots in list order, so what is reported
 * does not depend on which run ends first.
 */
#include "sim/seed_runs.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#include "sim/play_level.h"
#include "sim/shared_game_data.h"

namespace quorrel {

namespace {

std::uint64_t seed_number(const std::string& text, const std::string& whole) {
    // Nineteen digits reach at most 9,999,999,999,999,999,999, which fits in 64 bits, so stoull
    // cannot overflow. Allowing digits alone also keeps out a minus sign, which stoull would
    // accept and wrap around.
    if (text.empty() || text.size() > 19 || text.find_first_not_of("0123456789") != std::string::npos)
        throw std::invalid_argument("--seeds takes whole numbers and ranges such as 1-200, not \"" + whole +
                                    "\"");
    return std::stoull(text);
}

}  // namespace

std::vector<std::uint64_t> parse_seed_list(const std::string& text) {
    std::vector<std::uint64_t> out;
    std::set<std::uint64_t> seen;
    std::size_t start = 0;
    // With <= an empty text or a trailing comma still yields one empty piece, which seed_number
    // refuses.
    while (start <= text.size()) {
        auto comma = text.find(',', start);
        if (comma == std::string::npos) comma = text.size();
        const std::string piece = text.substr(start, comma - start);
        const auto dash = piece.find('-');
        const std::uint64_t from = seed_number(piece.substr(0, dash), text);
        // Only the first dash splits, so "1-2-3" leaves "2-3" as the upper end and is refused.
        const std::uint64_t to = dash == std::string::npos ? from : seed_number(piece.substr(dash + 1), text);
        if (to < from) throw std::invalid_argument("--seeds: the range " + piece + " runs backwards");
        // Refuses a wide range before any of it is expanded. The difference is one less than the
        // count: 1-100000 gives 99,999 and passes.
        if (to - from >= MAX_SEEDS)
            throw std::invalid_argument("--seeds: at most " + std::to_string(MAX_SEEDS) +
                                        " seeds in one run");
        for (std::uint64_t s = from;; ++s) {
            // "5,1-3,2-6" gives 5, 1, 2, 3, 4, 6.
            if (seen.insert(s).second) out.push_back(s);
            if (out.size() > MAX_SEEDS)
                throw std::invalid_argument("--seeds: at most " + std::to_string(MAX_SEEDS) +
                                            " seeds in one run");
            if (s == to) break;
        }
        start = comma + 1;
    }
    return out;
}

std::vector<RunSummary> play_seeds(const SeedRunOptions& o,
                                   const std::function<void(const RunSummary&)>& done) {
    const std::size_t n = o.seeds.size();
    std::vector<std::optional<RunSummary>> results(n);
    std::mutex lock;
    std::condition_variable finished;
    std::atomic<std::size_t> next{0};
    SharedGameData shared;  // every seed plays the same level

    auto work = [&] {
        // The atomic increment gives each position to one worker only.
        for (std::size_t k = next++; k < n; k = next++) {
            const auto started = std::chrono::steady_clock::now();
            RunSummary run;
            try {
                LevelPlay play = play_level(o.level, o.seeds[k], o.limit, o.prefer, o.data_root,
                                            MessageLog::not_kept, &shared);
                run = summarize(
                    *play.sim, play.autopilot->steps(),
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
                run.played.clear();  // hundreds of runs' every sound is more than anyone reads
            } catch (const std::exception& e) {
                run = failed_run(o.level, o.seeds[k], e.what());
            }
            // The game is played outside the lock; only the hand-over needs it. One notification
            // is enough, as only the calling thread waits.
            std::lock_guard guard(lock);
            results[k] = std::move(run);
            finished.notify_one();
        }
    };
    // At least one thread even for zero jobs, and no more than there are seeds: 8 jobs for 3 seeds
    // start 3.
    const unsigned threads =
        std::max(1u, std::min<unsigned>(o.jobs, static_cast<unsigned>(std::max<std::size_t>(n, 1))));
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t) pool.emplace_back(work);
    std::vector<RunSummary> out;
    out.reserve(n);
    {
        std::unique_lock guard(lock);
        for (std::size_t k = 0; k < n; ++k) {
            finished.wait(guard, [&] { return results[k].has_value(); });
            out.push_back(*results[k]);
            if (done) {
                // Released so that workers can store results while the callback runs; the output
                // list belongs to this thread alone.
                guard.unlock();
                done(out.back());
                guard.lock();
            }
        }
    }
    // The workers use this function's locals by reference, and may still be running after the last
    // summary is stored.
    for (auto& t : pool) t.join();
    return out;
}

std::string seed_line(const RunSummary& r) {
    char times[96];
    std::snprintf(times, sizeof times, "%d steps, %.1f s of game time", r.steps, r.game_time);
    if (r.error) return "seed " + std::to_string(r.seed) + ": failed: " + *r.error;
    return "seed " + std::to_string(r.seed) + ": " + outcome(r) + " (" + times + ")";
}

std::string seeds_total(const std::vector<RunSummary>& runs, double wall_time) {
    std::size_t won = 0;
    std::map<std::string, std::size_t> why;
    for (const RunSummary& r : runs) {
        if (r.won)
            ++won;
        else
            ++why[outcome(r)];
    }
    std::vector<std::pair<std::string, std::size_t>> reasons(why.begin(), why.end());
    // The map lists reasons alphabetically and a stable sort keeps that order among equal counts.
    std::stable_sort(reasons.begin(), reasons.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    std::string text = std::to_string(runs.size()) + " seeds: " + std::to_string(won) + " won, " +
                       std::to_string(runs.size() - won) + " lost";
    for (std::size_t k = 0; k < reasons.size(); ++k)
        text += (k ? "; " : ": ") + std::to_string(reasons[k].second) + " " + reasons[k].first;
    char wall[64];
    std::snprintf(wall, sizeof wall, " (%.1f s)", wall_time);
    return text + wall;
}

}  // namespace quorrel
