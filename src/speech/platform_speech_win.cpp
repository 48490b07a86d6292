/*
 * Makes the Windows backends: "nvda" searches for the client library and loads it, "sapi" needs no
 * search, and any other kind gives null.
 */
#include <windows.h>

#include <system_error>

#include "speech/nvda_client.h"
#include "speech/nvda_speech_win.h"
#include "speech/platform_speech.h"
#include "speech/sapi_speech_win.h"
#include "util/paths.h"

namespace quorrel {

std::unique_ptr<SpeechBackend> make_platform_backend(const std::string& kind, const SpeechNotice&) {
    if (kind == "nvda") {
        const auto dll = find_nvda_client(resource_root(), sizeof(void*) == 8, [](const std::filesystem::path& p) {
            // The error_code overload turns an unreadable path into false, so the search moves on
            // instead of throwing.
            std::error_code ec;
            return std::filesystem::is_regular_file(p, ec);
        });
        if (!dll) return nullptr;
        return std::make_unique<NvdaSpeech>(*dll);
    }
    if (kind == "sapi") return std::make_unique<SapiSpeech>();
    return nullptr;
}

}  // namespace quorrel
