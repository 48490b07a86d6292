#pragma once

#include <chrono>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "speech/console.h"
#include "speech/speech_backend.h"
#include "speech/speech_order.h"

namespace quorrel {

inline constexpr std::string_view HOLD_MESSAGE = "Finished. Press Enter to close this window.";
// How long the end of a run waits for its last sentences to be spoken.
inline constexpr std::chrono::seconds LAST_WORDS_LIMIT{10};

// The one way the program's own messages leave it: printed when there is a
// console, spoken through the screen reader, and never failing the caller.
class Reporter {
public:
    // The process's own console and the platform's screen reader.
    explicit Reporter(bool speak_all = true);
    Reporter(std::unique_ptr<SpeechBackend> speech, Console console, bool speak_all = true);
    ~Reporter();
    Reporter(const Reporter&) = delete;
    Reporter& operator=(const Reporter&) = delete;

    // The speech backend's name: "nvda", "sapi", "voiceover", "speechd" or "null".
    const std::string& backend() const { return sp_->name(); }
    SpeechBackend& speech() { return *sp_; }
    const Console& console() const { return console_; }

    // Prints only: detail that would be tedious to hear.
    void show(const std::string& text = "");
    // Prints, then speaks, by default cutting off the sentence before it
    // unless that one must be heard (then this follows it).
    void say(const std::string& text, bool interrupt = true);
    // A sentence the player must hear: what is said next never cuts it.
    void say(const std::string& text, Weight weight);
    // With a console, says the message and waits for Enter; without one,
    // returns at once.
    void hold(const std::string& message = std::string(HOLD_MESSAGE));
    // Hands over sentences that waited for a must-hear one to end; the
    // frame loops call it every frame.
    void pace() { order_.pace(); }
    // Waits, at most the limit, until everything said has been spoken.
    bool finish_speaking(std::chrono::steady_clock::duration limit) { return order_.finish(limit); }

    // From now on say neither prints nor speaks; show still prints.
    void mute() { muted_ = true; }
    bool muted() const { return muted_; }
    // From now on say is silent too, but a failure that ends the run is
    // still printed and spoken: the self-test modes say nothing of their
    // own, yet nobody may be left without a word when they crash.
    void hush() { hushed_ = true; }
    // The run ends without hold: the update hand-off waits for this
    // process to close and starts the new game itself, so a console's
    // "Press Enter" would only hold up the update.
    void end_without_hold() { hold_at_end_ = false; }

    // Runs the program under this reporter: a failure escaping it is
    // printed, appended to crash.log in log_dir and spoken, and gives exit
    // code 1; a result of nothing counts as 0. Ends with hold (unless told
    // otherwise, and never after a failure), and
    // then waits (a bounded while) for the last sentences to be spoken.
    int run(const std::function<std::optional<int>(Reporter&)>& main, const std::filesystem::path& log_dir);

private:
    void tell(const std::string& text, bool interrupt, Weight weight);

    std::unique_ptr<SpeechBackend> sp_;
    SpeechOrder order_;
    Console console_;
    bool speak_all_ = true;
    bool muted_ = false;
    bool hushed_ = false;
    bool hold_at_end_ = true;
};

// The program's entry: makes the one Reporter (which chooses the speech
// backend) and runs main under it, logging to the writable root.
int run(const std::function<std::optional<int>(Reporter&)>& main, bool speak_all = true);

// Every character outside ASCII becomes one "?"; device names may hold
// letters a console code page would turn into noise. Absent gives empty.
std::string ascii_safe(std::string_view text);
std::string ascii_safe(const char* text);

// The failure as one text: its type and message, then each nested cause.
std::string describe_failure(const std::exception_ptr& failure);

}  // namespace quorrel
