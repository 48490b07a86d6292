/*
 * Formats a local timestamp and appends a stamped failure entry to crash.log, answering with an
 * empty path when a step fails so that a caller already handling one failure does not get a
 * second.
 */
#include "speech/crash_log.h"

#include <ctime>
#include <fstream>
#include <system_error>

namespace quorrel {

std::string crash_stamp(std::chrono::system_clock::time_point when) {
    const std::time_t t = std::chrono::system_clock::to_time_t(when);
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &t);
#else
    localtime_r(&t, &local);
#endif
    char text[32];
    const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return std::string(text, n);
}

std::filesystem::path append_crash_log(const std::filesystem::path& folder, const std::string& failure,
                                       std::chrono::system_clock::time_point when) {
    try {
        std::error_code ec;
        std::filesystem::path path = std::filesystem::absolute(folder / "crash.log", ec);
        if (ec) return {};
        std::ofstream log(path, std::ios::binary | std::ios::app);
        if (!log) return {};
        log << "--- " << crash_stamp(when) << '\n' << failure << '\n';
        // Closing here flushes the buffer, so a full disk shows up in fail() instead of passing
        // unnoticed in the destructor.
        log.close();
        if (log.fail()) return {};
        return path;
    } catch (...) {
        return {};
    }
}

}  // namespace quorrel
