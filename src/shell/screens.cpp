/*
 * Runs the screens around play as nested blocking loops: each builds a menu, hands it to run_menu
 * and turns the action that comes back into a result for its caller. A chosen level travels up as
 * a name or a LevelToPlay, and the wish to leave travels up beside it as an empty result, a quit
 * flag or the word "quit". No screen here starts a level itself: play() does that with what it is
 * given.
 */
#include "shell/screens.h"

#include <chrono>

#include "game/game.h"
#include "input/input_source.h"
#include "input/instruction_lines.h"
#include "save/progress.h"
#include "shell/app.h"
#include "shell/menu.h"
#include "shell/menu_driver.h"
#include "shell/menus.h"
#include "shell/update_prompts.h"
#include "update/version.h"

namespace quorrel {

namespace {

constexpr const char* SPLASH_TEXT = "Developped by Corvane, published by Tessaly";
// In seconds, so a sound that goes on reporting itself as playing cannot hold the player here.
constexpr double SPLASH_LIMIT = 15.0;

double wall_seconds() {
    using namespace std::chrono;
    // The steady clock never jumps when the system time is changed, so the difference of two
    // readings is a true duration.
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Only presses count: the release of a key that was already held when the splash began does not
// cut it.
bool ends_splash(const InputTriple& event) {
    if (event.phase != "down") return false;
    return event.action == "confirm" || event.action == "skip" || event.action == "cancel" ||
           event.action == "pause";
}

bool window_closed(App& app) { return app.src && app.src->quit_requested(); }

}  // namespace

void splash(App& app, const std::optional<std::string>& notice) {
    Game& game = *app.game;
    app.say(SPLASH_TEXT, Weight::must_hear);
    // Heard while the sting plays, before the menus start talking.
    if (notice) app.say(*notice, Weight::must_hear);
    app.ui(Game::SPLASH_SOUND);
    const SoundPtr sound = game.menu().last_ui_sound();
    // When the splash is not the last interface sound, there is nothing to wait for or stop, and
    // the menu atmosphere starts straight away.
    if (sound && sound->name() == Game::SPLASH_SOUND) {
        const double started = wall_seconds();
        bool cut = false;
        while (!cut && sound->playing() && wall_seconds() - started < SPLASH_LIMIT && !window_closed(app)) {
            // Once set, cut stays set through the rest of the batch, so a later event cannot undo
            // it.
            for (const InputTriple& event : app.pump()) cut = cut || ends_splash(event);
        }
        sound->stop();
    }
    game.play_menu_atmos();
}

std::optional<std::string> main_menu_loop(App& app) {
    // True here means the program should end, before any menu is shown.
    if (start_update_check(app)) return std::nullopt;
    std::optional<Release> found;
    // Handed to run_menu, to be asked while the menu is open. The answer carries only an action
    // name, so the release itself stays in found, which must outlive the call for offer_update to
    // use it.
    const MenuPoll quiet_check = [&]() -> std::optional<MenuAnswer> {
        found = poll_quiet_check(app);
        if (!found) return std::nullopt;
        return MenuAnswer{"update_found", std::nullopt};
    };
    while (true) {
        // A new menu each time, so coming back starts again at "Continue".
        Menu menu = main_menu(app.progress, app.updates != nullptr, app.update_note);
        const MenuAnswer answer = run_menu(app, menu, quiet_check);
        const std::string& action = answer.action;
        if (action == "quit") return std::nullopt;
        if (action == "update_found" && found) {
            if (offer_update(app, *found)) return std::nullopt;
            continue;
        }
        if (action == "updates") {
            if (check_now(app)) return std::nullopt;
            continue;
        }
        if (action == "continue") {
            // A save from other game data may name a level this one lacks.
            if (answer.value && !app.game->has_level(*answer.value) && app.progress)
                return app.progress->first_level();
            return answer.value;
        }
        if (action == "levels") {
            const ListAnswer chosen = level_list(app);
            if (chosen.quit) return std::nullopt;
            // Backing out of the list gives neither quit nor a level, so the loop comes round to a
            // new main menu.
            if (chosen.level) return chosen.level;
        } else if (action == "credits" || action == "about") {
            Menu screen = action == "credits"
                              ? credits_menu()
                              : about_menu(version::current(), instructions::pc_about(*app.keymap));
            if (run_menu(app, screen).action == "quit") return std::nullopt;
        } else if (action == "settings") {
            if (settings_loop(app) == "quit") return std::nullopt;
        }
    }
}

ListAnswer level_list(App& app) {
    Menu menu = level_menu(app.base.string(), app.progress);
    const MenuAnswer answer = run_menu(app, menu);
    if (answer.action == "quit") return {true, std::nullopt};
    if (answer.action == "play" && answer.value) return {false, answer.value};
    return {};
}

std::string settings_loop(App& app) {
    while (true) {
        // Rebuilt after the keys or buttons screen closes; any other answer goes to the caller,
        // which tests it only for "quit".
        Menu menu = settings_menu(*app.settings, app.engine);
        const MenuAnswer answer = run_menu(app, menu);
        if (answer.action == "keys") {
            Menu keys = keys_menu(*app.keymap);
            run_menu(app, keys);
        } else if (answer.action == "buttons") {
            Menu buttons = pad_menu(*app.padmap);
            run_menu(app, buttons);
        } else {
            return answer.action;
        }
    }
}

PauseAnswer pause_screen(App& app) {
    Game& game = *app.game;
    game.pause();
    while (true) {
        Menu menu = pause_menu();
        const MenuAnswer answer = run_menu(app, menu);
        const std::string& action = answer.action;
        if (action == "resume" || action == "back") {
            app.say(std::string(PAUSE_RESUME), Weight::must_hear);
            game.resume();
            return {true, std::nullopt};
        }
        if (action == "restart") {
            app.say(std::string(PAUSE_RESTART), Weight::must_hear);
            // The level is still loaded and paused here, so its name can be read; false keeps the
            // headphones notice away on a retry.
            return {false, LevelToPlay{game.level_name(), false}};
        }
        if (action == "settings") {
            if (settings_loop(app) == "quit") return {};
            continue;
        }
        if (action == "main") {
            // The level is given up before the main menu opens, so from there on the only way back
            // into play is a newly chosen level.
            game.quit_level();
            const std::optional<std::string> level = main_menu_loop(app);
            if (!level) return {};
            return {false, LevelToPlay{*level, true}};
        }
        // Neither resume nor next is set, which play() takes as the end of the program.
        return {};
    }
}

std::optional<LevelToPlay> after_level(App& app) {
    Game& game = *app.game;
    // Copied before unload(), because the menu and the replay answer still need its names. The
    // outcome must be set: play() comes here only once the game has finished.
    const Outcome outcome = *game.outcome();
    game.unload();
    game.play_menu_atmos();

    Menu menu = [&] {
        if (outcome.kind == "end") return adios_menu();
        if (outcome.kind == "win") {
            // A win that names a level the game data lacks gets the menu without a next level,
            // rather than one that would fail to load.
            const bool next_exists = outcome.other && game.has_level(*outcome.other);
            return level_complete_menu(next_exists ? outcome.other : std::nullopt);
        }
        return level_failed_menu();
    }();
    while (true) {
        // The same menu object each time round, so it opens on the row the
        // player left it at.
        const MenuAnswer answer = run_menu(app, menu);
        const std::string& action = answer.action;
        if (action == "next" && answer.value) return LevelToPlay{*answer.value, false};
        if (action == "replay") return LevelToPlay{outcome.level, false};
        if (action == "levels") {
            const ListAnswer chosen = level_list(app);
            if (chosen.quit) return std::nullopt;
            if (chosen.level) return LevelToPlay{*chosen.level, true};
            continue;
        }
        if (action == "main") {
            const std::optional<std::string> level = main_menu_loop(app);
            if (!level) return std::nullopt;
            return LevelToPlay{*level, true};
        }
        if (action == "quit") return std::nullopt;
    }
}

}  // namespace quorrel
