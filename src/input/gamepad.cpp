/*
 * Turns one SDL device into named presses and releases of actions, plus a turning rate. Either
 * controller_ or joystick_ is open, not both, and that choice decides which events and axes are
 * read. Button and hat events enter through handle, while triggers are axes and need
 * poll_triggers; both end in emit, which looks up the bound actions and keeps held_ in step. hat_
 * and trigger_pressed_ remember the last state, so only changes produce output.
 */
#include "input/gamepad.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>

namespace quorrel {

namespace {

// SDL's game-controller buttons, by their enumeration value.
constexpr std::array<std::pair<SDL_GameControllerButton, std::string_view>, 15> DATABASE_BUTTONS = {{
    {SDL_CONTROLLER_BUTTON_A, "a"},
    {SDL_CONTROLLER_BUTTON_B, "b"},
    {SDL_CONTROLLER_BUTTON_X, "x"},
    {SDL_CONTROLLER_BUTTON_Y, "y"},
    {SDL_CONTROLLER_BUTTON_BACK, "back"},
    {SDL_CONTROLLER_BUTTON_GUIDE, "guide"},
    {SDL_CONTROLLER_BUTTON_START, "start"},
    {SDL_CONTROLLER_BUTTON_LEFTSTICK, "leftstick"},
    {SDL_CONTROLLER_BUTTON_RIGHTSTICK, "rightstick"},
    {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, "leftshoulder"},
    {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, "rightshoulder"},
    {SDL_CONTROLLER_BUTTON_DPAD_UP, "dpup"},
    {SDL_CONTROLLER_BUTTON_DPAD_DOWN, "dpdown"},
    {SDL_CONTROLLER_BUTTON_DPAD_LEFT, "dpleft"},
    {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, "dpright"},
}};

// Same names as the d-pad entries in DATABASE_BUTTONS, so one binding serves a pad read either
// way.
constexpr std::array<std::pair<std::uint8_t, std::string_view>, 4> FALLBACK_HAT_NAMES = {{
    {SDL_HAT_LEFT, "dpleft"},
    {SDL_HAT_RIGHT, "dpright"},
    {SDL_HAT_UP, "dpup"},
    {SDL_HAT_DOWN, "dpdown"},
}};

// Same order as FALLBACK_TRIGGER_AXES: one index picks the axis here and the name there, so
// swapping these would swap the feet on a recognised pad.
constexpr std::array<SDL_GameControllerAxis, 2> DATABASE_TRIGGER_AXES = {SDL_CONTROLLER_AXIS_TRIGGERLEFT,
                                                                         SDL_CONTROLLER_AXIS_TRIGGERRIGHT};

}  // namespace

// Tries the controller subsystem, then plain joysticks, and records which one started so the
// destructor quits exactly that one. Returning early leaves both handles null, which the other
// methods treat as no pad.
Gamepad::Gamepad(PadMap* padmap) : padmap_(padmap ? padmap : &own_padmap_) {
    // Without the database every pad is read by raw numbers.
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0) {
        subsystems_ = SDL_INIT_GAMECONTROLLER;
    } else if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) == 0) {
        subsystems_ = SDL_INIT_JOYSTICK;
    } else {
        return;
    }
    if (SDL_NumJoysticks() < 1) return;
    if (subsystems_ == SDL_INIT_GAMECONTROLLER && SDL_IsGameController(0)) {
        controller_ = SDL_GameControllerOpen(0);
        if (controller_) {
            const char* n = SDL_GameControllerName(controller_);
            name_ = n && *n ? n : "controller";
            // Events carry the instance id, not the device index 0 used for opening, so this is
            // what event.which is compared with.
            instance_ = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(controller_));
            return;
        }
    }
    // Also reached when the database knows the pad but opening it as a controller failed.
    joystick_ = SDL_JoystickOpen(0);
    if (!joystick_) return;
    const char* n = SDL_JoystickName(joystick_);
    name_ = n ? n : "";
    instance_ = SDL_JoystickInstanceID(joystick_);
}

Gamepad::~Gamepad() {
    close();
    if (subsystems_ != 0) SDL_QuitSubSystem(subsystems_);
}

// Clearing the handles makes a second call harmless, as when the destructor follows an explicit
// close, and turns connected() false.
void Gamepad::close() {
    if (controller_) SDL_GameControllerClose(controller_);
    if (joystick_) SDL_JoystickClose(joystick_);
    controller_ = nullptr;
    joystick_ = nullptr;
    instance_ = -1;
}

// SDL can report one press of a recognised pad both as a controller and as a joystick event. Each
// kind is accepted only with its own handle open, so the press is named once. A raw button
// numbered 10 or more has no name and yields empty text.
std::string Gamepad::button_name(const SDL_Event& event) const {
    if (controller_ && (event.type == SDL_CONTROLLERBUTTONDOWN || event.type == SDL_CONTROLLERBUTTONUP) &&
        event.cbutton.which == instance_) {
        for (const auto& [button, name] : DATABASE_BUTTONS) {
            if (button == event.cbutton.button) return std::string(name);
        }
    }
    if (joystick_ && (event.type == SDL_JOYBUTTONDOWN || event.type == SDL_JOYBUTTONUP) &&
        event.jbutton.which == instance_ && event.jbutton.button < FALLBACK_BUTTON_NAMES.size()) {
        return std::string(FALLBACK_BUTTON_NAMES[event.jbutton.button]);
    }
    return {};
}

// One button may serve several actions, and each gets its own triple with the same stamp. held_
// must be updated before the action's text is moved into the triple.
void Gamepad::emit(const std::string& button, std::string_view phase, double stamp,
                   std::vector<InputTriple>& out) {
    if (button.empty()) return;
    for (std::string& action : padmap_->actions_for(button)) {
        if (phase == PHASE_DOWN) {
            held_.insert(action);
        } else {
            held_.erase(action);
        }
        out.push_back({std::move(action), std::string(phase), stamp});
    }
}

std::vector<InputTriple> Gamepad::handle(const SDL_Event& event, double stamp) {
    std::vector<InputTriple> out;
    if (!connected()) return out;
    switch (event.type) {
        case SDL_CONTROLLERBUTTONDOWN:
        case SDL_JOYBUTTONDOWN:
            emit(button_name(event), PHASE_DOWN, stamp, out);
            break;
        case SDL_CONTROLLERBUTTONUP:
        case SDL_JOYBUTTONUP:
            emit(button_name(event), PHASE_UP, stamp, out);
            break;
        case SDL_JOYHATMOTION: {
            // A recognised pad reports its d-pad as buttons already.
            if (!joystick_ || event.jhat.which != instance_ || event.jhat.hat != 0) break;
            const std::string before = hat_name(hat_);
            const std::string after = hat_name(event.jhat.value);
            // Stored even when the position has no name, so the next motion is compared with where
            // the hat really was. Going from left (8) through up-left (9) to up (1) gives the
            // release of dpleft at 9 and the press of dpup at 1.
            hat_ = event.jhat.value;
            // Through a diagonal the first direction is let go and nothing is
            // pressed until the hat reaches another named position.
            if (!before.empty() && before != after) emit(before, PHASE_UP, stamp, out);
            if (!after.empty() && after != before) emit(after, PHASE_DOWN, stamp, out);
            break;
        }
        default:
            break;
    }
    return out;
}

// Raw values run from -32768 to 32767, so the lowest would give slightly less than -1 without the
// clamp.
double Gamepad::scaled_axis(int raw) { return std::clamp(static_cast<double>(raw) / 32767.0, -1.0, 1.0); }

double Gamepad::trigger_value(std::size_t trigger) const {
    if (controller_) {
        return std::clamp(scaled_axis(SDL_GameControllerGetAxis(controller_, DATABASE_TRIGGER_AXES[trigger])),
                          0.0, 1.0);
    }
    if (joystick_) {
        const int axis = FALLBACK_TRIGGER_AXES[trigger].second;
        // On a pad with four axes, numbers 4 and 5 do not exist and both triggers read as at rest.
        if (axis >= SDL_JoystickNumAxes(joystick_)) return 0.0;
        return scaled_axis(SDL_JoystickGetAxis(joystick_, axis));
    }
    return 0.0;
}

// Between the two thresholds the old state holds: a pull to 0.5 presses, easing to 0.4 changes
// nothing, and 0.35 releases.
std::optional<bool> Gamepad::trigger_edge(bool pressed, double pulled) {
    if (!pressed && pulled >= TRIGGER_PRESS) return true;
    if (pressed && pulled <= TRIGGER_RELEASE) return false;
    return std::nullopt;
}

std::vector<InputTriple> Gamepad::poll_triggers() {
    std::vector<InputTriple> out;
    if (!connected()) return out;
    // The press is stamped when the poll notices it, so a trigger foot lands
    // like a key.
    const double stamp = input_stamp();
    for (std::size_t t = 0; t < FALLBACK_TRIGGER_AXES.size(); ++t) {
        const std::optional<bool> edge = trigger_edge(trigger_pressed_[t], trigger_value(t));
        if (!edge) continue;
        // Remembering the edge makes a trigger held over many frames give a single press.
        trigger_pressed_[t] = *edge;
        emit(std::string(FALLBACK_TRIGGER_AXES[t].first), *edge ? PHASE_DOWN : PHASE_UP, stamp, out);
    }
    return out;
}

// Reads the level now and leaves trigger_pressed_ alone, so without mark_trigger_pressed the next
// poll would report the same pull as a new press.
std::string Gamepad::pressed_trigger() const {
    for (std::size_t t = 0; t < FALLBACK_TRIGGER_AXES.size(); ++t) {
        if (trigger_value(t) >= TRIGGER_PRESS) return std::string(FALLBACK_TRIGGER_AXES[t].first);
    }
    return {};
}

void Gamepad::mark_trigger_pressed(std::string_view trigger) {
    for (std::size_t t = 0; t < FALLBACK_TRIGGER_AXES.size(); ++t) {
        if (FALLBACK_TRIGGER_AXES[t].first == trigger) trigger_pressed_[t] = true;
    }
}

// Compares whole positions rather than testing bits, so a diagonal such as 9 (up 1 plus left 8)
// matches no entry and is empty, like the centre.
std::string Gamepad::hat_name(std::uint8_t position) {
    for (const auto& [hat, name] : FALLBACK_HAT_NAMES) {
        if (hat == position) return std::string(name);
    }
    return {};
}

double Gamepad::stick_rate(double deflection) {
    const double magnitude = std::abs(deflection);
    if (!(magnitude >= DEAD_ZONE)) return 0.0;
    return std::copysign(std::min((magnitude - DEAD_ZONE) / (1.0 - DEAD_ZONE), 1.0), deflection);
}

// With no pad, or a raw one lacking the axis, v stays 0 and the dead zone returns 0.
double Gamepad::turn_rate() const {
    double v = 0.0;
    if (controller_) {
        v = scaled_axis(SDL_GameControllerGetAxis(controller_, SDL_CONTROLLER_AXIS_LEFTX));
    } else if (joystick_ && FALLBACK_LEFT_X_AXIS < SDL_JoystickNumAxes(joystick_)) {
        v = scaled_axis(SDL_JoystickGetAxis(joystick_, FALLBACK_LEFT_X_AXIS));
    }
    return stick_rate(v);
}

std::string Gamepad::describe() const {
    if (!connected()) return "No controller found.";
    std::string text = "Controller: " + (name_.empty() ? std::string("controller") : name_) +
                       ". Your feet are " + padmap_->describe(Action::FOOT_LEFT) + " and " +
                       padmap_->describe(Action::FOOT_RIGHT) + ". The left stick turns you. " +
                       padmap_->describe(Action::CONFIRM) + " selects, " + padmap_->describe(Action::CANCEL) +
                       " goes back, " + padmap_->describe(Action::PAUSE) + " pauses.";
    if (!recognised()) {
        text +=
            " This pad is not in the controller database, so the buttons are a best guess at an Xbox "
            "layout.";
    }
    return text;
}

bool Gamepad::rumble(double strength, double seconds) {
    if (!controller_ || !(strength >= 0.0) || !(seconds >= 0.0)) return false;
    const auto motor = static_cast<Uint16>(std::lround(std::min(strength, 1.0) * 0xFFFF));
    // The cap of an hour keeps the milliseconds at 3,600,000 or less, well inside 32 bits even for
    // an infinite duration.
    const auto ms = static_cast<Uint32>(std::lround(std::min(seconds, 3600.0) * 1000.0));
    return SDL_GameControllerRumble(controller_, motor, motor, ms) == 0;
}

}  // namespace quorrel
