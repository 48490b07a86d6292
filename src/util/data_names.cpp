/*
 * Purely textual checks on names and paths: the disk is never consulted, and both public tests
 * share the drive-prefix check.
 */
#include "util/data_names.h"

namespace quorrel {

namespace {

// "C:" would make a Windows path absolute however it continues.
bool has_drive(std::string_view s) { return s.size() >= 2 && s[1] == ':'; }

bool plain_component(std::string_view c) {
    return !c.empty() && c != "." && c != ".." && c.find('\0') == std::string_view::npos &&
           c.find('\\') == std::string_view::npos && !has_drive(c);
}

}  // namespace

bool is_plain_name(std::string_view name) {
    return plain_component(name) && name.find('/') == std::string_view::npos;
}

bool stays_inside(std::string_view relative) {
    if (relative.empty() || relative.front() == '/' || has_drive(relative)) return false;
    if (relative.find('\\') != std::string_view::npos || relative.find('\0') != std::string_view::npos)
        return false;
    for (;;) {
        const std::size_t slash = relative.find('/');
        // When no slash is left, substr takes the whole rest, so the last component is tested too:
        // "a/.." fails on the second pass, while "a/..b" passes.
        if (relative.substr(0, slash) == "..") return false;
        if (slash == std::string_view::npos) return true;
        relative.remove_prefix(slash + 1);
    }
}

}  // namespace quorrel
