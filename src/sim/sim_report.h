#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/message_bus.h"
#include "core/params.h"
#include "sim/sim.h"

namespace quorrel {

// A parameter value as JSON: points as [x, y], the feet view as an object.
nlohmann::ordered_json value_json(const Value& value);
nlohmann::ordered_json params_json(const Params& params);

// {"t": time, "name": message, "params": {...}} on one line.
std::string trace_line(const TraceRecord& record);
// {"t": time, "input": "foot", "value": "L", "accepted": false} on one line.
std::string input_line(const Sim::InputRecord& record);
// The run's messages with its inputs among them where they came.
std::vector<std::string> trace_lines(const Sim& sim);

// How one headless run ended.
struct RunSummary {
    std::string level;
    std::uint64_t seed = 1;
    bool finished = false;
    std::optional<std::string> next_level;
    bool game_complete = false;
    bool won = false;
    int steps = 0;
    double game_time = 0.0;
    double wall_time = 0.0;
    double x = 0.0;
    double y = 0.0;
    double angle = 0.0;  // radians
    std::vector<std::string> played;
    std::vector<std::string> warnings;  // Sim::warnings() at the end of the run
    // What ended the level: the object that sent the ending message, as the
    // maker finds it in the map ("Surface 'pit'"), and the message.
    std::optional<std::string> ended_by;
    std::optional<std::string> ending_message;
    std::optional<std::string> error;  // why the level could not be played at all
};

// A win: the level finished with another level next, or ended the game.
// A level that loads a level that does not exist is not won: the game
// would stop there.
bool level_won(const Sim& sim);
RunSummary summarize(Sim& sim, int steps, double wall_time);
// A level that could not be loaded, as a row that counts as failed.
RunSummary failed_run(const std::string& level, std::uint64_t seed, const std::string& error);

// Why a run came out as it did, in a few words: "won", "lost to Surface
// 'pit' (ShutDownLevel)", "time ran out", or the error.
std::string outcome(const RunSummary& summary);

// One JSON object on one line, keys in a fixed order.
std::string summary_line(const RunSummary& summary);
// A table a person reads, one row per level and a closing count.
std::string summary_table(const std::vector<RunSummary>& rows);

}  // namespace quorrel
