#pragma once

#include <optional>
#include <string>
#include <vector>

#include "game/game.h"

namespace quorrel {

struct App;

// What the timed self-test of a level found, and its report.
struct SelftestFacts {
    std::string version;
    std::string device;
    std::string hrtf_status;
    std::vector<std::string> hrtf_names;
    std::string speech;
    double game_time = 0.0;
    double wall_time = 0.0;
    std::string level;
    std::size_t agents = 0;
    std::vector<std::string> played;  // first heard first, no repeats
    std::vector<std::string> wanted;  // lines the level must be able to play
    std::vector<std::string> found;   // those of them its bank can make
};

// What the automatic player's run of a level came to, and its report.
struct AutoplayFacts {
    std::string version;
    std::string device;
    std::string hrtf_status;
    std::string level;
    std::optional<std::string> door;
    std::optional<Outcome> outcome;
    bool won = false;
    int steps = 0;
    double game_time = 0.0;
    double wall_time = 0.0;
};

inline constexpr double SELFTEST_SECONDS = 20.0;
inline constexpr double AUTOPLAY_LIMIT = 600.0;
// How far game time may fall behind or run ahead of the wall clock.
inline constexpr double SELFTEST_DRIFT = 0.5;
inline constexpr double AUTOPLAY_DRIFT = 1.0;
inline constexpr const char* SELFTEST_FILE = "selftest.txt";

// Writes a self-test's report in the writable root, whole or not at all;
// throws naming the file when it cannot.
void write_report(const std::string& file_name, const std::string& text);

// The device's HRTF names as a list: ['a', 'b'].
std::string hrtf_names_text(const std::vector<std::string>& names);
// ('win', 'quorRel_1', 'quorRel_2'); an absent member or outcome is None.
std::string outcome_text(const std::optional<Outcome>& outcome);

std::string selftest_report(const SelftestFacts& facts);
bool selftest_passed(const SelftestFacts& facts);
std::string autoplay_report(const AutoplayFacts& facts);
bool autoplay_passed(const AutoplayFacts& facts);

// The level self-test and the automatic player over the App's game on its
// audio device: each writes selftest.txt in the writable root and returns
// the exit code (0 passed, 1 failed). A report that cannot be written throws.
int run_selftest(App& app, const std::string& level);
int run_autoplay(App& app, const std::string& level, const std::optional<std::string>& door);

}  // namespace quorrel
