/*
 * Loads the client DLL, resolves four functions by name and forwards speech, braille and cancel
 * requests to them. The constructor finishes only when all four are present and NVDA answers, so
 * the other methods call the pointers without checks. A return of 0 from the library counts as
 * success, and text is widened from std::string before it is handed over.
 */
#include "speech/nvda_speech_win.h"

#include <stdexcept>

#include "speech/wide_text_win.h"

namespace quorrel {

namespace {

template <class F>
F entry(HMODULE library, const char* symbol) {
    FARPROC found = GetProcAddress(library, symbol);
    if (!found) throw std::runtime_error(std::string("NVDA's controller client lacks ") + symbol);
    return reinterpret_cast<F>(reinterpret_cast<void*>(found));
}

}  // namespace

NvdaSpeech::NvdaSpeech(std::filesystem::path dll) : dll_path(std::move(dll)) {
    library_ = LoadLibraryW(dll_path.wstring().c_str());
    if (!library_) throw std::runtime_error("cannot load " + dll_path.string());
    try {
        test_if_running_ = entry<TestIfRunning>(library_, "nvdaController_testIfRunning");
        speak_text_ = entry<SpeakText>(library_, "nvdaController_speakText");
        cancel_speech_ = entry<CancelSpeech>(library_, "nvdaController_cancelSpeech");
        braille_message_ = entry<BrailleMessage>(library_, "nvdaController_brailleMessage");
        if (test_if_running_() != 0) throw std::runtime_error("NVDA is not running");
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so the library is
        // released here.
        FreeLibrary(library_);
        throw;
    }
}

NvdaSpeech::~NvdaSpeech() { FreeLibrary(library_); }

const std::string& NvdaSpeech::name() const {
    static const std::string nvda = "nvda";
    return nvda;
}

bool NvdaSpeech::speak(const std::string& text, bool interrupt) {
    // The result of the cancel is ignored; only the speak call decides what is returned.
    if (interrupt) cancel_speech_();
    return speak_text_(widen(text).c_str()) == 0;
}

bool NvdaSpeech::braille(const std::string& text) { return braille_message_(widen(text).c_str()) == 0; }

bool NvdaSpeech::cancel() { return cancel_speech_() == 0; }

}  // namespace quorrel
