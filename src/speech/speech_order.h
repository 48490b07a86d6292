#pragma once

#include <chrono>
#include <deque>
#include <string>

#include "speech/speech_backend.h"

namespace quorrel {

// How much a sentence matters to the player once the next one comes.
enum class Weight {
    // A row, a screen's announcement, a volume step: the next sentence
    // may cut it, so moving quickly through a menu speaks only the row
    // landed on.
    passing,
    // An error, a warning, an answer, what just happened: never cut by what
    // is said after it, which follows it instead.
    must_hear,
};

// The one place that decides what may cut what. Sentences are handed to the
// backend in the order they were said; a passing sentence said while a
// must-hear one is still being spoken waits (only the latest waits when it
// interrupts) and is handed over when that one has ended.
class SpeechOrder {
public:
    using Clock = std::chrono::steady_clock;

    explicit SpeechOrder(SpeechBackend& backend) : sp_(backend) {}

    void say(const std::string& text, bool interrupt, Weight weight);
    // Hands over what waited, once the must-hear speech before it ended.
    // Called every frame.
    void pace();
    // Waits, pacing, until everything said has been spoken or both the
    // limit and half as long again as its speaking time have passed; true
    // when it was all spoken.
    bool finish(Clock::duration limit);

    // Speaking time of a text at an ordinary rate, for a backend that cannot
    // tell when it has finished.
    static Clock::duration estimate(const std::string& text);

private:
    bool must_hear_speaking(Clock::time_point now);
    bool anything_speaking(Clock::time_point now);
    void hand(const std::string& text, bool interrupt, Clock::time_point now);

    SpeechBackend& sp_;
    std::deque<std::string> held_;
    bool must_hear_out_ = false;  // what was handed over last holds a must-hear sentence
    // When what was handed over should be spoken by: at an ordinary rate,
    // and at the latest (a backend that reports but lost an end).
    Clock::time_point expected_end_{};
    Clock::time_point latest_end_{};
};

}  // namespace quorrel
