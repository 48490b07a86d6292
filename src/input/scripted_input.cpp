/*
 * Replays a list of stamped triples as if they came from a device. add keeps the script in stamp
 * order, so poll can take what is due from the front, and deliver updates the held actions as each
 * triple leaves. With a clock, a poll returns what has come due by now; without one, it returns
 * one stamp's group at a time. Captures are answered from queues of prepared answers, and closing
 * the window ends both polling and captures.
 */
#include "input/scripted_input.h"

#include <algorithm>
#include <limits>

namespace quorrel {

ScriptedInput::ScriptedInput(std::vector<InputTriple> script, Clock clock)
    : clock_(std::move(clock)), keymap_(&own_keymap_), padmap_(&own_padmap_) {
    for (InputTriple& t : script) add(std::move(t));
}

ScriptedInput::ScriptedInput(std::vector<InputTriple> script, KeyMap& keymap, PadMap& padmap, Clock clock)
    : clock_(std::move(clock)), keymap_(&keymap), padmap_(&padmap) {
    for (InputTriple& t : script) add(std::move(t));
}

// Inserts after triples with an equal stamp, so ties keep the order they were added in and a tap
// held for zero seconds still goes down before it comes up.
void ScriptedInput::add(InputTriple triple) {
    const auto later = std::upper_bound(script_.begin(), script_.end(), triple.stamp,
                                        [](double stamp, const InputTriple& t) { return stamp < t.stamp; });
    script_.insert(later, std::move(triple));
}

void ScriptedInput::tap(ActionRef action, double stamp, double held) {
    add({std::string(action.value()), std::string(PHASE_DOWN), stamp});
    add({std::string(action.value()), std::string(PHASE_UP), stamp + held});
}

void ScriptedInput::close_window_when_done() {
    close_when_done_ = true;
    // An infinite time cuts off no finite stamp, yet having a value turns on the closing check in
    // poll.
    close_at_ = std::numeric_limits<double>::infinity();
}

void ScriptedInput::set_controller(bool connected, std::string description) {
    controller_connected_ = connected;
    controller_description_ = std::move(description);
}

bool ScriptedInput::due(const InputTriple& triple, std::optional<double> now) const {
    // The closing time itself is excluded: with a close at 5.0, a triple stamped 5.0 is not
    // delivered.
    if (close_at_ && triple.stamp >= *close_at_) return false;
    return !now || triple.stamp <= *now;
}

void ScriptedInput::deliver(std::vector<InputTriple>& out) {
    InputTriple triple = std::move(script_.front());
    script_.pop_front();
    if (triple.down()) {
        held_.insert(triple.action);
    } else {
        held_.erase(triple.action);
    }
    out.push_back(std::move(triple));
}

std::vector<InputTriple> ScriptedInput::poll() {
    std::vector<InputTriple> out;
    if (quit_requested_) return out;
    const std::optional<double> now = clock_ ? std::optional<double>(clock_()) : std::nullopt;
    if (now) {
        while (!script_.empty() && due(script_.front(), now)) deliver(out);
    } else if (!script_.empty() && due(script_.front(), now)) {
        // Stamps 1.0, 1.0 and 2.0 take two polls, which keeps the actions of one press together.
        const double stamp = script_.front().stamp;
        while (!script_.empty() && script_.front().stamp == stamp && due(script_.front(), now)) deliver(out);
    }
    // Waits for a poll that delivers nothing, so the caller gets the last triples before the quit
    // shows. Passing no time to due asks whether anything is left before the close, whatever the
    // clock says.
    if (close_at_ && out.empty() && (script_.empty() || !due(script_.front(), std::nullopt))) {
        const bool reached = close_when_done_ ? script_.empty() : !now || *now >= *close_at_;
        if (reached) quit_requested_ = true;
    }
    return out;
}

bool ScriptedInput::is_held(ActionRef action) const { return held_.find(action.value()) != held_.end(); }

std::optional<std::string> ScriptedInput::capture(std::deque<ScriptedCapture>& answers, double timeout) {
    // Recorded before the early returns, so a capture that gets no answer still leaves its timeout
    // on record.
    capture_timeouts_.push_back(timeout);
    if (quit_requested_ || answers.empty()) return std::nullopt;
    ScriptedCapture answer = std::move(answers.front());
    answers.pop_front();
    if (answer.closes_window) {
        quit_requested_ = true;
        return std::nullopt;
    }
    return answer.name;
}

std::optional<std::string> ScriptedInput::capture_key(double timeout) {
    return capture(key_captures_, timeout);
}

std::optional<std::string> ScriptedInput::capture_button(double timeout) {
    return capture(button_captures_, timeout);
}

// The request is recorded even with no controller connected; the result alone tells the
// difference.
bool ScriptedInput::rumble(double strength, double seconds) {
    rumbles_.emplace_back(strength, seconds);
    return controller_connected_;
}

}  // namespace quorrel
