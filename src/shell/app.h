#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "speech/speech_order.h"
#include "util/random.h"

namespace quorrel {

class AudioEngine;
class FrameClock;
class Game;
class GameProgress;
class InputSource;
class KeyMap;
class PadMap;
class ReplayLog;
class Reporter;
class SaveQueue;
class Settings;
class SoundBank;
class SpeechHistory;
class UpdateService;
struct InputTriple;

// Every frame loop (menus, play, self-tests) runs at up to this many frames
// a second, and no frame advances game or menu time by more than the cap.
inline constexpr int FRAME_HZ = 100;
inline constexpr double FRAME_TIME_CAP = 0.1;

// Said when the sound card will not open with the low latency's buffers.
// OpenAL Soft takes its buffer sizes once per run, so normal takes effect at
// the next start.
inline constexpr const char* LOW_LATENCY_REFUSED =
    "The sound card would not play at low latency, so the game will play at normal latency from the next "
    "start.";
// Said once when the sound card keeps running dry at the low latency.
inline constexpr const char* LOW_LATENCY_UNDERRUNS =
    "The sound card could not keep up at low latency, so the game will play at normal latency from the next "
    "start.";

// The one record of a run, built once at start-up and handed to every
// screen. Fields are listed in the order they are made. The shell's builder
// owns the objects; the record only points at them, so tests and self-tests
// can fill in just what they use (an absent engine means no sound at all).
struct App {
    Reporter* rep = nullptr;
    std::filesystem::path base;  // the game data folder
    AudioEngine* engine = nullptr;
    KeyMap* keymap = nullptr;
    PadMap* padmap = nullptr;
    Settings* settings = nullptr;
    GameProgress* progress = nullptr;
    InputSource* src = nullptr;
    FrameClock* clock = nullptr;
    SoundBank* menu_bank = nullptr;
    Game* game = nullptr;
    UpdateService* updates = nullptr;
    // Whether this copy may update itself, and why not (the end of a
    // sentence). Unset, it never may.
    std::function<std::pair<bool, std::string>()> may_update;
    // Said where the main menu would offer to check for updates, when
    // something other than the game updates this copy; empty otherwise.
    std::string update_note;
    // Starts the hand-off of a staged update, throwing UpdateError; unset,
    // the update service's updater does it.
    std::function<void(const std::filesystem::path&, const std::vector<std::string>&)> hand_off;
    // Where each play of a level writes its inputs for a replay.
    ReplayLog* replay = nullptr;
    // The random draws of the levels, reseeded for every play so a replay
    // meets the same level.
    Rng* rng = nullptr;
    // What was said lately, for the repeat keys; absent, nothing is kept.
    SpeechHistory* history = nullptr;
    // Writes the player's files off the frame; unset, they are written at once.
    SaveQueue* saves = nullptr;
    // Where crash.log is written, for a level whose data cannot be read as
    // much as for a failure that ends the run; empty, nothing is logged.
    std::filesystem::path log_dir;

    bool update_started = false;  // the start-up update check has run
    bool update_offered = false;  // an update was offered this run
    bool restarting = false;      // quitting so an update can go in

    // Prints and speaks, by default cutting off the sentence before (unless
    // that one must be heard), and keeps the sentence for the repeat keys.
    void say(const std::string& text, bool interrupt = true);
    // A sentence the player must hear: errors, warnings, answers, what just
    // happened. The next screen's announcement follows it, never cuts it.
    void say(const std::string& text, Weight weight);
    // Only prints: detail that would be tedious to hear.
    void show(const std::string& text);
    // Plays an interface sound, flat and one at a time.
    void ui(const std::string& name);
    // Says, once a run, that a player's file could not be written.
    void tell_save_failure();
    // Reads the sound card's clock now and then (the engine's own pace); a
    // card that keeps running dry at the low latency gets the normal one
    // from the next start, and the player is told. Every frame loop calls
    // it (pump does).
    void watch_audio();
    // One frame outside play: the input's events, the frame waited out at
    // FRAME_HZ, and the menu clock advanced by the frame's (capped) time.
    std::vector<InputTriple> pump();
    // Hands over speech that waited for a must-hear sentence; every frame
    // loop calls it (pump does).
    void pace();
};

}  // namespace quorrel
