#include <stdexcept>

#include "speech/platform_speech.h"
#include "speech/voiceover_output_mac.h"

namespace quorrel {

namespace {

// Forwards to the VoiceOver output; VoiceOver puts what it says on a
// connected braille display itself.
class VoiceOverSpeech : public SpeechBackend {
public:
    VoiceOverSpeech() {
        if (!voiceover::is_supported()) throw std::runtime_error("VoiceOver output is unavailable");
    }
    const std::string& name() const override {
        static const std::string voiceover = "voiceover";
        return voiceover;
    }
    bool speak(const std::string& text, bool interrupt = false) override { return voiceover::speak(text, interrupt); }
    bool braille(const std::string& text) override { return voiceover::speak(text); }
    bool cancel() override { return voiceover::cancel(); }
};

}  // namespace

std::unique_ptr<SpeechBackend> make_platform_backend(const std::string& kind, const SpeechNotice&) {
    if (kind == "voiceover") return std::make_unique<VoiceOverSpeech>();
    return nullptr;
}

}  // namespace quorrel
