/*
 * Classifies file-system failures, from an error code by comparing portable conditions or from a
 * message by searching for known wording, and turns errno into an exception.
 */
#include "update/disk_errors.h"

#include <cerrno>

namespace quorrel {

std::optional<std::string> disk_cause(const std::error_code& code) {
    // Maps a platform's own code to the generic condition where one exists, so one list of errc
    // values serves every system.
    const std::error_condition c = code.default_error_condition();
    if (c == std::errc::no_space_on_device || c == std::errc::file_too_large)
        return "there is not enough room on the disk. Free some space and try again";
    if (c == std::errc::filename_too_long) return "a file name in the update is too long for this disk";
    if (c == std::errc::permission_denied || c == std::errc::operation_not_permitted ||
        c == std::errc::read_only_file_system)
        return "the game cannot write to its folders. Move it to a folder of your own";
    return std::nullopt;
}

bool disk_full(const std::string& message) {
    return message.find("No space left on device") != std::string::npos ||
           message.find("not enough space on the disk") != std::string::npos;
}

void throw_last_error(const std::string& what) {
    const int error = errno;
    // An errno of zero would make an exception whose code reads as success, so EIO stands in.
    throw std::system_error(error ? error : EIO, std::generic_category(), what);
}

}  // namespace quorrel
