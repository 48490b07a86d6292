#pragma once

#include <functional>
#include <memory>

#include "shell/app.h"
#include "shell/file_notices.h"
#include "util/random.h"

namespace quorrel {

class AlSoundBank;
class ReplayLog;

// The interface sounds of the menus, by sound name and file under the game
// data folder; all flat, and the click trimmed of its leading silence.
struct UiFile {
    const char* name;
    const char* file;
    bool trim_lead;
};
inline constexpr UiFile UI_FILES[] = {
    {"click_button", "click_button.wav", true},
    {"back_button", "back_button.wav", false},
    {"start_button", "start_button.wav", false},
    {"whoosh Med", "whoosh Med.wav", false},
    {"brask_engine_splash", "quorrel_sounds/splash/brask_engine_splash.wav", false},
};

// Silences the listener while keeping the master volume: a volume key
// brings the sound back.
void mute_listener(AudioEngine* engine);

// Everything one run owns, made in the order the App lists it and taken
// down in reverse: the audio engine opened on the default device, the
// bindings, settings and progress from the player's files, the input
// window, the frame clock, the menu sounds and the game. `silent` (the
// QL_SILENT environment variable) mutes the listener once the engine is
// open. Any failure to build throws, leaving nothing open.
class Startup {
public:
    // Makes the input source over the run's bindings; by default the real
    // window and controller.
    using InputFactory = std::function<std::unique_ptr<InputSource>(KeyMap&, PadMap&)>;

    Startup(Reporter& rep, bool silent, const InputFactory& make_input = {});
    ~Startup();
    Startup(const Startup&) = delete;
    Startup& operator=(const Startup&) = delete;

    App& app() { return app_; }
    // What was wrong with the player's files as they were read.
    FileTrouble file_trouble() const;

    // Unloads the level, stops the menu atmosphere, closes the input and
    // the audio engine. Safe to call twice.
    void shut_down();

private:
    struct Parts;
    std::unique_ptr<Parts> parts_;
    App app_;
};

}  // namespace quorrel
