/*
 * Converts text with two calls to MultiByteToWideChar, the first to measure and the second to
 * fill.
 */
#include "speech/wide_text_win.h"

#include <windows.h>

namespace quorrel {

std::wstring widen(const std::string& text) {
    // The call reports a length of zero as an error, so empty text is answered here.
    if (text.empty()) return {};
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (length <= 0) return {};
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
    return wide;
}

}  // namespace quorrel
