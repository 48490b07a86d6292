#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "sim/sim_script.h"

namespace quorrel {

// The level makers' headless runner (the quorrel-sim program), kept in the
// library so that its arguments, output and exit codes can be tested in
// process.
//
// Exit codes: 0 the run completed (with the autopilot, or --all, only when
// every level played was won); 1 the autopilot lost; 2 bad arguments or
// data that cannot be loaded, with one line on the error stream. --check
// exits 0 when the levels are clean, 1 when it found problems, 2 for bad
// arguments.
struct SimToolOptions {
    std::optional<std::string> level;
    bool all = false;
    std::optional<std::string> data;
    std::uint64_t seed = 1;
    std::optional<double> limit;
    std::optional<std::string> input;
    bool autopilot = false;
    bool by_ear = false;  // the player that hears only the rendered sound
    std::optional<std::string> prefer;
    bool trace = false;
    std::optional<std::string> render;  // a WAV file to render the playthrough into
    std::optional<std::string> hrtf;    // the folder holding the HRTF set for --render
    bool beacon_mix = false;            // --render also measures each beacon against the rest
    bool help = false;
    bool check = false;                        // check levels instead of playing one
    std::vector<std::string> levels;           // the levels to check (all when empty)
    bool reference = false;                    // print the level makers' reference
    std::vector<std::uint64_t> seeds;          // the autopilot once for each (--seeds)
    std::optional<unsigned> jobs;              // threads for --seeds (default: every core)
    std::optional<std::string> tiled_project;  // the folder to write an editor project into
    bool describe = false;                     // tell the level in words
};

inline constexpr int SIM_OK = 0;
inline constexpr int SIM_LOST = 1;
inline constexpr int SIM_BAD_INPUT = 2;

// Fails with std::invalid_argument, whose text is the one line to print.
SimToolOptions parse_sim_arguments(const std::vector<std::string>& args);

// The game data folder to read: a folder as it is; a pack file, or a
// folder that is not there, through the mounted pack the way the game finds
// one; nothing given, the folder the game itself finds. Fails with a
// DataError when there is no game data there.
std::string resolve_data_root(const std::optional<std::string>& data);

// Reads the --input script, when one is given, from disk. False (with the
// line printed on `err`) when the file cannot be read; a malformed script
// throws the parser's error.
bool read_input_script(const SimToolOptions& o, std::vector<ScriptCommand>& script, std::ostream& err);

int run_sim_tool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace quorrel
