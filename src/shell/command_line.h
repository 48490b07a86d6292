#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quorrel {

// What the program was asked to do by its arguments (not counting the
// program's own name). The self-test flags are found anywhere among the
// arguments; a plain first argument names a level to start straight into.
struct LaunchOptions {
    enum class Mode { normal, selftest, autoplay, selftest_update };
    Mode mode = Mode::normal;
    // The start level of a normal run, or the level of a self-test.
    std::optional<std::string> level;
    // The door the automatic player heads for, when one is named.
    std::optional<std::string> door;
};

// The level a self-test plays when none is named.
inline constexpr const char* DEFAULT_TEST_LEVEL = "quorRel_1";

// Never fails: a first argument that starts with "-" and is no known flag is
// ignored, as is anything after what a mode takes.
LaunchOptions parse_command_line(const std::vector<std::string>& args);

}  // namespace quorrel
