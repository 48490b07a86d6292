#include "speech/speech_order.h"

#include <algorithm>
#include <sstream>
#include <thread>

namespace quorrel {

namespace {

constexpr std::size_t MAX_HELD = 16;

std::size_t words(const std::string& text) {
    std::istringstream in(text);
    std::size_t n = 0;
    for (std::string word; in >> word;) ++n;
    return n;
}

// A slow speaking rate with room to spare: a backend whose end report went
// missing holds later sentences back no longer than this.
SpeechOrder::Clock::duration longest(const std::string& text) {
    return std::chrono::seconds(5) + std::chrono::milliseconds(600) * words(text);
}

}  // namespace

SpeechOrder::Clock::duration SpeechOrder::estimate(const std::string& text) {
    // Three words a second, as screen readers speak by default.
    const auto spoken = std::chrono::milliseconds(333) * words(text);
    return std::max<Clock::duration>(spoken, std::chrono::milliseconds(400));
}

void SpeechOrder::hand(const std::string& text, bool interrupt, Clock::time_point now) {
    const Clock::time_point after = interrupt ? now : std::max(now, expected_end_);
    expected_end_ = after + estimate(text);
    latest_end_ = (interrupt ? now : std::max(now, latest_end_)) + longest(text);
    try {
        sp_.speak(text, interrupt);
    } catch (...) {
        // Speech that fails must never take the game down with it.
    }
}

bool SpeechOrder::anything_speaking(Clock::time_point now) {
    std::optional<bool> speaking;
    try {
        speaking = sp_.speaking();
    } catch (...) {
        speaking = false;
    }
    if (!speaking) return now < expected_end_;
    // A backend that says it is quiet has ended everything handed to it,
    // however long the estimate had it last.
    if (!*speaking) expected_end_ = std::min(expected_end_, now);
    return *speaking && now < latest_end_;
}

bool SpeechOrder::must_hear_speaking(Clock::time_point now) {
    if (!must_hear_out_) return false;
    if (anything_speaking(now)) return true;
    must_hear_out_ = false;
    return false;
}

void SpeechOrder::say(const std::string& text, bool interrupt, Weight weight) {
    pace();
    const Clock::time_point now = Clock::now();
    const bool behind = must_hear_speaking(now);
    if (weight == Weight::passing) {
        if (!behind) {
            hand(text, interrupt, now);
            return;
        }
        if (interrupt) held_.clear();
        if (held_.size() >= MAX_HELD) held_.pop_front();
        held_.push_back(text);
        return;
    }
    if (behind) {
        // What waited was said before this; an interrupting sentence
        // overtakes it, as it would have cut it off.
        if (interrupt) held_.clear();
        for (const std::string& waited : held_) hand(waited, false, now);
        held_.clear();
        hand(text, false, now);
    } else {
        hand(text, interrupt, now);
    }
    must_hear_out_ = true;
}

void SpeechOrder::pace() {
    const Clock::time_point now = Clock::now();
    if (held_.empty()) {
        // Asked every frame all the same, so a backend that has something
        // to tell on the console (speech lost, speech back) tells it then.
        anything_speaking(now);
        return;
    }
    if (must_hear_speaking(now)) return;
    // Never interrupting: an end that came early by the estimate must not
    // cut off the must-hear sentence's last words.
    for (const std::string& waited : held_) hand(waited, false, now);
    held_.clear();
}

bool SpeechOrder::finish(Clock::duration limit) {
    const Clock::time_point start = Clock::now();
    for (;;) {
        pace();
        const Clock::time_point now = Clock::now();
        if (held_.empty() && !anything_speaking(now)) return true;
        // A long error said at the end takes longer than any fixed limit:
        // it is given the time it takes at a slower rate than the ordinary
        // one, so a player with a slow voice still hears its last words.
        const Clock::time_point slow_end = start + (std::max(expected_end_, start) - start) * 3 / 2;
        if (now >= std::max(start + limit, slow_end)) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace quorrel
