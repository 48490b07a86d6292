#pragma once

#include <optional>
#include <string>
#include <vector>

#include "input/action.h"
#include "input/input_triple.h"

namespace quorrel {

class KeyMap;
class PadMap;

// Where the player's presses enter the game. The shell owns one, polls it
// every frame, and hands its triples to whichever screen is showing; the
// rebinding screens use the captures. The running game reads the keyboard
// and a controller through SDL; tests drive the same screens from a script.
class InputSource {
public:
    static constexpr double CAPTURE_TIMEOUT = 10.0;

    virtual ~InputSource() = default;

    // Everything that happened since the last call. Never blocks.
    virtual std::vector<InputTriple> poll() = 0;
    // Waits up to `seconds` for something to poll, so that a loop can act
    // on a key as it comes instead of at its next frame; true when
    // something came. A source that cannot wait returns false at once and
    // leaves the waiting to the loop's own clock.
    virtual bool wait_for_input(double /*seconds*/) { return false; }
    // The action is held down on the keyboard or the controller.
    virtual bool is_held(ActionRef action) const = 0;
    // The controller stick's turning rate in -1 to 1, negative to the left;
    // 0 without a controller.
    virtual double turn_rate() const = 0;
    // One raw key name for the rebinding screen, before any binding gives it
    // a meaning. Nothing on Escape (the way out), a closed window or the
    // timeout.
    virtual std::optional<std::string> capture_key(double timeout = CAPTURE_TIMEOUT) = 0;
    // One controller button name, the name play listens for. Nothing on the
    // keyboard's Escape, a closed window or the timeout.
    virtual std::optional<std::string> capture_button(double timeout = CAPTURE_TIMEOUT) = 0;
    // The player closed the window.
    virtual bool quit_requested() const = 0;
    virtual void close() = 0;

    virtual KeyMap& keymap() = 0;
    virtual PadMap& padmap() = 0;

    virtual bool controller_connected() const = 0;
    // What the controller is and how to play with it, for the menus.
    virtual std::string describe_controller() const = 0;
    // Shakes a controller that can; true when the device took the request.
    virtual bool rumble(double strength = 1.0, double seconds = 0.4) = 0;
};

}  // namespace quorrel
