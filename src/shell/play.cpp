#include "shell/play.h"

#include <algorithm>
#include <numbers>

#include "game/game.h"
#include "input/input_source.h"
#include "save/progress.h"
#include "save/settings.h"
#include "shell/app.h"
#include "shell/frame_clock.h"
#include "shell/help_keys.h"
#include "shell/menu_driver.h"
#include "shell/replay_log.h"
#include "shell/screens.h"
#include "speech/crash_log.h"
#include "speech/reporter.h"
#include "util/errors.h"
#include "world/level.h"

namespace quorrel {

namespace {

// Every play of a level draws its random numbers from the simulator's
// default seed, so the replay log plays back the same level in quorrel-sim.
constexpr std::uint64_t LEVEL_SEED = 1;

double radians(double degrees) { return degrees * std::numbers::pi / 180.0; }

void turn_from_held_keys(App& app, double dt) {
    Game& game = *app.game;
    Level* level = game.level();
    if (!level || level->paused) return;
    const double rate = app.settings ? app.settings->turn_rate() : Settings::DEFAULT_TURN_RATE;
    const double degrees = turn_degrees(app.src->is_held("turn_left"), app.src->is_held("turn_right"),
                                        app.src->turn_rate(), rate, dt);
    if (degrees == 0.0) return;
    const double angle = radians(degrees);
    game.interpreter().rotate_by(angle);
    if (app.replay) app.replay->turn(game.now(), angle);
    // Delivered at once, as the simulator does, so a replay of this turn
    // finds the level in the same state.
    game.bus().update(game.now());
}

// A level whose data cannot be read costs that level, not the run: the
// player hears it in plain words, the reason goes to the console and
// crash.log for whoever mends the data, and the main menu follows.
void tell_unreadable_level(App& app, const std::string& name) {
    const std::string failure = describe_failure(std::current_exception());
    if (app.rep) {
        app.rep->show();
        app.rep->show(failure);
    }
    const bool logged = !app.log_dir.empty() && !append_crash_log(app.log_dir, failure).empty();
    std::string said =
        app.game->has_level(name) ? level_unreadable(app.game->title(name)) : no_such_level(name);
    if (logged) said += " The details are in crash.log.";
    app.say(said, Weight::must_hear);
}

// Starts the level, or, when its data cannot be read, whichever level the
// player then picks from the main menu. False when they left the game there.
bool enter_level(App& app, LevelToPlay level) {
    while (true) {
        try {
            start_level(app, level.level, level.launched);
            return true;
        } catch (const DataError&) {
            tell_unreadable_level(app, level.level);
        } catch (const DecodeError&) {
            tell_unreadable_level(app, level.level);
        }
        app.game->play_menu_atmos();
        const std::optional<std::string> chosen = main_menu_loop(app);
        if (!chosen) return false;
        level = {*chosen, true};
    }
}

}  // namespace

std::string no_such_level(const std::string& name) {
    return "There is no level called " + name + " in the game data.";
}

std::string level_unreadable(const std::string& title) {
    return "The level " + title + " could not be loaded, because its game data is damaged.";
}

double turn_degrees(bool left_held, bool right_held, double stick, double rate, double dt) {
    double turn = 0.0;
    if (left_held) turn += rate * dt;
    if (right_held) turn -= rate * dt;
    turn -= stick * rate * dt;
    return turn;
}

void start_level(App& app, const std::string& name, bool launched) {
    Game& game = *app.game;
    // Unlocking a level that is not there would make every later
    // "Continue" fail the same way.
    if (!game.has_level(name)) throw FileNotFound(no_such_level(name));
    game.progress().player_did_unlock_level(name);
    const std::string title = game.title(name);
    if (app.rep) app.rep->show("--- " + name + ": " + title + " ---");
    // The player knows where they are before the first line of the level.
    app.say(title, Weight::must_hear);
    if (launched) game.show_headphones();
    if (app.rng) app.rng->seed(LEVEL_SEED);
    if (app.replay) app.replay->begin(name, LEVEL_SEED, game.now());
    game.load(name);
    // Loading is not a frame: a turn key held meanwhile must not swing
    // the player round by the whole load time.
    if (app.clock) app.clock->restart();
}

void handle_action(App& app, const std::string& action) {
    Game& game = *app.game;
    game.bus().set_now(game.now());
    if (action == "foot_left" || action == "foot_right") {
        const std::string_view foot = action == "foot_left" ? "L" : "R";
        if (app.replay) app.replay->foot(game.now(), foot);
        // The press and the release are one event, stamped with game time:
        // the key's own stamp is not what the walking tempo is measured by.
        if (game.interpreter().foot_pressed(foot)) game.interpreter().foot_released(foot, game.now());
    } else if (action == "skip") {
        // Only a skip the game acted on reaches the level.
        if (game.skip() && app.replay) app.replay->skip(game.now());
    } else if (action == "volume_up" || action == "volume_down") {
        change_volume(app, action == "volume_up");
    } else {
        answer_help_key(app, action);
    }
    game.bus().update(game.now());
}

void play(App& app, const std::string& first) {
    Game& game = *app.game;
    if (!enter_level(app, {first, true})) return;
    while (true) {
        if (app.src->quit_requested()) return;
        for (const InputTriple& event : app.src->poll()) {
            if (event.phase != "down") continue;
            if (event.action != "pause") {
                handle_action(app, event.action);
                continue;
            }
            // The rest of this poll is overtaken by the pause screen.
            const PauseAnswer answer = pause_screen(app);
            if (answer.resume) break;
            if (!answer.next || !enter_level(app, *answer.next)) return;
            break;
        }
        app.pace();
        app.tell_save_failure();
        app.watch_audio();
        // The rest of the frame is spent waiting for keys rather than
        // asleep: a foot is acted on, and its footstep started, as its key
        // arrives instead of up to a frame later.
        if (app.src->wait_for_input(app.clock->remaining())) continue;
        const double dt = app.clock->tick();
        turn_from_held_keys(app, dt);
        game.update(std::min(dt, FRAME_TIME_CAP));
        if (app.replay) app.replay->flush();
        if (game.finished()) {
            const std::optional<LevelToPlay> next = after_level(app);
            if (!next || !enter_level(app, *next)) return;
        }
    }
}

}  // namespace quorrel
