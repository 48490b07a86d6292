/*
 * Goes through a sound log once, in order, remembering when each spoken line's latest play began
 * and ends, and records each start that falls inside another line's span. The overload for a Sim
 * only gathers what that pass needs from the sound bank and the level, then hands over the run's
 * log. Its result can go to describe for printing.
 */
#include "sim/line_clashes.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>

#include "entities/collectible.h"
#include "sim/sim.h"
#include "world/level.h"

namespace quorrel {

namespace {

// Simulated time moves in 10 ms steps: a start this close to an end is the
// same moment.
constexpr double SAME_MOMENT = 1e-6;

struct Playing {
    double start = 0.0;
    double end = 0.0;
};

}  // namespace

std::vector<LineClash> line_clashes(const std::vector<SoundEvent>& log, const LineSounds& sounds) {
    std::map<std::string, Playing> lines;  // the last play of every line
    std::vector<LineClash> out;
    for (const SoundEvent& e : log) {
        const bool line = sounds.is_line(e.name);
        if (e.kind == "stop") {
            auto it = lines.find(e.name);
            // A stop can only shorten a play: one logged after the line ran out leaves the earlier
            // end in place.
            if (it != lines.end()) it->second.end = std::min(it->second.end, e.time);
            continue;
        }
        if (e.kind != "play" || (!line && !sounds.collect_sounds.contains(e.name))) continue;
        // A line of 2.5 s started at 10.0 ends at 12.5: a start at 12.3 clashes, one at 12.5 does
        // not. A line restarting is not compared with itself, and a start over two lines yields
        // two entries, in name order.
        for (const auto& [name, span] : lines)
            if (name != e.name && span.start <= e.time + SAME_MOMENT && e.time < span.end - SAME_MOMENT)
                out.push_back({e.time, name, e.name});
        // Stored after the comparison, replacing any earlier play. Collect sounds are not stored,
        // so a line starting over one is no clash.
        if (line) lines[e.name] = {e.time, e.time + sounds.seconds(e.name)};
    }
    return out;
}

std::vector<LineClash> line_clashes(Sim& sim) {
    LineSounds sounds;
    FakeBank& bank = sim.bank();
    sounds.is_line = [&bank](const std::string& name) {
        const SoundSpec* spec = bank.spec(name);
        if (!spec) return false;
        // Only whole folder names count, at any depth; the file's own name is left out.
        for (const auto& part : std::filesystem::path(spec->path).parent_path())
            if (part == "narration" || part == "prompts") return true;
        return false;
    };
    sounds.seconds = [&bank](const std::string& name) {
        const SoundPtr sound = bank.sound(name);
        // A sound the bank cannot supply lasts 0 s, an empty span nothing can clash with.
        return sound ? sound->duration() : 0.0;
    };
    for (const auto& agent : sim.level().agents())
        if (const auto* c = dynamic_cast<const Collectible*>(agent.get()); c && !c->collect_sound.empty())
            sounds.collect_sounds.insert(c->collect_sound);
    return line_clashes(sim.log(), sounds);
}

std::string describe(const std::vector<LineClash>& clashes) {
    std::string out;
    for (const LineClash& c : clashes) {
        char time[32];
        std::snprintf(time, sizeof time, "%.2f s: ", c.time);
        out += time + c.other + " starts on " + c.line + "\n";
    }
    return out;
}

}  // namespace quorrel
