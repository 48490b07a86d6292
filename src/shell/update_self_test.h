#pragma once

#include <string>
#include <utility>

namespace quorrel {

class Updater;

inline constexpr const char* UPDATE_SELFTEST_FILE = "selftest-update.txt";

// What the update self-test found, line by line, and its exit code: 0
// unless the updater failed (a copy that cannot update passes).
struct UpdateSelftest {
    std::string report;
    int code = 0;
};

// Runs the update the way "Update now" would, without a question: checks,
// plans, downloads and hands over, noting each step. `allowed` is
// can_update's answer for this copy.
UpdateSelftest selftest_update(const Updater& updater, const std::pair<bool, std::string>& allowed);

// The running copy's update self-test; writes selftest-update.txt in the
// writable root and returns the exit code. A report that cannot be written throws.
int run_selftest_update();

}  // namespace quorrel
