#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "input/gamepad.h"
#include "input/input_source.h"
#include "input/key_map.h"
#include "input/pad_map.h"

struct SDL_Window;

namespace quorrel {

// The keyboard cannot be read: there is no window that can receive keys.
struct InputUnavailable : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The keyboard and a controller through SDL. SDL delivers key events only to
// a window of its own, so one is opened (nothing is ever drawn in it). Every
// event is stamped as it comes off SDL's queue, and every triple that event
// produces shares the stamp.
class SdlInput : public InputSource {
public:
    static constexpr int WIDTH = 640;
    static constexpr int HEIGHT = 200;
    static constexpr std::string_view TITLE = "The Quorrel";

    // Uses the caller's maps (they must outlive the source) or loads the
    // player's files for the ones not given. Throws InputUnavailable when no
    // window able to receive keys can be opened, rather than sit deaf.
    explicit SdlInput(KeyMap* keymap = nullptr, std::string_view title = TITLE, PadMap* padmap = nullptr);
    ~SdlInput() override;
    SdlInput(const SdlInput&) = delete;
    SdlInput& operator=(const SdlInput&) = delete;

    // SDL's name of the key code, lower-cased; "page up" and "page down"
    // spelt as words like every other named key. Empty for a key SDL cannot
    // name.
    static std::string key_name(std::int32_t keycode);

    std::vector<InputTriple> poll() override;
    bool wait_for_input(double seconds) override;
    bool is_held(ActionRef action) const override;
    double turn_rate() const override { return pad_.turn_rate(); }
    std::optional<std::string> capture_key(double timeout = CAPTURE_TIMEOUT) override;
    std::optional<std::string> capture_button(double timeout = CAPTURE_TIMEOUT) override;
    bool quit_requested() const override { return quit_requested_; }
    void close() override;
    KeyMap& keymap() override { return *keymap_; }
    PadMap& padmap() override { return *padmap_; }
    bool controller_connected() const override { return pad_.connected(); }
    std::string describe_controller() const override { return pad_.describe(); }
    bool rumble(double strength = 1.0, double seconds = 0.4) override {
        return pad_.rumble(strength, seconds);
    }

    Gamepad& pad() { return pad_; }

private:
    // Takes what is waiting without reporting it, keeping what is held up to
    // date; a close request is kept. False when the window was closed.
    bool discard_waiting();
    void key_event(std::int32_t keycode, bool down, double stamp, std::vector<InputTriple>* out);

    std::optional<KeyMap> own_keymap_;
    std::optional<PadMap> own_padmap_;
    KeyMap* keymap_;
    PadMap* padmap_;
    Gamepad pad_;
    bool video_ = false;
    SDL_Window* screen_ = nullptr;
    bool quit_requested_ = false;
    std::set<std::string, std::less<>> held_;
};

}  // namespace quorrel
