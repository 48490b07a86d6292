#pragma once

// The replay file a play of the game writes and the simulator's --input
// reads: plain text from outside the program, read here alone, apart from
// what plays it.

#include <string>
#include <string_view>
#include <vector>

namespace quorrel {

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

}  // namespace quorrel
