/*
 * Runs the program from its arguments to its exit code. An interrupted update is settled first,
 * then the arguments decide between a self-test, whose verdict becomes the exit code, and a normal
 * run. A normal run starts up, announces the sound output, and plays either the level named or the
 * one chosen in the main menu. Every path that builds a Startup also shuts it down before
 * returning, after the last thing is said.
 */
#include "shell/main.h"

#include <chrono>
#include <cstdlib>
#include <string>

#include "audio/audio_engine.h"
#include "game/game.h"
#include "input/input_source.h"
#include "shell/command_line.h"
#include "shell/play.h"
#include "shell/screens.h"
#include "shell/self_test.h"
#include "shell/startup.h"
#include "shell/update_prompts.h"
#include "shell/update_self_test.h"
#include "speech/reporter.h"
#include "update/updater.h"
#include "util/output_checks.h"
#include "util/paths.h"

namespace quorrel {

namespace {

constexpr double RESTART_WAIT = 1.5;

// A variable that is set but empty counts as unset; any other value, even "0", counts as set.
bool env_set(const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
}

std::string port_name() {
    if (WINDOWS) return "Windows";
    if (MAC) return "macOS";
    return "Linux";
}

// Both the reporter and the engine must be there, as neither pointer is checked.
void announce_output(App& app) {
    Reporter& rep = *app.rep;
    const AudioEngine& engine = *app.engine;
    rep.show("output device : " + ascii_safe(engine.device_name()));
    rep.show("HRTF          : " + engine.hrtf_status() + " " + hrtf_names_text(engine.available_hrtfs()));
    for (const std::string& warning : warnings_for(engine.device_name()))
        app.say("Warning. " + warning, Weight::must_hear);
    if (running_from_throwaway()) {
        app.say(
            "You are running the game from inside the zip file, or from a folder it cannot write to. Your "
            "progress is being saved in your app data folder instead. To keep everything together, close the "
            "game and extract it to a folder of its own.",
            Weight::must_hear);
    }
}

void say_farewell(App& app) {
    if (!app.restarting) {
        app.say("Goodbye.", Weight::must_hear);
        return;
    }
    app.say("Installing the update. The game will start again in a moment.", Weight::must_hear);
    app.rep->end_without_hold();
    // Frames keep running during the wait so that waiting speech is still handed over; a request
    // to quit ends it early.
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(RESTART_WAIT);
    while (std::chrono::steady_clock::now() < until && !app.src->quit_requested()) app.pump();
}

int run_self_test(App& app, const LaunchOptions& options) {
    switch (options.mode) {
        case LaunchOptions::Mode::selftest:
            // The level is there to read because the parser fills in DEFAULT_TEST_LEVEL when none
            // is named. The door may stay empty.
            return run_selftest(app, *options.level);
        case LaunchOptions::Mode::autoplay:
            return run_autoplay(app, *options.level, options.door);
        default:
            return run_selftest_update();
    }
}

}  // namespace

int run_game(Reporter& rep, const std::vector<std::string>& args) {
    const bool silent = env_set("QL_SILENT");
    if (silent) rep.mute();
    const LaunchOptions options = parse_command_line(args);
    // A hand-off cut short may have left files of two versions: it is put
    // right before anything reads them.
    if (settle_interrupted_update(rep, Updater(running_updater_setup()))) return 0;

    if (options.mode != LaunchOptions::Mode::normal) {
        // The modes give their verdict in the report file and exit code
        // alone; a line the level would have spoken stays unsaid. A crash
        // is still told.
        rep.hush();
        // Startup is built after the hush, so that lines spoken while starting up are held back
        // too.
        Startup startup(rep, silent);
        const int code = run_self_test(startup.app(), options);
        startup.shut_down();
        return code;
    }

    rep.show("The Quorrel - " + port_name() + " port");
    rep.show(std::string(46, '='));
    Startup startup(rep, silent);
    App& app = startup.app();
    announce_output(app);

    const std::optional<std::string> trouble = file_trouble_sentence(startup.file_trouble());

    std::optional<std::string> level = options.level;
    // A mistyped level name ends the run with exit code 1 instead of falling back to the menu.
    if (level && !app.game->has_level(*level)) {
        app.say(no_such_level(*level), Weight::must_hear);
        startup.shut_down();
        return 1;
    }
    if (!level) {
        // File trouble is handed to the splash here; a run started straight into a level skips the
        // splash and says it just before play.
        splash(app, trouble);
        announce_update_done(app);
        level = main_menu_loop(app);
    }
    // The menu can come back without a level, and the run then goes straight to the farewell.
    if (level) {
        // Without the sting there was no moment to say it before.
        if (options.level && trouble) app.say(*trouble, Weight::must_hear);
        play(app, *level);
    }
    // The farewell speaks and may pump frames, so it has to come before the shutdown.
    say_farewell(app);
    startup.shut_down();
    return 0;
}

}  // namespace quorrel
