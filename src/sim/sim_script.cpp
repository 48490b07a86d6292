#include "sim/sim_script.h"

#include "sim/sim.h"
#include "world/level.h"

namespace quorrel {

namespace {

// A 10 ms step lands on a command time written with fewer decimals than the
// clock keeps only up to rounding.
constexpr double TIME_SLACK = 1e-9;

}  // namespace

// Assumes ascending times, as parse_script gives them: the first command past the limit ends the
// loop. The slack matters when a hundred steps of 0.01 add up to just under 1.0; without it a
// command at 1.0 would wait for one more step and land at 1.01.
int play_script(Sim& sim, const std::vector<ScriptCommand>& commands, double limit) {
    int steps = 0;
    for (const auto& c : commands) {
        if (c.time > limit + TIME_SLACK) break;
        while (sim.now() < c.time - TIME_SLACK && !sim.level().finished) sim.step();
        // The level may end while waiting for this command, which is then not applied.
        if (sim.level().finished) return steps;
        switch (c.kind) {
            case ScriptCommand::Kind::foot:
                // A press the simulator refuses is still sent but not counted.
                if (sim.foot(c.foot)) ++steps;
                break;
            case ScriptCommand::Kind::turn:
                sim.turn(c.radians);
                break;
            case ScriptCommand::Kind::skip:
                sim.skip();
                break;
        }
    }
    while (sim.now() < limit - TIME_SLACK && !sim.level().finished) sim.step();
    return steps;
}

}  // namespace quorrel
