#pragma once

#include <windows.h>

#include <filesystem>
#include <string>

#include "speech/speech_backend.h"

namespace quorrel {

// Speech and braille through NVDA's controller client: direct calls into
// the library, the quickest route to the screen reader.
class NvdaSpeech : public SpeechBackend {
public:
    // Throws "NVDA is not running" when NVDA does not answer.
    explicit NvdaSpeech(std::filesystem::path dll);
    ~NvdaSpeech() override;
    NvdaSpeech(const NvdaSpeech&) = delete;
    NvdaSpeech& operator=(const NvdaSpeech&) = delete;

    const std::string& name() const override;
    bool speak(const std::string& text, bool interrupt = false) override;
    bool braille(const std::string& text) override;
    bool cancel() override;

    const std::filesystem::path dll_path;

private:
    using TestIfRunning = unsigned long(__stdcall*)();
    using SpeakText = unsigned long(__stdcall*)(const wchar_t*);
    using CancelSpeech = unsigned long(__stdcall*)();
    using BrailleMessage = unsigned long(__stdcall*)(const wchar_t*);

    HMODULE library_ = nullptr;
    TestIfRunning test_if_running_ = nullptr;
    SpeakText speak_text_ = nullptr;
    CancelSpeech cancel_speech_ = nullptr;
    BrailleMessage braille_message_ = nullptr;
};

}  // namespace quorrel
