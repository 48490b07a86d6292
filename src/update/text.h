#pragma once

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>

// The few text chores of reading headers, feeds and member names. ASCII only:
// every name compared this way is ASCII in the format it comes from.
namespace quorrel::update_text {

inline std::string lower(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return out;
}

inline std::string trim(const std::string& s) {
    const auto first = s.find_first_not_of(" \t\r\n\f\v");
    if (first == std::string::npos) return {};
    return s.substr(first, s.find_last_not_of(" \t\r\n\f\v") - first + 1);
}

// Digits only, and few enough to fit 64 bits.
inline bool small_number(std::string_view s) {
    return !s.empty() && s.size() <= 19 &&
           std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
}

}  // namespace quorrel::update_text
