#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quorrel {

class Sim;

// One line of a scripted run: at `time` seconds of game time, a foot goes
// down ("L" or "R"), the player turns by `radians`, or the skip control is used.
struct ScriptCommand {
    enum class Kind { foot, turn, skip };
    double time = 0.0;
    Kind kind = Kind::skip;
    std::string foot;
    double radians = 0.0;
    int line = 0;

    friend bool operator==(const ScriptCommand&, const ScriptCommand&) = default;
};

// Reads "TIME foot L", "TIME foot R", "TIME turn RADIANS" and "TIME skip",
// one to a line, times ascending; blank lines and '#' comments are ignored.
// Fails with a DataError naming `source` and the line.
std::vector<ScriptCommand> parse_script(std::string_view text, const std::string& source = "input");

// Runs the simulator to each command's time and applies it; stops early
// when the level finishes. Commands later than `limit` are not reached.
// Returns how many foot commands were taken as steps.
int play_script(Sim& sim, const std::vector<ScriptCommand>& commands, double limit);

}  // namespace quorrel
