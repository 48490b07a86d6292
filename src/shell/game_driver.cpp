/*
 * Plays a loaded level without a person. foot() and turn() act on the move interpreter at the
 * game's present time and then update the event bus, while step() is what lets time pass, by
 * running idle frames. The level and player are looked up afresh on each call, and a missing one
 * throws.
 */
#include "shell/game_driver.h"

#include <algorithm>
#include <stdexcept>

#include "entities/player.h"
#include "game/game.h"
#include "input/input_source.h"
#include "shell/app.h"
#include "shell/frame_clock.h"
#include "world/level.h"

namespace quorrel {

double run_idle_frame(App& app) {
    if (app.src) app.src->poll();
    const double dt = app.clock->tick();
    app.game->update(std::min(dt, FRAME_TIME_CAP));
    return dt;
}

Level& GameDriver::level() {
    Level* level = app_.game->level();
    if (!level) throw std::logic_error("the automatic player has no level to play");
    return *level;
}

Player& GameDriver::player() {
    Player* player = level().player();
    if (!player) throw std::logic_error("the automatic player's level has no player");
    return *player;
}

MoveInterpretor& GameDriver::interpreter() { return app_.game->interpreter(); }

double GameDriver::now() const { return app_.game->now(); }

bool GameDriver::foot(std::string_view which) {
    Game& game = *app_.game;
    game.bus().set_now(game.now());
    bool stepped = false;
    // The release follows only an accepted press, and at the same game time; a refused press
    // reports no step.
    if (game.interpreter().foot_pressed(which)) stepped = game.interpreter().foot_released(which, game.now());
    game.bus().update(game.now());
    return stepped;
}

bool GameDriver::turn(double radians) {
    Game& game = *app_.game;
    const bool allowed = game.interpreter().rotate_by(radians);
    game.bus().update(game.now());
    return allowed;
}

void GameDriver::step(double dt) {
    // Asked for 0.025 s with 0.010 s frames, three frames run and 0.005 is owed, so the next 0.025
    // aims for 0.020. If the debt exceeds dt, no frame runs and the debt just shrinks.
    double left = dt - overrun_;
    while (left > 0.0 && !app_.game->finished()) left -= run_idle_frame(app_);
    overrun_ = std::max(0.0, -left);
}

}  // namespace quorrel
