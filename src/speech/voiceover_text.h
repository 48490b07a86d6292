#pragma once

#include <string>
#include <string_view>

namespace quorrel {

inline constexpr double VOICEOVER_WORDS_PER_SECOND = 3.0;
inline constexpr double VOICEOVER_SHORTEST_SPEECH = 0.4;

// The AppleScript that has VoiceOver say the text, the text escaped so that
// no quote or backslash in it can end the string or change the script.
std::string voiceover_script(std::string_view text);

// How long VoiceOver will be busy with the text, in seconds: whitespace
// separated words at three a second, and never less than 0.4.
double speaking_time_estimate(std::string_view text);

}  // namespace quorrel
