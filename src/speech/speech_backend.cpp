/*
 * Supplies the silent default answers and picks the backend for a run: create tries the kinds in
 * turn and returns the first that can be made.
 */
#include "speech/speech_backend.h"

#include "speech/platform_speech.h"
#include "util/paths.h"

namespace quorrel {

const std::string& SpeechBackend::name() const {
    static const std::string silent = "null";
    return silent;
}

bool SpeechBackend::speak(const std::string&, bool) { return false; }
bool SpeechBackend::braille(const std::string&) { return false; }
bool SpeechBackend::cancel() { return false; }
void SpeechBackend::close() {}
// No answer makes SpeechOrder fall back on its estimate of the speaking time.
std::optional<bool> SpeechBackend::speaking() { return std::nullopt; }

bool NullSpeech::speak(const std::string& text, bool) {
    // Kept whether or not it interrupts; cancel removes nothing either.
    spoken.push_back(text);
    return true;
}

bool NullSpeech::cancel() { return true; }

std::unique_ptr<SpeechBackend> create(const std::optional<std::string>& prefer, const SpeechNotice& notice) {
    const std::vector<std::string> kinds =
        prefer ? std::vector<std::string>{*prefer} : speech_backend_order();
    for (const std::string& kind : kinds) {
        if (kind == "null") return std::make_unique<NullSpeech>();
        try {
            // Null, for a kind this platform lacks, moves on to the next just as a throw does.
            if (auto backend = make_platform_backend(kind, notice)) return backend;
        } catch (...) {
            // A screen reader that cannot be reached only decides which
            // backend is used; the next kind is tried.
        }
    }
    return std::make_unique<NullSpeech>();
}

}  // namespace quorrel
