/*
 * Runs a level without a player and turns what happened into a text report and an exit code.
 * run_selftest plays idle frames for a fixed wall time and notes the sounds it finds playing,
 * while run_autoplay lets an Autopilot play through a GameDriver. Both gather device facts, load
 * the level muted, measure game time and wall time over the same span, unload, write the report
 * and only then judge the facts. The report and verdict functions read nothing but the facts
 * struct, so they work without an engine or a game.
 */
#include "shell/self_test.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "audio/audio_engine.h"
#include "autopilot/autopilot.h"
#include "save/player_file.h"
#include "shell/app.h"
#include "shell/frame_clock.h"
#include "shell/game_driver.h"
#include "shell/startup.h"
#include "speech/reporter.h"
#include "update/version.h"
#include "util/paths.h"
#include "world/level.h"
#include "world/level_corrections.h"

namespace quorrel {

namespace {

// Rounds for the report only, so 19.96 reads "20.0"; the verdicts compare the unrounded times.
std::string one_decimal(double v) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "%.1f", v);
    return buf;
}

// The separator depends on the text so far, not on the position, so empty items at the front leave
// no separator behind.
std::string joined(const std::vector<std::string>& items, const char* separator) {
    std::string out;
    for (const std::string& item : items) {
        if (!out.empty()) out += separator;
        out += item;
    }
    return out;
}

std::string quoted(const std::string& text) { return "'" + text + "'"; }

std::string time_line(double game, double wall) {
    return "game time: " + one_decimal(game) + " s in " + one_decimal(wall) + " s\n";
}

// An exact match. Without an engine the status stays empty, so the report is still written but the
// run fails.
bool hrtf_enabled(const std::string& status) { return status == "enabled"; }

double wall_seconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Silence, and the level straight into the game: nothing is unlocked and
// no headphones notice goes up, as no player chose it.
Level& load_quietly(App& app, const std::string& level) {
    // Muted before the load, so that sounds the level starts with are not heard either.
    mute_listener(app.engine);
    return app.game->load(level);
}

}  // namespace

void write_report(const std::string& file_name, const std::string& text) {
    const std::filesystem::path path = writable_root() / file_name;
    try {
        write_atomically(path, text);
    } catch (const std::exception& e) {
        throw std::runtime_error("could not write the report " + path.string() + ": " + e.what());
    }
}

std::string hrtf_names_text(const std::vector<std::string>& names) {
    std::vector<std::string> q;
    q.reserve(names.size());
    for (const std::string& n : names) q.push_back(quoted(n));
    return "[" + joined(q, ", ") + "]";
}

std::string outcome_text(const std::optional<Outcome>& outcome) {
    if (!outcome) return "None";
    const auto member = [](const std::optional<std::string>& m) {
        return m ? quoted(*m) : std::string("None");
    };
    return "(" + quoted(outcome->kind) + ", " + quoted(outcome->level) + ", " + member(outcome->other) + ")";
}

// The names in brackets are the lines that were found: with two of three wanted lines the last
// line reads "requested lines: 2 of 3 (a, b)", and the missing one has to be worked out from the
// wanted list.
std::string selftest_report(const SelftestFacts& f) {
    std::string out;
    out += "version: " + f.version + "\n";
    out += "device: " + f.device + "\n";
    out += "hrtf: " + f.hrtf_status + " " + hrtf_names_text(f.hrtf_names) + "\n";
    out += "speech: " + f.speech + "\n";
    out += time_line(f.game_time, f.wall_time);
    out += "level: " + f.level + ", agents " + std::to_string(f.agents) + "\n";
    out += "played: " + joined(f.played, ", ") + "\n";
    out += "requested lines: " + std::to_string(f.found.size()) + " of " + std::to_string(f.wanted.size());
    if (!f.found.empty()) out += " (" + joined(f.found, ", ") + ")";
    out += "\n";
    return out;
}

// Every condition must hold. A game time of 19.4 s against a wall time of 20.0 s drifts by 0.6 and
// fails the limit of 0.5. Comparing sizes is enough for the lines because found takes each wanted
// entry at most once; a level that wants none passes this part with 0 of 0.
bool selftest_passed(const SelftestFacts& f) {
    return !f.played.empty() && hrtf_enabled(f.hrtf_status) &&
           std::abs(f.game_time - f.wall_time) < SELFTEST_DRIFT && f.found.size() == f.wanted.size();
}

std::string autoplay_report(const AutoplayFacts& f) {
    std::string out;
    out += "version: " + f.version + "\n";
    out += "device: " + f.device + "\n";
    out += "hrtf: " + f.hrtf_status + "\n";
    out += "level: " + f.level + (f.door ? " by " + *f.door : std::string()) + "\n";
    out += "outcome: " + outcome_text(f.outcome) + "\n";
    out += std::string("won: ") + (f.won ? "True" : "False") + ", steps " + std::to_string(f.steps) + "\n";
    out += time_line(f.game_time, f.wall_time);
    return out;
}

bool autoplay_passed(const AutoplayFacts& f) {
    return f.won && hrtf_enabled(f.hrtf_status) && std::abs(f.game_time - f.wall_time) < AUTOPLAY_DRIFT;
}

int run_selftest(App& app, const std::string& level_name) {
    SelftestFacts f;
    f.version = version::current();
    if (app.engine) {
        f.device = app.engine->device_name();
        f.hrtf_status = app.engine->hrtf_status();
        f.hrtf_names = app.engine->available_hrtfs();
    }
    f.speech = app.rep ? app.rep->backend() : "null";
    f.level = level_name;

    Game& game = *app.game;
    try {
        Level& level = load_quietly(app, level_name);
        f.agents = level.agents().size();
        // Both start readings come after the load, so the time it takes counts in neither figure.
        // The frame clock is restarted at the same point, before the first frame.
        const double start_game = game.now();
        const double start_wall = wall_seconds();
        app.clock->restart();
        // Bounded by the wall clock rather than game time, so a game that runs slow or fast shows
        // up as drift instead of stretching the test.
        while (wall_seconds() - start_wall < SELFTEST_SECONDS) {
            run_idle_frame(app);
            if (!game.bank()) break;
            // Sounds are sampled once a frame, so one that starts and ends between two samples is
            // not noted.
            for (const SoundPtr& sound : game.bank()->live_sounds()) {
                if (!sound->playing()) continue;
                // The search keeps the list free of repeats and in the order first heard.
                if (std::find(f.played.begin(), f.played.end(), sound->name()) == f.played.end())
                    f.played.push_back(sound->name());
            }
        }
        f.game_time = game.now() - start_game;
        f.wall_time = wall_seconds() - start_wall;
        f.wanted = corrections::ensured_names(level_name);
        // Being listed in the bank is not enough: the sound must also come back non-null. With no
        // bank left nothing is found, which fails any level that wants lines.
        if (SoundBank* bank = game.bank()) {
            for (const std::string& name : f.wanted)
                if (bank->has(name) && bank->sound(name)) f.found.push_back(name);
        }
    } catch (...) {
        // An exception must not leave the level loaded; it then goes on unchanged to the caller.
        game.unload();
        throw;
    }
    // The facts are complete by now, so the level can go first, and a report that cannot be
    // written leaves none loaded.
    game.unload();
    write_report(SELFTEST_FILE, selftest_report(f));
    return selftest_passed(f) ? 0 : 1;
}

int run_autoplay(App& app, const std::string& level_name, const std::optional<std::string>& door) {
    AutoplayFacts f;
    f.version = version::current();
    if (app.engine) {
        f.device = app.engine->device_name();
        f.hrtf_status = app.engine->hrtf_status();
    }
    f.level = level_name;
    f.door = door;

    Game& game = *app.game;
    try {
        load_quietly(app, level_name);
        const double start_game = game.now();
        const double start_wall = wall_seconds();
        app.clock->restart();
        // The pilot is built over the driver, so the driver must outlive it. Declared in this
        // order inside the try block, both are gone before either unload below runs.
        GameDriver driver(app);
        Autopilot pilot(driver, door);
        f.won = pilot.run(AUTOPLAY_LIMIT);
        f.steps = pilot.steps();
        // Read while the level is still loaded, ahead of the unload.
        f.outcome = game.outcome();
        f.game_time = game.now() - start_game;
        f.wall_time = wall_seconds() - start_wall;
    } catch (...) {
        game.unload();
        throw;
    }
    game.unload();
    // Both kinds of run write the same file name, so the later report replaces the earlier one.
    write_report(SELFTEST_FILE, autoplay_report(f));
    return autoplay_passed(f) ? 0 : 1;
}

}  // namespace quorrel
