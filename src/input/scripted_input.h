#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "input/input_source.h"
#include "input/key_map.h"
#include "input/pad_map.h"

namespace quorrel {

// What one scripted capture gives: a name, or nothing (as Escape or a
// timeout would); `closes_window` stands for the player closing the window
// while the capture waits.
struct ScriptedCapture {
    std::optional<std::string> name;
    bool closes_window = false;
};

// An input source played from a list of triples, so the menus, the menu
// driver and the shell can be driven exactly and without a window.
//
// Without a clock every poll delivers the next event: all the leading
// triples that share the first waiting stamp. With a clock, a poll delivers
// every triple stamped at or before the clock's now. Triples are delivered in
// stamp order, those of one stamp in the order given.
class ScriptedInput : public InputSource {
public:
    using Clock = std::function<double()>;

    explicit ScriptedInput(std::vector<InputTriple> script = {}, Clock clock = {});
    // Reads and rebinds the caller's maps instead of its own defaults.
    ScriptedInput(std::vector<InputTriple> script, KeyMap& keymap, PadMap& padmap, Clock clock = {});
    ScriptedInput(const ScriptedInput&) = delete;
    ScriptedInput& operator=(const ScriptedInput&) = delete;

    // Kept in stamp order; triples of one stamp stay in the order added.
    void add(InputTriple triple);
    // A "down" at `stamp` and its "up" at `stamp + held`.
    void tap(ActionRef action, double stamp, double held = 0.05);
    // The window is closed once every triple stamped before `stamp` is out
    // (and, with a clock, the clock has reached it).
    void close_window_at(double stamp) { close_at_ = stamp; }
    // The window is closed once the whole script is out, so a loop driven by
    // the script always ends.
    void close_window_when_done();
    // Answers for the coming captures, in order; with none left a capture
    // times out.
    void add_key_capture(ScriptedCapture capture) { key_captures_.push_back(std::move(capture)); }
    void add_button_capture(ScriptedCapture capture) { button_captures_.push_back(std::move(capture)); }
    void set_turn_rate(double rate) { turn_rate_ = rate; }
    void set_controller(bool connected, std::string description = "No controller found.");

    // Every triple has been delivered.
    bool finished() const { return script_.empty(); }
    // The timeouts the captures were asked with, in order.
    const std::vector<double>& capture_timeouts() const { return capture_timeouts_; }
    // Every rumble asked for, as (strength, seconds).
    const std::vector<std::pair<double, double>>& rumbles() const { return rumbles_; }
    bool closed() const { return closed_; }

    std::vector<InputTriple> poll() override;
    bool is_held(ActionRef action) const override;
    double turn_rate() const override { return turn_rate_; }
    std::optional<std::string> capture_key(double timeout = CAPTURE_TIMEOUT) override;
    std::optional<std::string> capture_button(double timeout = CAPTURE_TIMEOUT) override;
    bool quit_requested() const override { return quit_requested_; }
    void close() override { closed_ = true; }
    KeyMap& keymap() override { return *keymap_; }
    PadMap& padmap() override { return *padmap_; }
    bool controller_connected() const override { return controller_connected_; }
    std::string describe_controller() const override { return controller_description_; }
    bool rumble(double strength = 1.0, double seconds = 0.4) override;

private:
    std::optional<std::string> capture(std::deque<ScriptedCapture>& answers, double timeout);
    bool due(const InputTriple& triple, std::optional<double> now) const;
    void deliver(std::vector<InputTriple>& out);

    std::deque<InputTriple> script_;
    Clock clock_;
    KeyMap own_keymap_;
    PadMap own_padmap_;
    KeyMap* keymap_;
    PadMap* padmap_;
    std::optional<double> close_at_;
    bool close_when_done_ = false;
    std::deque<ScriptedCapture> key_captures_;
    std::deque<ScriptedCapture> button_captures_;
    std::set<std::string, std::less<>> held_;
    double turn_rate_ = 0.0;
    bool controller_connected_ = false;
    std::string controller_description_ = "No controller found.";
    bool quit_requested_ = false;
    bool closed_ = false;
    std::vector<double> capture_timeouts_;
    std::vector<std::pair<double, double>> rumbles_;
};

}  // namespace quorrel
