#include "speech/sapi_speech_win.h"

#include <windows.h>

// sapi.h uses the Windows types without including their header itself.
#include <sapi.h>

#include <stdexcept>

#include "speech/wide_text_win.h"

namespace quorrel {

SapiSpeech::SapiSpeech() {
    // COM may already be set up on this thread in another mode (SDL does
    // so); the voice works either way, and only our own start is undone.
    const HRESULT started = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    com_started_ = SUCCEEDED(started);
    const HRESULT made =
        CoCreateInstance(CLSID_SpVoice, nullptr, CLSCTX_ALL, IID_ISpVoice, reinterpret_cast<void**>(&voice_));
    if (FAILED(made) || !voice_) {
        if (com_started_) CoUninitialize();
        throw std::runtime_error("SAPI.SpVoice cannot be made");
    }
}

SapiSpeech::~SapiSpeech() {
    voice_->Release();
    if (com_started_) CoUninitialize();
}

const std::string& SapiSpeech::name() const {
    static const std::string sapi = "sapi";
    return sapi;
}

bool SapiSpeech::speak(const std::string& text, bool interrupt) {
    const unsigned long flags = interrupt ? SVSFlagsAsync | SVSFPurgeBeforeSpeak : SVSFlagsAsync;
    voice_->Speak(widen(text).c_str(), flags, nullptr);
    return true;
}

bool SapiSpeech::cancel() {
    voice_->Speak(L"", SVSFlagsAsync | SVSFPurgeBeforeSpeak, nullptr);
    return true;
}

}  // namespace quorrel
