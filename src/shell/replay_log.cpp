#include "shell/replay_log.h"

#include <cstdio>

namespace quorrel {

namespace {

// Game time is a whole number of 10 ms steps, so two decimals give it back
// exactly; a turn keeps every digit so the replay faces the same way.
std::string time_text(double t) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f", t);
    return buf;
}

std::string radians_text(double r) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.17g", r);
    return buf;
}

}  // namespace

ReplayLog::ReplayLog(std::filesystem::path path) : path_(std::move(path)) {}

void ReplayLog::begin(const std::string& level, std::uint64_t seed, double started) {
    if (out_.is_open()) out_.close();
    dirty_ = false;
    started_ = started;
    if (path_.empty()) return;
    out_.open(path_, std::ios::out | std::ios::trunc);
    if (!out_) return;
    out_ << "# The inputs of the last play of " << level << ", in game time.\n"
         << "# Replay it with: quorrel-sim " << level;
    // The simulator starts from seed 1 unless told otherwise.
    if (seed != 1) out_ << " --seed " << seed;
    out_ << " --input " << path_.filename().string() << "\n";
    out_.flush();
}

void ReplayLog::line(double time, const std::string& command) {
    if (!writing()) return;
    out_ << time_text(time - started_) << ' ' << command << '\n';
    dirty_ = true;
}

void ReplayLog::foot(double time, std::string_view which) { line(time, "foot " + std::string(which)); }

void ReplayLog::turn(double time, double radians) { line(time, "turn " + radians_text(radians)); }

void ReplayLog::skip(double time) { line(time, "skip"); }

void ReplayLog::flush() {
    if (!dirty_) return;
    dirty_ = false;
    if (out_.is_open()) out_.flush();
}

}  // namespace quorrel
