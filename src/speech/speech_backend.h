#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quorrel {

// Everything the game says in words goes through one of these. The base
// class is itself a silent backend, so each implementation overrides only
// what its screen reader supports.
class SpeechBackend {
public:
    virtual ~SpeechBackend() = default;

    virtual const std::string& name() const;
    // True when the text was handed to the screen reader. Must return at once:
    // the frame loops call it up to 100 times a second.
    virtual bool speak(const std::string& text, bool interrupt = false);
    virtual bool braille(const std::string& text);
    virtual bool cancel();
    virtual void close();
    // Whether something handed over is still being spoken; absent when
    // this screen reader cannot tell.
    virtual std::optional<bool> speaking();
};

// Remembers what it was asked to say: the backend of silent runs and tests.
class NullSpeech : public SpeechBackend {
public:
    bool speak(const std::string& text, bool interrupt = false) override;
    bool cancel() override;
    std::optional<bool> speaking() override { return false; }

    std::vector<std::string> spoken;
};

// A line for the console about the choice of backend (a daemon that does not
// answer, speech that stopped); nothing is printed when it is empty.
using SpeechNotice = std::function<void(const std::string&)>;

// Always gives a backend: the preferred kind alone when one is given,
// otherwise the platform's kinds in order, and silence when none can be made.
std::unique_ptr<SpeechBackend> create(const std::optional<std::string>& prefer = std::nullopt,
                                      const SpeechNotice& notice = {});

}  // namespace quorrel
