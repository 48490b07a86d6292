#pragma once

#include <string>

namespace quorrel::voiceover {

inline constexpr int NOT_PERMITTED_ERROR = -1743;  // Apple events to VoiceOver not allowed
inline constexpr int ANNOUNCEMENT_PRIORITY = 90;

// Whether Foundation and AppKit load; decided once, on first need.
bool is_supported();
// Has VoiceOver say the text, through AppleScript or, where the user never
// allowed the game to control VoiceOver, as an accessibility announcement.
bool speak(const std::string& text, bool interrupt = false);
bool cancel();
bool is_speaking();
void shutdown();

}  // namespace quorrel::voiceover
