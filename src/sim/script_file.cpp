/*
 * Turns the text of a replay into a list of commands in one pass. Each line is cut at its comment,
 * split at white space and checked word by word: the time first, then the command, then what that
 * command takes. The first bad line throws, so a caller gets the whole script or nothing.
 */
#include "sim/script_file.h"

#include <cmath>
#include <sstream>

#include "core/params.h"
#include "util/errors.h"

namespace quorrel {

namespace {

std::vector<std::string> words(std::string_view line) {
    std::vector<std::string> out;
    std::istringstream in{std::string(line)};
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

// A turn a thousand radians wide is already over a hundred full circles;
// beyond it the player's angle would lose every digit it has.
constexpr double MAX_TURN = 1000.0;

}  // namespace

std::vector<ScriptCommand> parse_script(std::string_view text, const std::string& source) {
    std::vector<ScriptCommand> out;
    int number = 0;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        // Counted before blank and comment lines are dropped, so the number in an error matches
        // the one an editor shows.
        ++number;
        if (auto hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
        const auto w = words(line);
        if (w.empty()) continue;

        // It throws, so the code after a check can rely on what was checked, as where the time is
        // read out of its optional.
        auto fail = [&](const std::string& what) {
            throw DataError(source + ":" + std::to_string(number) + ": " + what);
        };
        ScriptCommand c;
        c.line = number;
        const auto time = parse_decimal(w[0]);
        // A NaN is not below zero and would pass both this test and the ordering test, hence
        // isfinite.
        if (!time || !std::isfinite(*time) || *time < 0.0) fail("\"" + w[0] + "\" is not a time in seconds");
        c.time = *time;
        // Equal times are allowed and keep the order of the file.
        if (!out.empty() && c.time < out.back().time) fail("times must be in ascending order");
        if (w.size() < 2) fail("a command is missing after the time");
        const std::string& verb = w[1];
        if (verb == "foot") {
            if (w.size() != 3 || (w[2] != "L" && w[2] != "R")) fail("expected \"foot L\" or \"foot R\"");
            c.kind = ScriptCommand::Kind::foot;
            c.foot = w[2];
        } else if (verb == "turn") {
            // A wrong number of words becomes an empty value, so one check covers both mistakes.
            const auto r = w.size() == 3 ? parse_decimal(w[2]) : std::nullopt;
            if (!r || !std::isfinite(*r)) fail("expected \"turn RADIANS\"");
            if (std::fabs(*r) > MAX_TURN) fail("a turn is at most 1000 radians either way");
            c.kind = ScriptCommand::Kind::turn;
            c.radians = *r;
        } else if (verb == "skip") {
            if (w.size() != 2) fail("\"skip\" takes nothing after it");
            c.kind = ScriptCommand::Kind::skip;
        } else {
            fail("unknown command \"" + verb + "\" (foot, turn or skip)");
        }
        out.push_back(std::move(c));
        if (end == text.size()) break;
    }
    return out;
}

}  // namespace quorrel
