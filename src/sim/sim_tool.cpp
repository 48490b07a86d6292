/*
 * Does the work of the quorrel-sim command line: reads the arguments, finds the game data, runs
 * one mode and returns its exit code. run_sim_tool drives it: parse_sim_arguments fills a
 * SimToolOptions and refuses options that do not go together, resolve_data_root gives the folder
 * that data is read through, and one of the run functions plays or checks levels. Those functions
 * rely on the parser's checks, for instance that a level is set. Results go to out and notes,
 * warnings and errors to err. Exceptions that reach run_sim_tool become a message and
 * SIM_BAD_INPUT.
 */
#include "sim/sim_tool.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "assets/data_layer.h"
#include "assets/hub_list.h"
#include "assets/level_map.h"
#include "assets/pack.h"
#include "autopilot/autopilot.h"
#include "sim/by_ear_run.h"
#include "sim/level_check.h"
#include "sim/level_description.h"
#include "sim/level_reference.h"
#include "sim/play_level.h"
#include "sim/render_playthrough.h"
#include "sim/seed_runs.h"
#include "sim/shared_game_data.h"
#include "sim/sim.h"
#include "sim/sim_report.h"
#include "sim/sim_script.h"
#include "sim/tiled_project.h"
#include "util/errors.h"
#include "util/paths.h"

namespace fs = std::filesystem;

namespace quorrel {

namespace {

// Used only when --limit was not given: the first for runs without the autopilot, the second for
// autopilot runs, those of --seeds and --all included.
constexpr double DEFAULT_SCRIPT_LIMIT = 600.0;
constexpr double DEFAULT_AUTOPILOT_LIMIT = 900.0;
// A day of game time: longer than any level, short enough that a run ends.
constexpr double MAX_LIMIT = 86400.0;
// Far more than hours of foot presses; a script is read whole.
constexpr std::uintmax_t MAX_SCRIPT_BYTES = 16u << 20;
// More threads than any machine has cores gain nothing.
constexpr unsigned long MAX_JOBS = 1024;

// The limits and defaults in this text are typed by hand, so a change to the constants above must
// be made here too.
const char* const USAGE =
    "Usage:\n"
    "  quorrel-sim LEVEL [--data DIR] [--seed N] [--limit SECONDS] [--input FILE]\n"
    "              [--autopilot [--prefer NAME] | --by-ear] [--trace]\n"
    "              [--render OUT.wav [--hrtf DIR] [--beacon-mix]]\n"
    "  quorrel-sim LEVEL --seeds FROM-TO [--jobs N] [--data DIR] [--limit SECONDS] [--prefer NAME]\n"
    "  quorrel-sim --all [--data DIR] [--seed N] [--limit SECONDS]\n"
    "  quorrel-sim --check [LEVEL...] [--data DIR]\n"
    "  quorrel-sim --reference [--data CONTENT]\n"
    "  quorrel-sim --tiled-project DIR [--data DIR]\n"
    "  quorrel-sim LEVEL --describe [--data DIR]\n"
    "\n"
    "Runs a level headlessly, in game time, with sounds that last as long as their files.\n"
    "  --data DIR       the game data folder, or a data pack (default: the game's own)\n"
    "  --seed N         the random seed (default 1)\n"
    "  --limit SECONDS  game time to run at most (default 600, with the autopilot 900;\n"
    "                   at most 86400)\n"
    "  --input FILE     one command a line: 'TIME foot L', 'TIME foot R', 'TIME turn RADIANS',\n"
    "                   'TIME skip' (TIME in seconds of game time, ascending; '#' comments)\n"
    "  --autopilot      let the automatic player finish the level\n"
    "  --prefer NAME    the collectible the autopilot heads for when it sounds\n"
    "  --trace          print every message delivered, one JSON object a line\n"
    "  --seeds LIST     let the automatic player try the level once for each seed (1-200, or\n"
    "                   ranges and seeds joined by commas: 1-50,90); one line a seed, then how\n"
    "                   many were won and lost and what ended the lost ones; exit code 0 when\n"
    "                   every seed was won\n"
    "  --jobs N         seeds played at once (default: one for each core of the machine)\n"
    "  --all            let the autopilot play every level of the level list\n"
    "  --render OUT.wav  play the level through the game and its audio engine (no sound card\n"
    "                   needed) and write what the player hears to OUT.wav (not with --trace);\n"
    "                   the summary's nearest_monster is the distance to the nearest monster at\n"
    "                   the start of every 100 ms of the file (null: none)\n"
    "  --by-ear         let a player that hears only the rendered sound play the level (no\n"
    "                   positions, no names; with --render OUT.wav it writes what it heard);\n"
    "                   says won or lost, its time against the autopilot's and where it lost\n"
    "                   its way; exit code 0 when it won\n"
    "  --beacon-mix     with --render: renders the same run again three times, hearing only the\n"
    "                   beacons, only the player's own steps and collect sounds, and only the\n"
    "                   rest; the summary's beacons then tell each beacon's margin over\n"
    "                   everything else in its strongest third-octave band as it started\n"
    "                   (at_start_db) and in every 0.4 s block while it was the target, beside\n"
    "                   all but the player's own sounds (while_target_db, share_clear)\n"
    "  --hrtf DIR       the folder holding the HRTF set brask_ircam_1050.mhr for --render\n"
    "                   (default: build/hrtf from the build, else hrtf/ beside the program)\n"
    "  --check          check the levels (all when none is named) of DIR: a content folder\n"
    "                   (maps/, playlists/) or a built data folder or pack; one line a problem;\n"
    "                   exit code 0: no problems, 1: problems, 2: bad arguments\n"
    "  --reference      print the level makers' reference: object types, properties and their\n"
    "                   defaults, messages, the rules of drawing levels in Tiled; with --data, a\n"
    "                   content folder's footstep banks, creature voices and loudness windows\n"
    "  --describe       tell the level in words: the room's size, the floors and where they lie,\n"
    "                   every agent's distance and direction from the start and from what wakes\n"
    "                   it, what each trigger does (metres as heard: 64 units a metre)\n"
    "  --tiled-project DIR  write a project for the Tiled map editor into DIR: a class for\n"
    "                   every object type with the game's defaults, lists of the sounds,\n"
    "                   footstep banks and levels of the --data folder, templates, and an\n"
    "                   extension that checks a map each time it is saved\n"
    "The game data is looked for in the build folder (build/gamedata) when the program runs\n"
    "from its build, else in gamedata/ or gamedata.pak beside the program.\n"
    "The last line is a JSON summary of the run, with the warnings of the run (sounds that\n"
    "do not exist or hold nothing, messages nothing answers, triggers that set each other\n"
    "off without end, levels that do not exist), which also go to standard error. A sound\n"
    "file the game cannot decode fails the level, as the game refuses it.\n"
    "Exit code 0: the run completed (with the autopilot: the level was won);\n"
    "1: the autopilot lost; 2: bad arguments or data (a level the game would refuse).\n";

// Only digits are let through, because stoull would also take leading spaces and a minus sign and
// wrap a negative number round. Nineteen digits are at most 9999999999999999999, which is below
// the 64-bit maximum of 18446744073709551615, so the conversion cannot overflow.
std::uint64_t parse_seed(const std::string& text) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 19)
        throw std::invalid_argument("--seed takes a whole number, not \"" + text + "\"");
    return std::stoull(text);
}

double parse_limit(const std::string& text) {
    // The isfinite test is needed for NaN, which would pass both comparisons after it. The upper
    // bound itself is allowed: 86400 is taken, 86400.5 and 0 are refused.
    const auto v = parse_decimal(text);
    if (!v || !std::isfinite(*v) || *v <= 0.0 || *v > MAX_LIMIT)
        throw std::invalid_argument("--limit takes a number of seconds above 0 and at most " +
                                    number_text(MAX_LIMIT) + ", not \"" + text + "\"");
    return *v;
}

// The steady clock does not jump when the system time is set, so a duration cannot come out
// negative.
double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

// Works in two stages: the loop reads every argument in any order, then the checks below it pick
// the mode and refuse what does not fit with it. Every refusal is a std::invalid_argument whose
// text is shown to the user. An option that is given twice keeps its later value.
SimToolOptions parse_sim_arguments(const std::vector<std::string>& args) {
    SimToolOptions o;
    std::vector<std::string> positional;
    bool seed_given = false;
    for (std::size_t k = 0; k < args.size(); ++k) {
        std::string arg = args[k];
        std::optional<std::string> attached;
        if (arg.starts_with("--")) {
            // Splits "--seed=5" into the option "--seed" and the attached value "5". Only the
            // first equals sign counts, so a value may contain more of them. A plain argument with
            // an equals sign is left whole.
            if (auto eq = arg.find('='); eq != std::string::npos) {
                attached = arg.substr(eq + 1);
                arg = arg.substr(0, eq);
            }
        }
        // Gives the attached value or else takes the next argument and moves k past it, so a
        // branch may call it only once. The next argument is taken whatever it looks like: "--data
        // --all" names a folder "--all".
        auto value = [&]() -> std::string {
            if (attached) return *attached;
            if (k + 1 >= args.size()) throw std::invalid_argument(arg + " needs a value");
            return args[++k];
        };
        // Flags call this so that "--all=no" is refused instead of switching the flag on. Even
        // "--all=" counts as having a value.
        auto no_value = [&] {
            if (attached) throw std::invalid_argument(arg + " takes no value");
        };
        if (arg == "--help" || arg == "-h") {
            o.help = true;
        } else if (arg == "--all") {
            no_value();
            o.all = true;
        } else if (arg == "--autopilot") {
            no_value();
            o.autopilot = true;
        } else if (arg == "--by-ear") {
            no_value();
            o.by_ear = true;
        } else if (arg == "--trace") {
            no_value();
            o.trace = true;
        } else if (arg == "--check") {
            no_value();
            o.check = true;
        } else if (arg == "--reference") {
            no_value();
            o.reference = true;
        } else if (arg == "--data") {
            o.data = value();
        } else if (arg == "--seed") {
            o.seed = parse_seed(value());
            // The seed has a value even when none was given, so this flag is what lets --seeds
            // refuse an explicit --seed, even one equal to the default.
            seed_given = true;
        } else if (arg == "--limit") {
            o.limit = parse_limit(value());
        } else if (arg == "--input") {
            o.input = value();
        } else if (arg == "--render") {
            o.render = value();
        } else if (arg == "--hrtf") {
            o.hrtf = value();
        } else if (arg == "--beacon-mix") {
            no_value();
            o.beacon_mix = true;
        } else if (arg == "--describe") {
            no_value();
            o.describe = true;
        } else if (arg == "--tiled-project") {
            o.tiled_project = value();
        } else if (arg == "--seeds") {
            o.seeds = parse_seed_list(value());
        } else if (arg == "--jobs") {
            const std::string v = value();
            // The order matters: stoul runs only on one to four digits, so it can neither throw
            // nor overflow. 0 and 1025 are refused, while 0008 is taken as 8.
            if (v.empty() || v.size() > 4 || v.find_first_not_of("0123456789") != std::string::npos ||
                std::stoul(v) == 0 || std::stoul(v) > MAX_JOBS)
                throw std::invalid_argument("--jobs takes a number from 1 to " + std::to_string(MAX_JOBS) +
                                            ", not \"" + v + "\"");
            o.jobs = static_cast<unsigned>(std::stoul(v));
        } else if (arg == "--prefer") {
            o.prefer = value();
        } else if (arg.starts_with("-") && arg.size() > 1) {
            throw std::invalid_argument("unknown option " + arg);
        } else {
            // A lone "-" ends up here as well, since an option needs at least one character after
            // the dash.
            positional.push_back(arg);
        }
    }
    // Help skips the checks on combinations, but an unknown option or a bad value has already
    // thrown in the loop.
    if (o.help) return o;
    // The modes are tested in turn, and each returns at once, so the checks further down see only
    // what the earlier modes did not claim.
    if (o.tiled_project) {
        if (o.check || o.all || o.reference || !positional.empty() || !o.seeds.empty() || o.autopilot ||
            o.input || o.trace || o.render)
            throw std::invalid_argument("--tiled-project takes only --data");
        return o;
    }
    if (o.describe) {
        if (positional.size() != 1 || o.check || o.all || o.reference || !o.seeds.empty() || o.autopilot ||
            o.input || o.trace || o.render || o.limit)
            throw std::invalid_argument("--describe takes one LEVEL and --data");
        o.level = positional[0];
        return o;
    }
    if (o.reference) {
        if (o.check || o.all || !positional.empty())
            throw std::invalid_argument("--reference takes only --data");
        return o;
    }
    if (o.check) {
        if (o.all || !o.seeds.empty() || o.jobs || o.input || o.trace || o.prefer || o.autopilot ||
            o.render || o.limit || o.by_ear)
            throw std::invalid_argument("--check takes only level names and --data");
        // The only mode that takes several levels; an empty list stands for all of them.
        o.levels = positional;
        return o;
    }
    // This has to come after --check, which has already returned with its list of names. All that
    // follows plays one level or, with --all, none by name.
    if (positional.size() > 1)
        throw std::invalid_argument("one level at a time (got \"" + positional[0] + "\" and \"" +
                                    positional[1] + "\")");
    if (!positional.empty()) o.level = positional[0];
    if (o.all) {
        if (o.level) throw std::invalid_argument("--all plays every level: give no LEVEL with it");
        if (!o.seeds.empty() || o.jobs) throw std::invalid_argument("--seeds is for one LEVEL, not --all");
        if (o.input || o.trace || o.prefer || o.autopilot || o.render || o.by_ear)
            throw std::invalid_argument("--all takes only --data, --seed and --limit");
        return o;
    }
    // Past this line a level is set, and run_one and run_seeds dereference it without asking
    // again.
    if (!o.level) throw std::invalid_argument("no LEVEL given (or --all)");
    if (!o.seeds.empty()) {
        if (o.input || o.trace || o.render || o.autopilot || o.by_ear || seed_given)
            throw std::invalid_argument(
                "--seeds plays the autopilot once a seed: it takes only --jobs, --data, --limit and "
                "--prefer");
        return o;
    }
    // Runs with --seeds have returned above, so a job count that is still here has nothing to act
    // on.
    if (o.jobs) throw std::invalid_argument("--jobs is for --seeds");
    if (o.by_ear && (o.autopilot || o.input || o.trace || o.prefer))
        throw std::invalid_argument(
            "--by-ear plays alone: it takes only --render, --hrtf, --data, --seed and --limit");
    // Runs with --seeds may have --prefer without --autopilot, which is why they return before
    // this test.
    if (o.prefer && !o.autopilot) throw std::invalid_argument("--prefer is for --autopilot");
    if (o.input && o.autopilot)
        throw std::invalid_argument("--input and --autopilot cannot be used together");
    if (o.render && o.trace) throw std::invalid_argument("--render and --trace cannot be used together");
    if (o.beacon_mix && (!o.render || o.by_ear))
        throw std::invalid_argument("--beacon-mix is for --render (--by-ear always measures its beacons)");
    if (o.hrtf && !o.render && !o.by_ear) throw std::invalid_argument("--hrtf is for --render and --by-ear");
    return o;
}

// Returns the folder path through which the game data is read. It may be a real folder or only a
// name that a pack is mounted under, so callers should not expect to find it on disk. Throws
// DataError when there is no data to be had.
std::string resolve_data_root(const std::optional<std::string>& data) {
    if (!data) {
        const fs::path root = mount_game_bundle();
        if (!exists(root.string())) {
            std::string places;
            // The places are gathered only for the message, to tell the user where the data could
            // have been.
            for (const fs::path& p : game_bundle_places())
                places += (places.empty() ? "" : ", ") + p.string();
            throw DataError(
                "no game data found (looked for " + places +
                "); build the sample game with bash scripts/make_gamedata.sh, or name a data folder "
                "or pack with --data");
        }
        return root.string();
    }
    const fs::path given = *data;
    // With the error code, a path that cannot be examined gives a file type to test instead of an
    // exception.
    std::error_code ec;
    const fs::file_type type = fs::status(given, ec).type();
    if (type == fs::file_type::directory) return given.string();
    if (type == fs::file_type::regular) {
        // A pack named directly serves the folder of its own name beside it.
        const fs::path root = given.parent_path() / given.stem();
        // For "games/demo.pak" the root is "games/demo": the pack's contents are mounted there,
        // and callers go on building paths as if it were a folder.
        mount(std::make_shared<const Pack>(read_disk_file(given.string(), Pack::MAX_BYTES), given.string()),
              root.string());
        return root.string();
    }
    // Something is there but is neither a folder nor a plain file, such as a device. Only a path
    // where nothing was found goes on to the search for a pack.
    if (type != fs::file_type::not_found)
        throw DataError(given.string() + " is " + kind_of(type) +
                        ", neither a game data folder nor a data pack");
    // A folder that is not there is served by a pack beside it, as the game
    // finds one; never by the pack beside this program, which is other data.
    if (auto_mount(given.string(), PackSearch{})) return given.string();
    throw DataError("no game data at " + given.string() + " (neither a folder nor a data pack)");
}

// Returns false once it has told err what is wrong with the file. Without --input it returns true
// and leaves the script as it was, so an empty one means a run with no commands.
bool read_input_script(const SimToolOptions& o, std::vector<ScriptCommand>& script, std::ostream& err) {
    if (!o.input) return true;
    // The user's own file, on disk even where a pack serves the game data.
    // Only a plain file: a device never ends and a pipe may never open.
    std::error_code ec;
    // The checks come before the file is opened, from cheapest to most telling, so that each
    // failure gets a message of its own.
    if (!fs::exists(*o.input, ec)) {
        err << "quorrel-sim: cannot read the input file " << *o.input << " (there is no such file)\n";
        return false;
    }
    if (!fs::is_regular_file(*o.input, ec)) {
        err << "quorrel-sim: the input file " << *o.input << " is not a plain file\n";
        return false;
    }
    // When the size cannot be read, file_size returns the largest possible number, so such a file
    // is refused here as well. Shifting the limit of 16777216 bytes right by 20 prints it as 16.
    if (fs::file_size(*o.input, ec) > MAX_SCRIPT_BYTES) {
        err << "quorrel-sim: the input file " << *o.input << " is larger than " << (MAX_SCRIPT_BYTES >> 20)
            << " MB\n";
        return false;
    }
    std::ifstream in(*o.input, std::ios::binary);
    if (!in) {
        err << "quorrel-sim: cannot read the input file " << *o.input << '\n';
        return false;
    }
    std::ostringstream text;
    // For an empty file this sets the fail bit of text, but str() still returns an empty string,
    // which is all that is used.
    text << in.rdbuf();
    script = parse_script(text.str(), *o.input);
    return true;
}

namespace {

// A pack named with --data is read through a folder of the pack's name that
// does not exist; a message names the pack and the path inside it instead.
std::string as_given(std::string text, const std::string& root, const std::optional<std::string>& data) {
    std::error_code ec;
    // Leaves the text alone when no --data was given, when it names a folder, and when root is
    // still empty because finding the data was what failed.
    if (!data || root.empty() || !fs::is_regular_file(*data, ec)) return text;
    // Windows joins the folder and the rest with either slash.
    for (const char separator : {'/', static_cast<char>(fs::path::preferred_separator)}) {
        // With --data g/demo.pak and root g/demo, "g/demo/maps/a" becomes "g/demo.pak:maps/a".
        // Where both separators are the same character, the second round just repeats the first.
        const std::string inside = root + separator;
        // The search goes on behind the inserted text, which is the length of data plus one for
        // the colon, so a replacement is not searched again.
        for (auto at = text.find(inside); at != std::string::npos;
             at = text.find(inside, at + data->size() + 1))
            text.replace(at, inside.size(), *data + ":");
    }
    return text;
}

void warn(const RunSummary& run, std::ostream& err) {
    for (const auto& w : run.warnings) err << "quorrel-sim: " << run.level << ": warning: " << w << '\n';
}

// Problems alone go to out and the closing count to err, so out can be read by another program as
// one problem a line. SIM_LOST here means that problems were found, not that a level was played.
int run_check(const SimToolOptions& o, const std::string& root, std::ostream& out, std::ostream& err) {
    const CheckResult result = check_levels(root, o.levels);
    const std::string shown = o.data.value_or(root);
    for (const auto& p : result.problems) out << as_given(p, root, o.data) << '\n';
    if (result.problems.empty()) {
        err << "quorrel-sim: " << result.levels_checked << " level(s) in " << shown
            << " checked, no problems\n";
        return SIM_OK;
    }
    err << "quorrel-sim: " << result.problems.size() << " problem(s) in " << result.levels_checked
        << " level(s) of " << shown << '\n';
    return SIM_LOST;
}

int run_one(const SimToolOptions& o, const std::string& root, std::ostream& out, std::ostream& err) {
    std::vector<ScriptCommand> script;
    // The script is read before the clock starts and before the level is loaded, so a bad file
    // ends the run early and does not count in the wall time.
    if (!read_input_script(o, script, err)) return SIM_BAD_INPUT;
    const auto started = std::chrono::steady_clock::now();
    std::unique_ptr<Sim> sim;
    int steps = 0;
    bool won = false;
    if (o.autopilot) {
        LevelPlay play =
            play_level(*o.level, o.seed, o.limit.value_or(DEFAULT_AUTOPILOT_LIMIT), o.prefer, root);
        won = play.won;
        // Steps and result are taken inside this block because the autopilot goes away with play
        // at its end. The Sim is moved out, as the trace and the summary still need it.
        steps = play.autopilot->steps();
        sim = std::move(play.sim);
    } else {
        sim = std::make_unique<Sim>(*o.level, o.seed, root);
        // Without --input the script is empty, and the level simply runs until it finishes or the
        // limit is reached.
        steps = play_script(*sim, script, o.limit.value_or(DEFAULT_SCRIPT_LIMIT));
    }
    const double wall = seconds_since(started);
    if (o.trace) {
        for (const auto& line : trace_lines(*sim)) out << line << '\n';
        // The Sim may keep fewer messages than were delivered. The note goes to err so that out
        // holds nothing but JSON lines.
        if (sim->messages_dropped() > 0)
            err << "quorrel-sim: the trace stops after " << sim->messages().size() << " messages; "
                << sim->messages_dropped() << " more were delivered\n";
    }
    const RunSummary summary = summarize(*sim, steps, wall);
    warn(summary, err);
    out << summary_line(summary) << '\n';
    // A win onto a level that does not exist is no win.
    if (o.autopilot && !(won && summary.won)) return SIM_LOST;
    // Without the autopilot a level that was lost or ran out of time still ends here: the code
    // tells that the run completed, and the summary tells how.
    return SIM_OK;
}

int run_seeds(const SimToolOptions& o, const std::string& root, std::ostream& out, std::ostream& err) {
    SeedRunOptions run;
    run.level = *o.level;
    run.seeds = o.seeds;
    // hardware_concurrency may return 0 when the number of cores is not known, hence the floor of
    // one job.
    run.jobs = o.jobs.value_or(std::max(1u, std::thread::hardware_concurrency()));
    run.limit = o.limit.value_or(DEFAULT_AUTOPILOT_LIMIT);
    run.prefer = o.prefer;
    run.data_root = root;
    const auto started = std::chrono::steady_clock::now();
    std::vector<std::string> warned;
    // The callback writes to out, err and warned without a lock, so play_seeds must not call it
    // from two threads at once. The flush lets each seed be seen as soon as it is reported.
    const std::vector<RunSummary> rows = play_seeds(run, [&](const RunSummary& r) {
        out << as_given(seed_line(r), root, o.data) << '\n' << std::flush;
        // The same mistake shows in every seed; it is said once.
        for (const auto& w : r.warnings)
            if (std::find(warned.begin(), warned.end(), w) == warned.end()) {
                warned.push_back(w);
                err << "quorrel-sim: " << r.level << ": warning: " << w << '\n';
            }
    });
    out << seeds_total(rows, seconds_since(started)) << '\n';
    // Bad input is reported only if every seed failed with an error. If just some did, the next
    // test decides by their won flags, as for seeds that were played.
    if (std::all_of(rows.begin(), rows.end(), [](const RunSummary& r) { return r.error.has_value(); }))
        return SIM_BAD_INPUT;
    return std::all_of(rows.begin(), rows.end(), [](const RunSummary& r) { return r.won; }) ? SIM_OK
                                                                                            : SIM_LOST;
}

int run_all(const SimToolOptions& o, const std::string& root, std::ostream& out, std::ostream& err) {
    const auto levels = load_hub_list(root);
    if (levels.empty()) {
        err << "quorrel-sim: no levels in the level list " << hub_list_path(root) << '\n';
        return SIM_BAD_INPUT;
    }
    std::vector<RunSummary> rows;
    bool unreadable = false;
    // Declared outside the loop so that it outlives each LevelPlay, which is handed a pointer to
    // it.
    SharedGameData shared;  // the levels share playlists
    for (const auto& entry : levels) {
        const auto started = std::chrono::steady_clock::now();
        // Only a DataError is held to its own level; any other exception leaves the loop and ends
        // the whole run in run_sim_tool.
        try {
            // Messages are not kept because --all cannot be combined with --trace, so nothing
            // would read them. Each level is played with the same seed.
            LevelPlay play = play_level(entry.file_name, o.seed, o.limit.value_or(DEFAULT_AUTOPILOT_LIMIT),
                                        std::nullopt, root, MessageLog::not_kept, &shared);
            rows.push_back(summarize(*play.sim, play.autopilot->steps(), seconds_since(started)));
            warn(rows.back(), err);
        } catch (const DataError& e) {
            // One broken level should not hide how the others play, nor
            // pass for anything but a failure.
            err << "quorrel-sim: " << entry.file_name << ": " << e.what() << '\n';
            rows.push_back(failed_run(entry.file_name, o.seed, e.what()));
            unreadable = true;
        }
        // Both ways through the try block add exactly one row, so back() is the row of this level.
        out << summary_line(rows.back()) << '\n';
    }
    out << summary_table(rows);
    // A level that could not be read outranks a lost one: with one of each, the exit code is
    // SIM_BAD_INPUT.
    if (unreadable) return SIM_BAD_INPUT;
    for (const auto& r : rows)
        if (!r.won) return SIM_LOST;
    return SIM_OK;
}

}  // namespace

int run_sim_tool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    SimToolOptions o;
    // Parsing has a try block of its own because the hint at --help fits only mistakes in the
    // arguments, not trouble with data or levels.
    try {
        o = parse_sim_arguments(args);
    } catch (const std::invalid_argument& e) {
        err << "quorrel-sim: " << e.what() << " (see --help)\n";
        return SIM_BAD_INPUT;
    }
    // Help and the reference are answered before resolve_data_root is called, so neither fails
    // because no game data was found.
    if (o.help) {
        out << USAGE;
        return SIM_OK;
    }
    if (o.reference) {
        // The folder as given: the lists come from a content folder's own files.
        try {
            out << level_reference(o.data);
        } catch (const std::exception& e) {
            err << "quorrel-sim: " << e.what() << '\n';
            return SIM_BAD_INPUT;
        }
        return SIM_OK;
    }
    // Lives outside the try block so that the handler at the end can use it to put the pack's name
    // into the message; it is still empty if finding the data failed.
    std::string root;
    try {
        root = resolve_data_root(o.data);
        if (o.check) return run_check(o, root, out, err);
        if (o.describe) {
            // Describing needs only the level's map, so no Sim is made and nothing is played.
            out << as_given(describe_level(load_level(level_map_path(root, *o.level), *o.level)), root,
                            o.data);
            return SIM_OK;
        }
        if (o.tiled_project) {
            const auto files = write_tiled_project(*o.tiled_project, folder_names(root),
                                                   (executable_dir() / "quorrel-sim").string());
            // The names returned are relative to the project folder and are joined to it for
            // printing. The list goes to out and the advice to err.
            for (const auto& f : files) out << (fs::path(*o.tiled_project) / f).string() << '\n';
            err << "quorrel-sim: open " << (fs::path(*o.tiled_project) / "quorrel.tiled-project").string()
                << " in Tiled; the lists are those of " << o.data.value_or(root) << '\n';
            return SIM_OK;
        }
        if (o.render || o.by_ear) {
            RenderAudio audio;
            // Without --hrtf the folder that RenderAudio starts with stays in force.
            if (o.hrtf) audio.hrtf_dir = *o.hrtf;
            // --by-ear is asked first because it may come with --render, which then only names the
            // file for what the player heard.
            return o.by_ear ? run_by_ear(o, root, out, err, audio) : run_render(o, root, out, err, audio);
        }
        if (!o.seeds.empty()) return run_seeds(o, root, out, err);
        // The parser lets --all through only without a level, and run_one only with one.
        return o.all ? run_all(o, root, out, err) : run_one(o, root, out, err);
    } catch (const std::exception& e) {
        err << "quorrel-sim: " << as_given(e.what(), root, o.data) << '\n';
        return SIM_BAD_INPUT;
    }
}

}  // namespace quorrel
