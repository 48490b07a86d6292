#pragma once

#include <memory>
#include <string>

#include "speech/speech_backend.h"

namespace quorrel {

// Makes the backend of one of this platform's own kinds of speech. Throws
// when that kind cannot be used here and now; gives null for a kind this
// platform does not have at all.
std::unique_ptr<SpeechBackend> make_platform_backend(const std::string& kind, const SpeechNotice& notice);

}  // namespace quorrel
