#include "shell/command_line.h"

#include <algorithm>

namespace quorrel {

namespace {

// The argument after the flag at `at`, unless the flag is the last one.
std::optional<std::string> after(const std::vector<std::string>& args, std::size_t at) {
    if (at + 1 < args.size()) return args[at + 1];
    return std::nullopt;
}

std::optional<std::size_t> find(const std::vector<std::string>& args, const char* flag) {
    auto it = std::find(args.begin(), args.end(), flag);
    if (it == args.end()) return std::nullopt;
    return static_cast<std::size_t>(it - args.begin());
}

}  // namespace

LaunchOptions parse_command_line(const std::vector<std::string>& args) {
    LaunchOptions o;
    // The update self-test wins over the others, then the level self-test.
    if (find(args, "--selftest-update")) {
        o.mode = LaunchOptions::Mode::selftest_update;
        return o;
    }
    if (auto at = find(args, "--selftest")) {
        o.mode = LaunchOptions::Mode::selftest;
        o.level = after(args, *at).value_or(DEFAULT_TEST_LEVEL);
        return o;
    }
    if (auto at = find(args, "--autoplay")) {
        o.mode = LaunchOptions::Mode::autoplay;
        o.level = after(args, *at).value_or(DEFAULT_TEST_LEVEL);
        if (*at + 1 < args.size()) o.door = after(args, *at + 1);
        return o;
    }
    if (!args.empty() && !args.front().empty() && args.front().front() != '-') o.level = args.front();
    return o;
}

}  // namespace quorrel
