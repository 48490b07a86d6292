#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "sim/beacon_mix.h"
#include "sim/render_playthrough.h"
#include "sim/sim_tool.h"

namespace quorrel {

// How the by-ear player did on one level, against the autopilot that knows
// the map. Positions here are the tool's, for the level maker: the player
// itself never had them.
struct ByEarResult {
    bool won = false;
    std::string ending;  // how the level ended ("win", "lose", ...), empty at the limit
    double time = 0.0;   // game time until the level ended, or the limit
    int steps = 0;
    bool autopilot_won = false;
    double autopilot_time = 0.0;
    // A stretch in which it got no nearer to what it was to reach.
    struct Stray {
        std::string target;
        double from = 0.0;
        double to = 0.0;
        double x = 0.0, y = 0.0;  // where it stood when the stretch began
        double nearest = 0.0;     // the nearest it had come to the target, level units
    };
    std::vector<Stray> strays;
    // Each beacon it was sent to, as the engine rendered it in that run.
    std::vector<BeaconMargin> beacons;
};

// The by-ear player on the real engine's loopback render, in closed loop:
// every decision renders the next slice with the player where it now
// stands. The render is written to request.out.
ByEarResult play_by_ear(const RenderRequest& request);

// quorrel-sim LEVEL --by-ear [--render OUT.wav]: plays the level by ear and
// prints won or lost, the time against the autopilot's, and where it lost
// its way, then one JSON summary line. Exit codes: 0 won, 1 lost, 2 bad
// arguments or data.
int run_by_ear(const SimToolOptions& options, const std::string& data_root, std::ostream& out,
               std::ostream& err, const RenderAudio& audio = {});

}  // namespace quorrel
