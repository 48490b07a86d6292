#pragma once

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "sound/sim_clock.h"

namespace quorrel {

class Sim;

// A moment a player could not make out a spoken line: another line, or a
// collect sound, started while it was playing.
struct LineClash {
    double time = 0.0;  // when the second sound started
    std::string line;   // the line that was playing
    std::string other;  // what started on it

    friend bool operator==(const LineClash&, const LineClash&) = default;
};

// What the clash finder needs to know of a sound besides its plays and stops.
struct LineSounds {
    std::function<bool(const std::string& name)> is_line;
    std::function<double(const std::string& name)> seconds;  // how long one play lasts
    std::set<std::string> collect_sounds;
};

// Every clash in a log of plays and stops: a line plays from its start until
// it has lasted its length, is stopped or starts again. A sound that starts
// the moment a line ends does not clash with it.
std::vector<LineClash> line_clashes(const std::vector<SoundEvent>& log, const LineSounds& sounds);

// The clashes of a simulated run: lines are the sounds whose files lie in a
// narration or prompts folder of the game data, collect sounds those of the
// level's collectibles.
std::vector<LineClash> line_clashes(Sim& sim);

// One clash a line, for a level maker: "12.30 s: collect_chime starts on intro_line".
std::string describe(const std::vector<LineClash>& clashes);

}  // namespace quorrel
