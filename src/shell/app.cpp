/*
 * Passes what the screens say, show and play on to the reporter, the history and the game,
 * skipping whichever the record leaves unset. One pump is one menu frame: waiting speech and
 * warnings first, then input, then the clock, whose measured time drives the menus. Both warnings
 * go through say, so the repeat keys can bring them back.
 */
#include "shell/app.h"

#include <algorithm>

#include "audio/audio_engine.h"
#include "game/game.h"
#include "input/input_source.h"
#include "save/save_queue.h"
#include "save/settings.h"
#include "shell/file_notices.h"
#include "shell/frame_clock.h"
#include "shell/speech_history.h"
#include "speech/reporter.h"

namespace quorrel {

void App::say(const std::string& text, bool interrupt) {
    if (history) history->add(text);
    if (rep) rep->say(text, interrupt);
}

void App::say(const std::string& text, Weight weight) {
    if (history) history->add(text);
    if (rep) rep->say(text, weight);
}

void App::pace() {
    if (rep) rep->pace();
}

void App::show(const std::string& text) {
    if (rep) rep->show(text);
}

void App::ui(const std::string& name) {
    if (game) game->play_ui_sound(name);
}

void App::tell_save_failure() {
    if (!saves) return;
    if (const std::optional<SaveFailure> failure = saves->take_failure())
        say(save_failure_sentence(*failure), Weight::must_hear);
}

void App::watch_audio() {
    if (!engine || !engine->underran_too_often()) return;
    if (settings) settings->set_low_latency(false);
    say(LOW_LATENCY_UNDERRUNS, Weight::must_hear);
}

std::vector<InputTriple> App::pump() {
    pace();
    tell_save_failure();
    watch_audio();
    std::vector<InputTriple> events;
    if (src) events = src->poll();
    // Without a clock (a test driving the screens) frames take no time.
    const double dt = clock ? clock->tick() : 0.0;
    // After a stall of 0.4 seconds the menus move on by only 0.1; an ordinary frame of 0.01 counts
    // in full.
    if (game) game->menu_update(std::min(dt, FRAME_TIME_CAP));
    return events;
}

}  // namespace quorrel
