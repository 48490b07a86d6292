#include "update/update_log.h"

#include <ctime>
#include <fstream>
#include <mutex>

namespace fs = std::filesystem;

namespace quorrel {

namespace {

// The worker and the main thread may both log; lines must not interleave.
std::mutex log_mutex;

std::string stamp() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
#if defined(_WIN32)
    localtime_s(&local, &now);
#else
    localtime_r(&now, &local);
#endif
    char text[32];
    return std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local) ? text : "";
}

}  // namespace

void UpdateLog::write(const std::string& message) const noexcept {
    try {
        std::lock_guard lock(log_mutex);
        std::error_code ec;
        fs::create_directories(folder_, ec);
        const fs::path log = path();
        if (fs::exists(log, ec) && fs::file_size(log, ec) > LOG_LIMIT && !ec) {
            fs::path old = log;
            old += ".old";
            fs::rename(log, old, ec);
        }
        std::ofstream out(log, std::ios::binary | std::ios::app);
        // One entry a line, whatever a feed or a member name smuggles in.
        std::string line = message;
        for (char& c : line)
            if (c == '\n' || c == '\r') c = ' ';
        out << stamp() << ' ' << line << '\n';
    } catch (...) {
    }
}

}  // namespace quorrel
