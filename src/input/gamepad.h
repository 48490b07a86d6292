#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "input/action.h"
#include "input/input_triple.h"
#include "input/pad_map.h"

struct _SDL_GameController;
struct _SDL_Joystick;
union SDL_Event;

namespace quorrel {

// One connected game controller, read through SDL's game-controller
// database when it knows the pad, else by raw joystick numbers laid out like
// an Xbox pad. Walking is two discrete alternating presses whose timing
// matters, so the feet are the triggers read as presses; turning is the left
// stick's deflection. Only device 0 is used, and only at construction: a
// controller plugged in later is not picked up, one unplugged simply falls
// silent. With no controller (or no SDL joystick support) every reading is
// at rest and the game plays from the keyboard.
class Gamepad {
public:
    static constexpr double DEAD_ZONE = 0.25;
    static constexpr double TRIGGER_PRESS = 0.5;
    // Below the press point, so a trigger resting near it does not chatter.
    static constexpr double TRIGGER_RELEASE = 0.35;

    static constexpr std::array<std::pair<std::string_view, int>, 2> FALLBACK_TRIGGER_AXES = {{
        {"lefttrigger", 4},
        {"righttrigger", 5},
    }};
    // Indexed by raw button number.
    static constexpr std::array<std::string_view, 10> FALLBACK_BUTTON_NAMES = {
        "a", "b", "x", "y", "leftshoulder", "rightshoulder", "back", "start", "leftstick", "rightstick",
    };
    static constexpr int FALLBACK_LEFT_X_AXIS = 0;

    // Hat positions as SDL's bit masks (up 1, right 2, down 4, left 8).
    static constexpr std::uint8_t HAT_CENTRED = 0;

    // Opens device 0. Reads and rebinds `padmap` when given (it must outlive
    // the pad), else its own defaults.
    explicit Gamepad(PadMap* padmap = nullptr);
    ~Gamepad();
    Gamepad(const Gamepad&) = delete;
    Gamepad& operator=(const Gamepad&) = delete;

    bool connected() const { return controller_ != nullptr || joystick_ != nullptr; }
    // Opened through the game-controller database.
    bool recognised() const { return controller_ != nullptr; }
    const std::string& name() const { return name_; }
    PadMap& padmap() { return *padmap_; }
    const PadMap& padmap() const { return *padmap_; }

    // The bindable name of a button event of the kind this pad is read by;
    // empty for anything else. Play and the rebinding capture both use it, so
    // what is pressed to bind is what play listens for.
    std::string button_name(const SDL_Event& event) const;
    // The triples one event makes, all carrying `stamp`.
    std::vector<InputTriple> handle(const SDL_Event& event, double stamp);
    std::vector<InputTriple> handle(const SDL_Event& event) { return handle(event, input_stamp()); }
    // The triggers turned into presses and releases, once a frame.
    std::vector<InputTriple> poll_triggers();
    // "lefttrigger" or "righttrigger" when that one is pulled to the press
    // point now (left first), else empty.
    std::string pressed_trigger() const;
    double turn_rate() const;
    bool is_held(ActionRef action) const { return held_.find(action.value()) != held_.end(); }
    std::string describe() const;
    bool rumble(double strength = 1.0, double seconds = 0.4);
    void close();

    // For the button capture: a hat direction taken there becomes the pad's
    // position, and a trigger taken there counts as down, so letting go
    // later gives only the release.
    void set_hat(std::uint8_t position) { hat_ = position; }
    void mark_trigger_pressed(std::string_view trigger);

    // The pure readings, on values already scaled to -1..1 (0..1 for
    // triggers).
    static std::string hat_name(std::uint8_t position);
    static double stick_rate(double deflection);
    // The trigger's new pressed state, or nothing when it stays as it was.
    static std::optional<bool> trigger_edge(bool pressed, double pulled);
    // An SDL axis value on -1..1.
    static double scaled_axis(int raw);

private:
    double trigger_value(std::size_t trigger) const;
    void emit(const std::string& button, std::string_view phase, double stamp, std::vector<InputTriple>& out);

    PadMap own_padmap_;
    PadMap* padmap_;
    _SDL_GameController* controller_ = nullptr;
    _SDL_Joystick* joystick_ = nullptr;
    int instance_ = -1;
    std::uint32_t subsystems_ = 0;  // the SDL subsystems this pad started
    std::string name_;
    std::set<std::string, std::less<>> held_;
    std::uint8_t hat_ = HAT_CENTRED;
    std::array<bool, 2> trigger_pressed_ = {false, false};
};

}  // namespace quorrel
