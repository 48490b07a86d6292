/*
 * Builds a SpeechdSpeech with default options for "speechd" on platforms other than Windows and
 * Apple's, and gives null otherwise.
 */
#include "speech/platform_speech.h"

#include "speech/speechd_speech.h"

namespace quorrel {

#if !defined(_WIN32) && !defined(__APPLE__)
std::unique_ptr<SpeechBackend> make_platform_backend(const std::string& kind, const SpeechNotice& notice) {
    if (kind == "speechd") return std::make_unique<SpeechdSpeech>(SpeechdOptions{}, notice);
    return nullptr;
}
#endif

}  // namespace quorrel
