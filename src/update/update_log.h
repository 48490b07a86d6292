#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace quorrel {

inline constexpr std::uint64_t LOG_LIMIT = 262144;

// The updater's own log, update.log in its folder. Past LOG_LIMIT bytes it
// becomes update.log.old before the next line, so it never grows without end.
// Writing never fails the caller: a log that cannot be written is skipped.
class UpdateLog {
public:
    explicit UpdateLog(std::filesystem::path folder) : folder_(std::move(folder)) {}

    // Appends "{local time} {message}".
    void write(const std::string& message) const noexcept;

    std::filesystem::path path() const { return folder_ / "update.log"; }

private:
    std::filesystem::path folder_;
};

}  // namespace quorrel
