#include "util/wildcard.h"

#include <cstddef>
#include <optional>

namespace quorrel {

namespace {

// Whether `c` is in the set that starts just after a `[` at `pattern[at]`;
// sets where the set ends. Nothing when the `[` has no closing `]`, in which
// case it stands for itself.
std::optional<bool> set_contains(std::string_view pattern, std::size_t at, char c, std::size_t& end) {
    std::size_t i = at;
    bool negated = false;
    if (i < pattern.size() && (pattern[i] == '!' || pattern[i] == '^')) {
        negated = true;
        ++i;
    }
    bool found = false;
    bool first = true;
    for (; i < pattern.size(); first = false) {
        const char low = pattern[i];
        if (low == ']' && !first) {
            end = i + 1;
            return found != negated;
        }
        if (i + 2 < pattern.size() && pattern[i + 1] == '-' && pattern[i + 2] != ']') {
            const auto u = static_cast<unsigned char>(c);
            if (static_cast<unsigned char>(low) <= u && u <= static_cast<unsigned char>(pattern[i + 2]))
                found = true;
            i += 3;
        } else {
            if (low == c) found = true;
            ++i;
        }
    }
    return std::nullopt;
}

}  // namespace

bool wildcard_match(std::string_view pattern, std::string_view name, bool hide_dot_files) {
    // Only the start of the name is protected: without a `.` there, no
    // wildcard may stand for it.
    if (hide_dot_files && !name.empty() && name[0] == '.' && (pattern.empty() || pattern[0] != '.'))
        return false;
    // The classic backtracking match: remember the last `*` and let it take
    // one more character whenever what follows it fails.
    std::size_t p = 0, n = 0;
    std::optional<std::size_t> star_p, star_n;
    while (n < name.size()) {
        if (p < pattern.size()) {
            const char pc = pattern[p];
            if (pc == '*') {
                star_p = ++p;
                star_n = n;
                continue;
            }
            if (pc == '?') {
                ++p;
                ++n;
                continue;
            }
            if (pc == '[') {
                std::size_t end = 0;
                if (const auto in = set_contains(pattern, p + 1, name[n], end)) {
                    if (*in) {
                        p = end;
                        ++n;
                        continue;
                    }
                } else if (name[n] == '[') {
                    ++p;
                    ++n;
                    continue;
                }
            } else if (pc == name[n]) {
                ++p;
                ++n;
                continue;
            }
        }
        if (!star_p) return false;
        p = *star_p;
        n = ++*star_n;
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

}  // namespace quorrel
