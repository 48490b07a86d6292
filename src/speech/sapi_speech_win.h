#pragma once

#include <string>

#include "speech/speech_backend.h"

struct ISpVoice;

namespace quorrel {

// The voice every Windows has: SAPI 5, always driven asynchronously so that
// speak only queues the text.
class SapiSpeech : public SpeechBackend {
public:
    static constexpr unsigned long SVSFlagsAsync = 1;
    static constexpr unsigned long SVSFPurgeBeforeSpeak = 2;

    // Throws when the voice cannot be made.
    SapiSpeech();
    ~SapiSpeech() override;
    SapiSpeech(const SapiSpeech&) = delete;
    SapiSpeech& operator=(const SapiSpeech&) = delete;

    const std::string& name() const override;
    bool speak(const std::string& text, bool interrupt = false) override;
    bool cancel() override;

private:
    ISpVoice* voice_ = nullptr;
    bool com_started_ = false;
};

}  // namespace quorrel
