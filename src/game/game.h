#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "assets/hub_list.h"
#include "core/message_bus.h"
#include "core/subscriptions.h"
#include "game/game_clock.h"
#include "game/menu_audio.h"
#include "input/move_interpreter.h"
#include "save/progress.h"
#include "sound/sound.h"
#include "sound/sound_bank.h"
#include "util/random.h"

namespace quorrel {

class Level;
class Settings;

// A spoken keyboard or controller version of a recorded touch instruction:
// a fixed text, or one worked out when the line ends (the bindings may have
// changed since the game started).
using TutorialLine = std::variant<std::string, std::function<std::string()>>;
using TutorialLines = std::map<std::string, TutorialLine, std::less<>>;

// How a level ended: "win" (with the level it leads to), "lose" (the same
// level again) or "end" (the end of the game, nothing next).
struct Outcome {
    std::string kind;
    std::string level;
    std::optional<std::string> other;

    friend bool operator==(const Outcome&, const Outcome&) = default;
};

// What the game is made with. Everything but the data root and the bank
// factory may be left out: a headless run has no engine, no menu bank and
// nobody to speak to.
struct GameSetup {
    std::string bundle;                // the game data root
    GameProgress* progress = nullptr;  // absent: kept in memory for the run
    Settings* settings = nullptr;      // absent: the defaults (instructions on)
    BankFactory bank_factory;          // level name to a bank with its playlist
    SoundBank* menu_bank = nullptr;    // interface sounds by file stem
    std::function<void(const std::string&)> say;
    std::function<bool(double strength, double seconds)> rumble;
    // Puts the ears at the player (x, y, facing in degrees) and moves the
    // level's live sounds to where they now are. The game knows nothing of
    // the audio engine itself; a headless run leaves this out.
    std::function<void(double x, double y, double bearing_degrees, const std::vector<SoundPtr>& live)>
        place_listener;
    TutorialLines tutorial_lines;
    Rng* rng = nullptr;  // handed to every level
    // Wall clock in seconds; a monotonic high-resolution clock by default.
    std::function<double()> wall;
    // Told the new game time at the start of every 10 ms step, before the
    // level sees it: sounds that play on a simulated clock follow it here.
    std::function<void(double now)> on_step;
};

// The object around the levels, made once at start-up and kept to the end.
// It owns the bus and the move interpreter, which outlive every level; the
// current level and its bank; game time and its 10 ms clock; the outcome
// of the level just played; the skip control for narration; and the sounds
// heard on the menus.
class Game {
public:
    static constexpr double SKIP_BUTTON_DELAY = 6.2;
    static constexpr const char* SKIP_CLICK = "click_button";
    // Heard when a line becomes skippable, so the player knows Enter will
    // work now; with spoken cues on, the word is said instead.
    static constexpr const char* SKIP_CUE = "start_button";
    static constexpr const char* SKIP_CUE_WORD = "Skippable.";
    static constexpr const char* SPLASH_SOUND = "brask_engine_splash";
    static constexpr double ATMOS_FADE_IN = MenuAudio::ATMOS_FADE_IN;
    static constexpr double QUIT_ATMOS_DELAY = 1.0;
    static constexpr double STEP = GameClock::STEP;
    static constexpr double TICK = GameClock::TICK;

    explicit Game(GameSetup setup);
    ~Game();
    Game(const Game&) = delete;
    Game& operator=(const Game&) = delete;

    // True when the game data holds the level's map.
    bool has_level(const std::string& name) const;
    // The level list's spoken name for a file name, else the name itself.
    std::string title(const std::string& name) const;

    // Builds the level inside its own bus scope, decodes its sounds and
    // delivers what the build queued. A level that cannot be read throws,
    // and leaves no level loaded.
    Level& load(const std::string& name);
    // Drops the level, its subscriptions, its bank and everything pending
    // on the bus; the game's and the interpreter's subscriptions stay.
    void unload();

    // Advances game time by a frame's elapsed seconds, in 10 ms steps.
    void update(double dt);
    // Puts the listener at the player (when something listens, with a level
    // and a player).
    void sync_listener();
    bool finished() const { return outcome_.has_value(); }

    void pause();
    void resume();

    // The skip control's clock: runs through play, menus and loading alike.
    double sitting_now() const;
    // The headphones notice goes up: the skip control's wait starts here.
    void show_headphones();
    // Offers narration a skip when the control is up; false otherwise.
    bool skip();

    void play_ui_sound(const std::string& name) { menu_.play_ui_sound(name); }
    std::vector<SoundPtr> play_menu_atmos() { return menu_.play_atmos(); }
    void stop_menu_atmos() { menu_.stop_atmos(); }
    void call_menu_later(double delay, std::function<void()> fn) { menu_.call_later(delay, std::move(fn)); }
    void menu_update(double dt) { menu_.update(dt); }
    // The pause menu's way back to the main menu: the atmosphere follows a
    // second of menu time later, unless a level is loaded first.
    void quit_level();

    MessageBus& bus() { return bus_; }
    MoveInterpretor& interpreter() { return interpreter_; }
    Level* level() const { return level_.get(); }
    SoundBank* bank() const { return bank_.get(); }
    const std::string& level_name() const { return level_name_; }
    const std::vector<LevelEntry>& hub() const { return hub_; }
    const std::optional<Outcome>& outcome() const { return outcome_; }
    bool skip_button() const { return skip_button_; }
    double now() const { return clock_.now(); }
    double menu_now() const { return menu_.now(); }
    double load_time() const { return load_time_; }
    std::optional<double> headphones_time() const { return headphones_time_; }
    MenuAudio& menu() { return menu_; }
    const GameClock& clock() const { return clock_; }
    GameProgress& progress() { return *progress_; }
    const std::function<bool(double, double)>& rumble() const { return rumble_; }

private:
    void on_load_level_with_name(const Params& params);
    void on_present_adios();
    void on_show_skip_button();
    void offer_skip();
    void on_line_ended(const std::string& sound_name);

    std::string bundle_;
    std::unique_ptr<GameProgress> own_progress_;
    GameProgress* progress_;
    Settings* settings_;
    BankFactory bank_factory_;
    std::function<void(const std::string&)> say_;
    std::function<bool(double, double)> rumble_;
    std::function<void(double, double, double, const std::vector<SoundPtr>&)> place_listener_;
    TutorialLines tutorial_lines_;
    Rng* rng_;
    std::function<double()> wall_;
    std::function<void(double)> on_step_;

    MessageBus bus_;
    MoveInterpretor interpreter_;
    std::vector<LevelEntry> hub_;
    // Declared before the level, so the level goes first.
    std::unique_ptr<SoundBank> bank_;
    std::unique_ptr<Level> level_;
    std::string scope_key_;
    int levels_loaded_ = 0;
    std::string level_name_;
    std::optional<Outcome> outcome_;
    bool skip_button_ = false;
    GameClock clock_;
    std::optional<double> headphones_time_;
    double load_time_ = 0.0;
    std::vector<SoundPtr> paused_sounds_;
    MenuAudio menu_;
    Subscriptions subscriptions_{bus_, this};  // last: goes first
};

}  // namespace quorrel
