/*
 * Builds the AppleScript line for a text and estimates how long saying it takes, each in one pass
 * over the bytes.
 */
#include "speech/voiceover_text.h"

#include <algorithm>
#include <cctype>

namespace quorrel {

std::string voiceover_script(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size() + 8);
    for (const char c : text) {
        if (c == '\\' || c == '"') escaped += '\\';
        escaped += c;
    }
    return "tell application \"VoiceOver\" to output \"" + escaped + "\"";
}

double speaking_time_estimate(std::string_view text) {
    int words = 0;
    bool in_word = false;
    for (const char c : text) {
        // isspace is undefined for negative values, which bytes outside ASCII are where char is
        // signed.
        const bool space = std::isspace(static_cast<unsigned char>(c)) != 0;
        if (!space && !in_word) ++words;
        in_word = !space;
    }
    // Seven words give about 2.33 s; one word gives 0.33 and is raised to 0.4.
    return std::max(VOICEOVER_SHORTEST_SPEECH, words / VOICEOVER_WORDS_PER_SECOND);
}

}  // namespace quorrel
