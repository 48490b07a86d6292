/*
 * Runs levels one at a time on a fixed-step clock and decides how each one ended. load() clears
 * away the previous level and builds the next inside its own bus scope; update() then turns frame
 * time into steps that drive sounds, level ticks and the bus, in that order. Bus messages come
 * back through the handlers at the end, which record the outcome and raise or lower the skip
 * offer. The outcome is left for the caller to act on, as no handler here loads the next level.
 */
#include "game/game.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "assets/data_layer.h"
#include "assets/level_map.h"
#include "core/messages.h"
#include "entities/player.h"
#include "save/settings.h"
#include "util/data_names.h"
#include "world/level.h"

namespace quorrel {

namespace {

// Default for wall_ when the setup brings no clock. Its zero point is arbitrary, so only
// differences between two readings mean anything.
double steady_seconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

// progress_ reads own_progress_, so own_progress_ has to stay declared first. A progress store
// handed in is borrowed and must outlive the game.
Game::Game(GameSetup setup)
    : bundle_(std::move(setup.bundle)),
      own_progress_(setup.progress ? nullptr : std::make_unique<InMemoryProgress>()),
      progress_(setup.progress ? setup.progress : own_progress_.get()),
      settings_(setup.settings),
      bank_factory_(std::move(setup.bank_factory)),
      say_(std::move(setup.say)),
      rumble_(std::move(setup.rumble)),
      place_listener_(std::move(setup.place_listener)),
      tutorial_lines_(std::move(setup.tutorial_lines)),
      rng_(setup.rng),
      wall_(setup.wall ? std::move(setup.wall) : std::function<double()>(steady_seconds)),
      on_step_(std::move(setup.on_step)),
      interpreter_(bus_),
      hub_(load_hub_list(bundle_)),
      menu_(setup.menu_bank, bank_factory_, progress_) {
    // Made before any level, so the game hears how a level ends before the
    // level does; outside any scope, so these last as long as the game.
    bus_.subscribe(msg::TAV_MESSAGE_LoadLevelWithName, this,
                   [this](const Params& p) { on_load_level_with_name(p); });
    bus_.subscribe(msg::TAV_MESSAGE_PresentAdiosVC, this, [this] { on_present_adios(); });
    bus_.subscribe(msg::TAV_MESSAGE_ShowSkipButton, this, [this] { on_show_skip_button(); });
    bus_.subscribe(msg::TAV_MESSAGE_RemoveFullScreenImage, this, [this] { skip_button_ = false; });
}

Game::~Game() { unload(); }

// The name is tested before a path is built from it, so a name that isn't plain never reaches the
// disk.
bool Game::has_level(const std::string& name) const {
    return is_plain_name(name) && isfile(level_path(bundle_, name));
}

std::string Game::title(const std::string& name) const {
    for (const LevelEntry& e : hub_) {
        if (e.file_name == name) return e.alt_name;
    }
    return name;
}

// The old level and outcome are gone before anything can fail, so a throw doesn't bring the
// previous level back.
Level& Game::load(const std::string& name) {
    unload();
    outcome_.reset();
    skip_button_ = false;
    level_name_ = name;
    menu_.stop_atmos();

    if (!bank_factory_) throw std::logic_error("the game has no way to make a sound bank");
    bank_ = bank_factory_(name);
    if (!bank_) throw std::logic_error("no sound bank for level " + name);

    // The counter keeps keys distinct even when the same level is loaded again after a loss.
    scope_key_ = "level#" + std::to_string(++levels_loaded_);
    try {
        auto scope = bus_.scope(scope_key_);
        level_ = std::make_unique<Level>(bus_, *bank_, progress_, rng_);
        level_->on_line_ended = [this](const std::string& sound_name) { on_line_ended(sound_name); };
        // The new level starts with no step pending and nothing allowed
        // until its own data opens the controls.
        interpreter_.lock_controls();
        interpreter_.forget_last_foot();
        // Game time stands still during a load, so its length is taken from the wall clock and
        // added to what sitting_now() reports.
        const double started = wall_();
        level_->load(level_path(bundle_, name), name);
        bank_->preload_all();
        progress_->save_last_playlist(name);
        load_time_ += std::max(0.0, wall_() - started);
        clock_.restart_level_time();
    } catch (...) {
        // Half a level is no level: its subscriptions and sounds go with it.
        unload();
        throw;
    }
    bus_.update(now());
    return *level_;
}

// The level goes before its scope and bank, since it was built on references to the bus and the
// bank. Calling this with nothing loaded is fine: each step checks or clears what is there.
void Game::unload() {
    if (level_) {
        level_->shutdown();
        level_.reset();
    }
    if (!scope_key_.empty()) {
        bus_.drop_scope(scope_key_);
        scope_key_.clear();
    }
    paused_sounds_.clear();
    if (bank_) {
        bank_->stop_all();
        bank_.reset();
    }
    bus_.clear();
}

void Game::update(double dt) {
    // A frame of 0.025 s gives two steps and carries 0.005 s into the next frame.
    const long long steps = clock_.take_frame(dt);
    for (long long i = 0; i < steps; ++i) {
        const double t = clock_.advance_step();
        if (on_step_) on_step_(t);
        bus_.set_now(t);
        // The bus runs on while paused, so delayed entries keep falling due;
        // the level's sounds and its tick hold.
        if (level_ && !level_->paused) {
            level_->monitors().advance(STEP);
            // Ten steps of 0.01 s make one 0.1 s tick. level_ is checked again before each tick,
            // so the loop stops if the level has gone.
            for (int ticks = clock_.add_level_time(STEP); ticks > 0 && level_; --ticks) level_->tick();
        }
        bus_.update(t);
    }
    // Once per frame, after all its steps, so the listener gets the final position.
    sync_listener();
}

void Game::sync_listener() {
    if (!place_listener_ || !level_ || !bank_) return;
    const Player* player = level_->player();
    if (!player) return;
    place_listener_(player->position().x, player->position().y, player->bearing_degrees(),
                    bank_->live_sounds());
}

void Game::pause() {
    if (!level_ || level_->paused) return;
    level_->pause();
    // The level holds its agents' and player's sounds; whatever else the
    // bank is still playing (a spatial sound, a prompt) holds here.
    if (!bank_) return;
    for (const SoundPtr& sound : bank_->live_sounds()) {
        // Sounds already silent are left out of the list, so resume() doesn't start them.
        if (sound->playing()) {
            sound->pause();
            paused_sounds_.push_back(sound);
        }
    }
}

void Game::resume() {
    if (!level_ || !level_->paused) return;
    level_->resume(now());
    for (const SoundPtr& sound : paused_sounds_) sound->resume();
    paused_sounds_.clear();
}

double Game::sitting_now() const { return now() + menu_.now() + load_time_; }

void Game::show_headphones() { headphones_time_ = sitting_now(); }

bool Game::skip() {
    if (!skip_button_) return false;
    bus_.post(msg::TAV_INPUT_DoubleTap);
    // Lowered before the bus delivers the tap, so an offer raised during that delivery stands.
    skip_button_ = false;
    play_ui_sound(SKIP_CLICK);
    bus_.update(now());
    return true;
}

void Game::quit_level() {
    unload();
    // A load in the meantime cancels this, because stop_atmos() drops pending menu timers.
    call_menu_later(QUIT_ATMOS_DELAY, [this] { play_menu_atmos(); });
}

void Game::on_load_level_with_name(const Params& params) {
    show_headphones();
    interpreter_.lock_controls();
    const std::string name = params.text("name");
    // The first outcome stands; later requests still restart the headphones time and lock the
    // controls.
    if (name.empty() || outcome_) return;
    if (name != level_name_) {
        // Progress hears of wins only; a request for the current level counts as a loss and
        // records nothing.
        progress_->player_did_win_level(level_name_, name);
        outcome_ = Outcome{"win", level_name_, name};
    } else {
        outcome_ = Outcome{"lose", level_name_, level_name_};
    }
}

void Game::on_present_adios() {
    if (!outcome_) outcome_ = Outcome{"end", level_name_, std::nullopt};
}

void Game::on_show_skip_button() {
    // With the notice shown at 10.0 and the request at 12.0, 2.0 s have passed and 4.2 s remain.
    // Without a notice the offer is immediate.
    const double wait = headphones_time_ ? SKIP_BUTTON_DELAY - (sitting_now() - *headphones_time_) : 0.0;
    if (wait > 0.0) {
        bus_.call_after(wait, this, [this] { offer_skip(); });
    } else {
        offer_skip();
    }
}

void Game::offer_skip() {
    // An offer already standing was cued when it was made.
    if (skip_button_) return;
    skip_button_ = true;
    if (settings_ && settings_->spoken_cues()) {
        if (say_) say_(SKIP_CUE_WORD);
    } else {
        play_ui_sound(SKIP_CUE);
    }
}

// Without settings the instructions count as on. Lines with no entry in the table pass in silence.
void Game::on_line_ended(const std::string& sound_name) {
    if (settings_ && !settings_->pc_instructions()) return;
    auto it = tutorial_lines_.find(sound_name);
    if (it == tutorial_lines_.end()) return;
    const std::string text = std::visit(
        [](const auto& line) -> std::string {
            if constexpr (std::is_same_v<std::decay_t<decltype(line)>, std::string>) {
                return line;
            } else {
                return line ? line() : std::string();
            }
        },
        it->second);
    if (say_) say_(text);
}

}  // namespace quorrel
