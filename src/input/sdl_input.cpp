#include "input/sdl_input.h"

#include <SDL.h>

#include <array>
#include <utility>

namespace quorrel {

namespace {

// SDL names most keys in words already ("Keypad Enter", "Left Ctrl"); these
// it runs together, and the binding files spell them as words.
constexpr std::array<std::pair<std::string_view, std::string_view>, 2> RUN_TOGETHER = {{
    {"pageup", "page up"},
    {"pagedown", "page down"},
}};

// Drivers whose windows exist only in memory: SDL falls back to them when it
// finds no display, and such a window never receives a key.
constexpr std::array<std::string_view, 2> DEAF_DRIVERS = {"offscreen", "dummy"};

std::string deaf_sentence(std::string_view why) {
    return "The game cannot hear the keyboard: " + std::string(why) +
           ". Start it from a desktop session, or set DISPLAY to your screen (for example DISPLAY=:0) "
           "before starting it.";
}

}  // namespace

SdlInput::SdlInput(KeyMap* keymap, std::string_view title, PadMap* padmap)
    : keymap_(keymap ? keymap : &own_keymap_.emplace(KeyMap::load())),
      padmap_(padmap ? padmap : &own_padmap_.emplace(PadMap::load())),
      pad_(padmap_) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        throw InputUnavailable(
            deaf_sentence(std::string("no window could be opened (") + SDL_GetError() + ")"));
    }
    video_ = true;
    const char* driver = SDL_GetCurrentVideoDriver();
    const std::string driver_name = driver ? driver : "";
    for (std::string_view deaf : DEAF_DRIVERS) {
        if (driver_name == deaf) {
            close();
            throw InputUnavailable(
                deaf_sentence("no display was found, so its window would exist only in memory (SDL's \"" +
                              driver_name + "\" video driver) and never receive a key"));
        }
    }
    const std::string caption(title);
    screen_ = SDL_CreateWindow(caption.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, WIDTH, HEIGHT,
                               SDL_WINDOW_SHOWN);
    if (!screen_) {
        const std::string error = SDL_GetError();
        close();
        throw InputUnavailable(deaf_sentence("its window could not be opened (" + error + ")"));
    }
    // Keys are actions here, not text: no input method gets between them.
    SDL_StopTextInput();
}

SdlInput::~SdlInput() { close(); }

void SdlInput::close() {
    pad_.close();
    if (screen_) SDL_DestroyWindow(screen_);
    screen_ = nullptr;
    if (video_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    video_ = false;
}

std::string SdlInput::key_name(std::int32_t keycode) {
    std::string name;
    for (const char* c = SDL_GetKeyName(keycode); c && *c; ++c) {
        name += (*c >= 'A' && *c <= 'Z') ? static_cast<char>(*c - 'A' + 'a') : *c;
    }
    for (const auto& [sdl, words] : RUN_TOGETHER) {
        if (name == sdl) return std::string(words);
    }
    return name;
}

void SdlInput::key_event(std::int32_t keycode, bool down, double stamp, std::vector<InputTriple>* out) {
    const std::string name = key_name(keycode);
    if (name.empty()) return;
    for (std::string& action : keymap_->actions_for(name)) {
        // Actions, not keys, are held: letting go of any key bound to an
        // action releases it, even while another of its keys is down.
        if (down) {
            held_.insert(action);
        } else {
            held_.erase(action);
        }
        if (out) out->push_back({std::move(action), std::string(down ? PHASE_DOWN : PHASE_UP), stamp});
    }
}

std::vector<InputTriple> SdlInput::poll() {
    std::vector<InputTriple> out;
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        const double stamp = input_stamp();
        switch (event.type) {
            case SDL_QUIT:
                quit_requested_ = true;
                break;
            case SDL_KEYDOWN:
            case SDL_KEYUP:
                // The system's auto-repeat would turn a held foot into many steps.
                if (event.key.repeat) break;
                key_event(event.key.keysym.sym, event.type == SDL_KEYDOWN, stamp, &out);
                break;
            default:
                for (InputTriple& t : pad_.handle(event, stamp)) out.push_back(std::move(t));
                break;
        }
    }
    for (InputTriple& t : pad_.poll_triggers()) out.push_back(std::move(t));
    return out;
}

bool SdlInput::wait_for_input(double seconds) {
    // SDL waits in whole milliseconds, on the display's connection where it
    // can; what is left of a millisecond the frame clock sleeps out.
    const int ms = static_cast<int>(seconds * 1000.0);
    if (ms <= 0) return false;
    // Without an event to fill SDL leaves the event queued for poll().
    return SDL_WaitEventTimeout(nullptr, ms) == 1;
}

bool SdlInput::is_held(ActionRef action) const {
    return held_.find(action.value()) != held_.end() || pad_.is_held(action);
}

bool SdlInput::discard_waiting() {
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        switch (event.type) {
            case SDL_QUIT:
                // Lost here, a close just before a capture would go unheard.
                quit_requested_ = true;
                break;
            case SDL_KEYDOWN:
            case SDL_KEYUP:
                if (!event.key.repeat)
                    key_event(event.key.keysym.sym, event.type == SDL_KEYDOWN, 0.0, nullptr);
                break;
            default:
                pad_.handle(event, 0.0);
                break;
        }
    }
    return !quit_requested_;
}

std::optional<std::string> SdlInput::capture_key(double timeout) {
    if (!discard_waiting()) return std::nullopt;
    const double deadline = input_stamp() + timeout;
    for (;;) {
        SDL_Event event;
        while (SDL_PollEvent(&event)) {
            if (event.type == SDL_QUIT) {
                quit_requested_ = true;
                return std::nullopt;
            }
            if (event.type != SDL_KEYDOWN || event.key.repeat) continue;
            const std::string name = key_name(event.key.keysym.sym);
            // Escape cannot be bound: it stays the way out of a screen that
            // swallows every other key.
            if (name == "escape") return std::nullopt;
            if (!name.empty()) return name;
        }
        if (input_stamp() >= deadline) return std::nullopt;
        SDL_Delay(10);
    }
}

std::optional<std::string> SdlInput::capture_button(double timeout) {
    if (!discard_waiting()) return std::nullopt;
    const double deadline = input_stamp() + timeout;
    for (;;) {
        SDL_Event event;
        while (SDL_PollEvent(&event)) {
            switch (event.type) {
                case SDL_QUIT:
                    quit_requested_ = true;
                    return std::nullopt;
                case SDL_KEYDOWN:
                    // A controller has no button sure not to be the one being
                    // bound, so the way out is the keyboard's Escape.
                    if (!event.key.repeat && key_name(event.key.keysym.sym) == "escape") return std::nullopt;
                    break;
                case SDL_JOYHATMOTION:
                    if (!pad_.recognised()) {
                        const std::string name = Gamepad::hat_name(event.jhat.value);
                        if (!name.empty()) {
                            pad_.set_hat(event.jhat.value);
                            return name;
                        }
                    }
                    break;
                case SDL_CONTROLLERBUTTONDOWN:
                case SDL_JOYBUTTONDOWN: {
                    const std::string name = pad_.button_name(event);
                    if (!name.empty()) return name;
                    break;
                }
                default:
                    break;
            }
        }
        const std::string trigger = pad_.pressed_trigger();
        if (!trigger.empty()) {
            pad_.mark_trigger_pressed(trigger);
            return trigger;
        }
        if (input_stamp() >= deadline) return std::nullopt;
        SDL_Delay(10);
    }
}

}  // namespace quorrel
