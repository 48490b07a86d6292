/*
 * Turns a finished or broken-off run into text: JSON lines for its messages and inputs, and a
 * summary given as a JSON line, a table row or a few words. summarize copies what it needs out of
 * the Sim into a RunSummary, and the summary writers take only that struct, so rows can be kept
 * after their Sim is gone and failed_run can make a row for a level that never had one. The JSON
 * is the ordered kind, so keys come out in the order they are set here, and each line passes
 * through dump.
 */
#include "sim/sim_report.h"

#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <sstream>

#include "autopilot/autopilot.h"
#include "core/messages.h"
#include "entities/collectible.h"
#include "entities/monster.h"
#include "entities/player.h"
#include "entities/sound_agent.h"
#include "sim/sim.h"
#include "world/level.h"

namespace quorrel {

using nlohmann::ordered_json;

ordered_json value_json(const Value& value) {
    // Points and string maps are built by hand; other types of Value rely on the library's own
    // conversion, so a new type it cannot convert fails to compile here.
    return std::visit(
        [](const auto& v) -> ordered_json {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, Point>) {
                return ordered_json::array({v.x, v.y});
            } else if constexpr (std::is_same_v<T, StringMap>) {
                ordered_json o = ordered_json::object();
                for (const auto& [k, s] : v) o[k] = s;
                return o;
            } else {
                return ordered_json(v);
            }
        },
        value);
}

ordered_json params_json(const Params& params) {
    ordered_json o = ordered_json::object();
    for (const auto& [k, v] : params) o[k] = value_json(v);
    return o;
}

namespace {

// Player texts may hold anything; a bad byte must not end the run.
std::string dump(const ordered_json& j) {
    // The -1 keeps the JSON on one line, and false leaves text beyond ASCII as UTF-8. With
    // replace, an invalid byte becomes the replacement character; the library's default handler
    // would throw.
    return j.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

}  // namespace

std::string trace_line(const TraceRecord& record) {
    ordered_json j = ordered_json::object();
    j["t"] = record.time;
    j["name"] = record.name;
    j["params"] = params_json(record.params);
    return dump(j);
}

std::string input_line(const Sim::InputRecord& record) {
    ordered_json j = ordered_json::object();
    j["t"] = record.time;
    j["input"] = record.kind;
    // An input without a value has no "value" key at all, rather than an empty one.
    if (!record.value.empty()) j["value"] = record.value;
    j["accepted"] = record.accepted;
    return dump(j);
}

std::vector<std::string> trace_lines(const Sim& sim) {
    std::vector<std::string> out;
    const auto& messages = sim.messages();
    // Merges two lists that are each in order. m only moves forward, so no message is written
    // twice: with three messages and one input whose messages_before is 2, the result is message
    // 0, message 1, the input, message 2. The check against size() keeps m inside the list even
    // when messages_before counts past it.
    std::size_t m = 0;
    for (const auto& input : sim.inputs()) {
        for (; m < input.messages_before && m < messages.size(); ++m) out.push_back(trace_line(messages[m]));
        out.push_back(input_line(input));
    }
    for (; m < messages.size(); ++m) out.push_back(trace_line(messages[m]));
    return out;
}

namespace {

// The sender of a message as the maker drew it: its type and name.
std::string drawn_as(const Level& level, const std::string& sender) {
    const std::string quoted = "'" + sender + "'";
    // The first match wins: agents, then floors, then the room itself. A sender that is none of
    // these keeps just its quoted name.
    if (const GameAgent* a = level.agent(sender)) {
        if (dynamic_cast<const Monster*>(a)) return "Monster " + quoted;
        if (dynamic_cast<const Collectible*>(a)) return "Collectible " + quoted;
        if (dynamic_cast<const SoundAgent*>(a)) return "Sound " + quoted;
        return "agent " + quoted;
    }
    for (const auto& f : level.floors())
        if (f->name() == sender) return "Surface " + quoted;
    if (sender == level.name()) return "Room " + quoted;
    return quoted;
}

std::string short_message(std::string_view name) {
    return std::string(name.starts_with(msg::SCRIPT_PREFIX) ? name.substr(msg::SCRIPT_PREFIX.size()) : name);
}

}  // namespace

bool level_won(const Sim& sim) { return level_was_won(sim.level()) && !sim.next_level_missing(); }

RunSummary summarize(Sim& sim, int steps, double wall_time) {
    RunSummary s;
    const Level& level = sim.level();
    s.level = level.name();
    s.seed = sim.seed();
    s.finished = level.finished;
    s.next_level = level.next_level;
    s.game_complete = level.game_complete;
    s.won = level_won(sim);
    s.steps = steps;
    s.game_time = sim.now();
    s.wall_time = wall_time;
    // Without a player the position and angle keep the zeros RunSummary starts with.
    if (level.player()) {
        const Player& p = sim.player();
        s.x = p.position().x;
        s.y = p.position().y;
        s.angle = p.player_angle;
    }
    s.played = sim.played();
    s.warnings = sim.warnings();
    // A level that did not finish may still have been shut down by something. If neither source
    // has an entry, ended_by and ending_message both stay empty.
    const auto& ending = level.finished ? sim.ending() : sim.shut_down_by();
    if (ending) {
        s.ended_by = drawn_as(level, ending->sender);
        s.ending_message = short_message(ending->message);
    }
    return s;
}

RunSummary failed_run(const std::string& level, std::uint64_t seed, const std::string& error) {
    RunSummary s;
    s.level = level;
    s.seed = seed;
    s.error = error;
    return s;
}

std::string summary_line(const RunSummary& s) {
    ordered_json j = ordered_json::object();
    j["level"] = s.level;
    j["seed"] = s.seed;
    j["finished"] = s.finished;
    // Missing values are written as null so that the key is there in every line; only "error" is
    // left out when there is none.
    j["next_level"] = s.next_level ? ordered_json(*s.next_level) : ordered_json(nullptr);
    j["game_complete"] = s.game_complete;
    j["won"] = s.won;
    j["steps"] = s.steps;
    j["game_time"] = s.game_time;
    j["wall_time"] = s.wall_time;
    j["player"] = ordered_json{{"x", s.x}, {"y", s.y}, {"angle", s.angle}};
    j["played"] = s.played;
    j["warnings"] = s.warnings;
    j["ended_by"] = s.ended_by ? ordered_json(*s.ended_by) : ordered_json(nullptr);
    j["ending_message"] = s.ending_message ? ordered_json(*s.ending_message) : ordered_json(nullptr);
    j["outcome"] = outcome(s);
    if (s.error) j["error"] = *s.error;
    return dump(j);
}

std::string outcome(const RunSummary& s) {
    // Errors are tested first: a row from failed_run has finished false and would otherwise read
    // as time running out.
    if (s.error) return "failed: " + *s.error;
    if (s.won) return "won";
    const std::string by = s.ended_by ? *s.ended_by + " (" + s.ending_message.value_or("") + ")" : "";
    // The time is rounded to whole seconds, so 599.996 reads as 600.
    if (!s.finished)
        return "time ran out after " + number_text(std::round(s.game_time)) + " s" +
               (by.empty() ? "" : ", the level shut down by " + by);
    // Only runs that were not won get this far. Finishing towards another level is then told as a
    // missing level; naming the same level or none is told as a loss.
    if (s.next_level && *s.next_level != s.level)
        return "loaded '" + *s.next_level + "', which does not exist" + (by.empty() ? "" : ", sent by " + by);
    return "lost to " + (by.empty() ? std::string("something unknown") : by);
}

std::string summary_table(const std::vector<RunSummary>& rows) {
    std::ostringstream out;
    char line[256];
    // The column widths here and in the row format below must change together, or the headings no
    // longer stand over their columns.
    std::snprintf(line, sizeof line, "%-20s %-6s %-20s %7s %10s %9s\n", "level", "result", "next", "steps",
                  "game s", "wall s");
    out << line;
    int won = 0;
    for (const auto& r : rows) {
        if (r.won) ++won;
        // The error comes first here too, since a failed row would otherwise show as a timeout.
        const char* result = r.error ? "failed" : r.won ? "won" : (r.finished ? "lost" : "timeout");
        const std::string next = r.game_complete ? "(game complete)" : r.next_level.value_or("-");
        std::snprintf(line, sizeof line, "%-20s %-6s %-20s %7d %10.2f %9.3f\n", r.level.c_str(), result,
                      next.c_str(), r.steps, r.game_time, r.wall_time);
        out << line;
    }
    out << won << " of " << rows.size() << " levels won\n";
    return out.str();
}

}  // namespace quorrel
